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
else
  server="sqlite:$work/trip/store" user=demo password=heslo
fi

out=$(bash "$repo_root/scripts/admin-round-trip.sh" "$work/trip" "$store_tool" "$dorvex" \
  "$client_exe" "$fixtures" "$server" "$user" "$password" 2>&1) || {
  echo "$out"
  fail "the round trip stopped"
}
echo "$out" >"$work/output.txt"

# The first plan, row by row, and its summary.
first=$(echo "$out" | sed -n '/^-- 2\./,/^-- 3\./p')
size=$(stat -c %s "$fixtures/demo_new.dll")
for line in \
  'replaced +UCTO\.BPL +version "4\.1\.0\.7" here, "4\.2\.0\.3" on the server; stamp "[0-9]{12}" here, "202612011030" on the server$' \
  "new +SKLAD\\.BPL +not on the workstation, $size bytes to download\$" \
  'opted out +KEEP\.BPL +the settings file keeps the workstation.s own \(UPGRADE KEEP\.BPL=0\)$' \
  'passed over +other\.dll +not of a file class the update handles$' \
  'kept +TAVO\.EXE ' 'kept +CS\.DIC ' \
  "^2 of 6 rows would change \\(1 replaced, 1 new; $((2 * size)) bytes to download\\); 2 kept, 1 opted out, 1 passed over, 0 refused\$" \
  '^\(exit code 1\)$'; do
  echo "$first" | grep -Eq "$line" || { echo "$first"; fail "first plan lacks: $line"; }
done

# The reinstallation did what the plan said, and nothing else.
expect_updated_client "$work/trip/client"

second=$(echo "$out" | sed -n '/^-- 4\./,$p')
for line in '^kept +UCTO\.BPL +version and stamp as on the server$' \
  '^kept +SKLAD\.BPL +version and stamp as on the server$' \
  '^nothing would change \(6 rows: 4 kept, 1 opted out, 1 passed over, 0 refused\)$' \
  '^\(exit code 0\)$'; do
  echo "$second" | grep -Eq "$line" || { echo "$second"; fail "second plan lacks: $line"; }
done
echo "admin_round_trip_$mode: OK"
