#!/usr/bin/env bash
# The administrator's round trip with dorvex-store: make the publisher's
# key, publish a new build of the client's modules signed with it, plan a
# workstation that pinned the key, reinstall it with Dorvex, plan again, and
# check that the workstation holds exactly what is published. The demo shows
# it and the test command checks it, against the embedded store and against
# SQL Server (the TDS test server).
#
#   admin-round-trip.sh WORK STORE_TOOL DORVEX CLIENT_EXE FIXTURES SERVER [USER PASSWORD]
#
# SERVER is sqlite:<folder> (the folder is made here) or a SQL Server
# (host,port) whose database FIRMA exists; USER and PASSWORD are its login.
# WORK is made anew: build-4.1/ and build-4.2/ are two builds of the
# modules, client/ the workstation, bin/ holds Dorvex, its pinned public key
# (Dorvex.klic) and its event log, keys/ the publisher's private key.
# Exits non-zero when a plan or the check does not say what it should.
set -euo pipefail
work=$1 store_tool=$2 dorvex=$3 client_exe=$4 fixtures=$5 server=$6
user=${7:-demo} password=${8:-heslo}

store() { "$store_tool" --user "$user" --password "$password" "$@"; }
fail() { echo "admin-round-trip: $*" >&2; exit 1; }
client=$work/client

# Ends the client that Dorvex restarted from the workstation's folder (it
# runs until asked to close); it is found by its program file, nothing else.
stop_client() {
  for _ in $(seq 50); do [ -s "$work/client-started.txt" ] && break; sleep 0.1; done
  for p in /proc/[0-9]*; do
    if [ "$p/exe" -ef "$client/TAVO.EXE" ]; then kill -TERM "${p#/proc/}" 2>/dev/null || true; fi
  done
}

rm -rf "$work"
mkdir -p "$work/build-4.1" "$work/build-4.2" "$client" "$work/bin" "$work/keys"
cp "$dorvex" "$work/bin/"
dorvex_bin=$work/bin/$(basename "$dorvex")

# Last year's build 4.1, published and installed on the workstation, which
# keeps its own KEEP.BPL (UPGRADE keep.bpl=0 in its settings file).
for m in UCTO.BPL KEEP.BPL; do cp "$fixtures/demo_old.dll" "$work/build-4.1/$m"; done
printf 'ahoj\nnazdar\nčeština\n' >"$work/build-4.1/CS.DIC"
head -c 4096 /dev/zero >"$work/build-4.1/other.dll"
store create "$server" FIRMA >/dev/null
store add "$server" FIRMA --require-identity "$work/build-4.1/UCTO.BPL" \
  "$work/build-4.1/KEEP.BPL" >/dev/null
store add "$server" FIRMA "$client_exe" >/dev/null
store add "$server" FIRMA --zip "$work/build-4.1/CS.DIC" >/dev/null
store add "$server" FIRMA "$work/build-4.1/other.dll" >/dev/null
cp "$work/build-4.1/UCTO.BPL" "$work/build-4.1/KEEP.BPL" "$work/build-4.1/CS.DIC" "$client/"
cp "$client_exe" "$client/TAVO.EXE"
printf '[SQL]\nServer=demo\n[UPGRADE]\nkeep.bpl=0\n' >"$client/TAVO.INI"

echo "-- 0. Make the publisher's key: dorvex-store keygen keys/publisher.key > bin/Dorvex.klic"
# The private key stays with the publisher; the public one is pinned beside
# the workstation's Dorvex.
"$store_tool" keygen "$work/keys/publisher.key" | tee "$work/bin/Dorvex.klic"
echo
echo "-- 1. Publish the new build 4.2, signed: dorvex-store add --require-identity --sign keys/publisher.key ..."
for m in UCTO.BPL KEEP.BPL SKLAD.BPL; do cp "$fixtures/demo_new.dll" "$work/build-4.2/$m"; done
store add "$server" FIRMA --require-identity --sign "$work/keys/publisher.key" "$work"/build-4.2/*.BPL
echo
echo "-- 2. Plan the workstation with the key: dorvex-store plan $server FIRMA client client/TAVO.INI --key bin/Dorvex.klic"
set +e
store plan "$server" FIRMA "$client" "$client/TAVO.INI" --key "$work/bin/Dorvex.klic"
code=$?
set -e
echo "(exit code $code)"
[ "$code" = 1 ] || fail "the first plan should find changes (exit 1), not exit $code"
echo
echo "-- 3. Reinstall: Dorvex /r $server $user *** FIRMA client/TAVO.INI client"
TAVO_RECORD="$work/client-started.txt" "$dorvex_bin" /r "$server" "$user" "$password" FIRMA \
  "$client/TAVO.INI" "$client" </dev/null >"$work/dorvex-output.txt" 2>&1
stop_client
echo "Dorvex's event log says:"
iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log" | grep -a "Konec stažení souboru" |
  sed -E 's/^[0-9.]+ [0-9.]+ /  /' || true
echo
echo "-- 4. Plan again: nothing to change"
set +e
store plan "$server" FIRMA "$client" "$client/TAVO.INI" --key "$work/bin/Dorvex.klic"
code=$?
set -e
echo "(exit code $code)"
[ "$code" = 0 ] || fail "the second plan should find nothing to change (exit 0), not exit $code"
echo
echo "-- 5. Check the workstation file by file: dorvex-store verify $server FIRMA client client/TAVO.INI"
set +e
store verify "$server" FIRMA "$client" "$client/TAVO.INI"
code=$?
set -e
echo "(exit code $code)"
[ "$code" = 0 ] || fail "the workstation should hold what is published (exit 0), not exit $code"
echo
echo "-- 6. Someone without the key writes a row: an unsigned SKLAD.BPL of another build"
# A login with write rights is enough to change the table, not to sign.
mkdir -p "$work/forged"
cp "$fixtures/demo_old.dll" "$work/forged/SKLAD.BPL"
store add "$server" FIRMA --version 9.9.9.9 "$work/forged/SKLAD.BPL" >/dev/null
before=$(cd "$client" && sha256sum UCTO.BPL SKLAD.BPL KEEP.BPL TAVO.EXE)
set +e
TAVO_RECORD="$work/client-forged.txt" "$dorvex_bin" /r "$server" "$user" "$password" FIRMA \
  "$client/TAVO.INI" "$client" </dev/null >"$work/dorvex-forged.txt" 2>&1
code=$?
set -e
echo "Dorvex ended with exit code $code; its event log says:"
iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log" | grep -a "odmítnut pro zveřejnění" |
  sed -E 's/^[0-9.]+ [0-9.]+ /  /' || true
[ "$code" = 8 ] || fail "the forged row should be refused (exit 8), not exit $code"
after=$(cd "$client" && sha256sum UCTO.BPL SKLAD.BPL KEEP.BPL TAVO.EXE)
[ "$before" = "$after" ] || fail "the workstation changed although the row was refused"
echo "The client folder is as it was."
