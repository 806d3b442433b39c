#!/usr/bin/env bash
# The administrator's round trip checked from the outside: what each plan
# says, and the workstation after the reinstallation.
#   round_trip_test.sh store|tds DORVEX STORE_TOOL CLIENT_EXE FIXTURES WORK
set -euo pipefail
mode=$1 dorvex=$2 store_tool=$3 client_exe=$4 fixtures=$5 work=$6
# shellcheck source=../lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../lib.sh"
fail_context=$mode

rm -rf "$work"
mkdir -p "$work"
if [ "$mode" = tds ]; then
  # The TDS test server over one empty database, FIRMA.
  empty_database "$work/server/FIRMA.db"
  trap 'stop_tds_servers "$work/tds"' EXIT
  start_tds_server "$work/tds" "$work/server"
  server=$(tds_address "$work/tds") user=dorvex password=dorvex
  database=$work/server/FIRMA.db
else
  server="sqlite:$work/trip/store" user=demo password=heslo
  database=$work/trip/store/FIRMA.db
fi

out=$(bash "$repo_root/scripts/admin-round-trip.sh" "$work/trip" "$store_tool" "$dorvex" \
  "$client_exe" "$fixtures" "$server" "$user" "$password" 2>&1) || {
  echo "$out"
  fail "the round trip stopped"
}
echo "$out" >"$work/output.txt"
size=$(stat -c %s "$fixtures/demo_new.dll")
hash=$(sha256sum "$fixtures/demo_new.dll" | cut -d' ' -f1)

# The key: the public one printed and pinned, the private one kept apart.
public=$(cat "$work/trip/bin/Dorvex.klic")
echo "$public" | grep -Eqx 'dorvex-p256:[0-9a-f]{128}' || fail "pinned key: $public"
echo "$out" | sed -n '/^-- 0\./,/^-- 1\./p' | grep -qx "$public" || fail "the key was not shown"
[ "$(stat -c %a "$work/trip/keys/publisher.key")" = 600 ] || fail "the private key is readable by others"

# The build published signed under publication 1, with the hash of the file.
published=$(echo "$out" | sed -n '/^-- 1\./,/^-- 2\./p')
for m in UCTO KEEP SKLAD; do
  echo "$published" | grep -Eq "^$m\.BPL  version=4\.2\.0\.3  stamp=202612011030  size=$size  zip=0  hash=${hash:0:16}  signed 1\$" ||
    { echo "$published"; fail "$m.BPL not published signed"; }
done
row=$(sqlite3 -batch -noheader "$database" "select PODPIS, SOUBOR, VERZE, DATUMCOMPILACE,
  length(ULOHA), OTISK, PUBLIKACE from REI_AKTMODULY where SOUBOR='UCTO.BPL'")
IFS='|' read -r sig name ver stamp len otisk pub <<<"$row"
[ "$otisk" = "$hash" ] || fail "UCTO.BPL's hash on the server: $otisk"
python3 "$repo_root/tests/scripts/modstore/check_signature.py" "$public" "$sig" "$name" "$ver" "$stamp" \
  "$len" "$otisk" "$pub" || fail "UCTO.BPL's signature does not verify with the pinned key"

# The first plan, row by row, and its summary.
first=$(echo "$out" | sed -n '/^-- 2\./,/^-- 3\./p')
for line in \
  'replaced +UCTO\.BPL +version "4\.1\.0\.7" here, "4\.2\.0\.3" on the server; stamp "[0-9]{12}" here, "202612011030" on the server$' \
  "new +SKLAD\\.BPL +not on the workstation, $size bytes to download\$" \
  'opted out +KEEP\.BPL +the settings file keeps the workstation.s own \(UPGRADE KEEP\.BPL=0\)$' \
  'passed over +other\.dll +not of a file class the update handles$' \
  'kept +TAVO\.EXE ' 'kept +CS\.DIC ' \
  "^2 of 6 rows would change \\(1 replaced, 1 new, 0 refused by the key; $((2 * size)) bytes to download\\); 2 kept, 1 opted out, 1 passed over, 0 refused\$" \
  '^\(exit code 1\)$'; do
  echo "$first" | grep -Eq "$line" || { echo "$first"; fail "first plan lacks: $line"; }
done

# The reinstallation did what the plan said, and nothing else.
expect_updated_client "$work/trip/client"

second=$(echo "$out" | sed -n '/^-- 4\./,/^-- 5\./p')
for line in '^kept +UCTO\.BPL +version and stamp as on the server$' \
  '^kept +SKLAD\.BPL +version and stamp as on the server$' \
  '^nothing would change \(6 rows: 4 kept, 1 opted out, 1 passed over, 0 refused\)$' \
  '^\(exit code 0\)$'; do
  echo "$second" | grep -Eq "$line" || { echo "$second"; fail "second plan lacks: $line"; }
done

# The workstation holds what is published, file by file.
check=$(echo "$out" | sed -n '/^-- 5\./,/^-- 6\./p')
for line in "^same +UCTO\\.BPL +${hash:0:16}\$" "^same +SKLAD\\.BPL +${hash:0:16}\$" \
  "^same +TAVO\\.EXE +$(sha256sum "$client_exe" | cut -c1-16)\$" \
  "^same +CS\\.DIC +$(sha256sum "$work/trip/build-4.1/CS.DIC" | cut -c1-16) \\(packed in CS\\.DIC\\)\$" \
  '^skipped +KEEP\.BPL +the settings file keeps' '^skipped +other\.dll +not of a file class' \
  '^4 files checked: 4 same, 0 differ, 0 missing; 2 rows skipped$' \
  '^the workstation holds exactly what is published$' '^\(exit code 0\)$'; do
  echo "$check" | grep -Eq "$line" || { echo "$check"; fail "the check lacks: $line"; }
done
# A row written without the key is refused by the workstation that pinned
# it, and the client folder stays as it was.
forged=$(echo "$out" | sed -n '/^-- 6\./,$p')
for line in '^Dorvex ended with exit code 8; ' \
  'Modul ze serveru odmítnut pro zveřejnění: SKLAD\.BPL: řádek není podepsán' \
  '^The client folder is as it was\.$'; do
  echo "$forged" | grep -Eq "$line" || { echo "$forged"; fail "the forged row: $line"; }
done
expect_updated_client "$work/trip/client"
echo "admin_round_trip_$mode: OK"
