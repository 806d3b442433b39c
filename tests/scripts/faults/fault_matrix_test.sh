#!/usr/bin/env bash
# The reinstallation under faults, as a workstation meets them, with the
# real program: killed at every file operation of a pass (and started
# again without and with the server), a full disk, a second copy on the
# same client folder, a settings path that is a folder or a pipe, and
# hostile module names. After every row the client folder must be whole.
set -euo pipefail
dorvex=$1 store_tool=$2 client_exe=$3 fixtures=$4 shim=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh source-path=SCRIPTDIR
. "$here/../lib.sh"
# The sanitized build accepts a library loaded in front of its runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0:detect_leaks=0"

rm -rf "$work"
mkdir -p "$work"
make_workstation "$work/base" >/dev/null
copy_program "$work/bin"
store="sqlite:$work/base/store"

# The handled modules as they are before and after a complete pass.
modules="TAVO.EXE UCTO.BPL SKLAD.BPL KEEP.BPL CS.DIC"
state() {  # prints one line per module: name and checksum, or "-" when missing
  for m in $modules; do
    if [ -f "$1/$m" ]; then echo "$m $(md5sum <"$1/$m" | cut -c1-32)"; else echo "$m -"; fi
  done
}
fresh_client() {
  rm -rf "$work/client"
  cp -a "$work/base/client" "$work/client"
}
no_leftovers() {
  ! ls "$1" | grep -qi '\.old$' || fail "$2: a .old file is left: $(ls "$1")"
}
# The event log in UTF-8 (a file, so that grep -q cannot cut a pipe short).
log_has() {
  iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log" >"$work/log.txt"
  grep -q -- "$1" "$work/log.txt"
}
run() {  # run LABEL STORE [more env...]: the program's exit code in $rc
  local label=$1 s=$2
  shift 2
  rc=0
  env "$@" "$work/bin/Dorvex" /r "$s" demo heslo FIRMA "$work/client/TAVO.INI" "$work/client" \
    </dev/null >"$work/out-$label.txt" 2>&1 || rc=$?
}

fresh_client
old_state=$(state "$work/client")
run complete "$store" DORVEX_CRASH_COUNT="$work/count" LD_PRELOAD="$shim" \
  DORVEX_CRASH_DIR="$work/client"
stop_clients "$work/client" KILL
[ "$rc" = 0 ] || fail "a pass without faults: exit code $rc"
new_state=$(state "$work/client")
ops=$(cat "$work/count")
[ "$ops" -gt 10 ] || fail "only $ops file operations counted"

# 1. Killed at every file operation.
for at in $(seq 1 "$ops"); do
  fresh_client
  run "kill-$at" "$store" LD_PRELOAD="$shim" DORVEX_CRASH_DIR="$work/client" DORVEX_CRASH_AT="$at"
  [ "$rc" = 137 ] || fail "operation $at: expected the kill, exit code $rc"
  # The next start cannot reach the server: only the repair runs.
  run "unreachable-$at" "sqlite:$work/nowhere"
  [ "$rc" = 2 ] || fail "operation $at: unreachable server, exit code $rc"
  now=$(state "$work/client")
  [ "$now" = "$old_state" ] || [ "$now" = "$new_state" ] ||
    fail "operation $at: the client is neither all-old nor all-new:
$now"
  no_leftovers "$work/client" "operation $at"
  run "again-$at" "$store"
  stop_clients "$work/client" KILL
  [ "$rc" = 0 ] || [ "$rc" = 1 ] || fail "operation $at: the next pass, exit code $rc"
  [ "$(state "$work/client")" = "$new_state" ] || fail "operation $at: not all-new after a pass"
  no_leftovers "$work/client" "operation $at, next pass"
done
echo "killed at each of $ops file operations: the client stayed whole"

# 2. A full disk: the client folder on a small file system that a module
# does not fit on. Inside a private mount namespace, so nothing leaks.
disk_full() {
  local big="$work/big-store"
  rm -rf "$big" && cp -a "$work/base/store" "$big"
  head -c $((3 * 1024 * 1024)) /dev/urandom >"$work/big.bin"
  "$store_tool" add "$big" FIRMA --name VELKY.BPL --stamp 202612011030 --version 4.2.0.3 \
    "$work/big.bin" >/dev/null
  fresh_client
  local before
  before=$(state "$work/client")
  mount -t tmpfs -o size=1m tmpfs "$work/client" || return 3
  cp -a "$work/base/client/." "$work/client/"
  run full "sqlite:$big"
  [ "$rc" = 4 ] || fail "full disk: exit code $rc, not 4"
  [ "$(state "$work/client")" = "$before" ] || fail "full disk: the client folder changed"
  log_has "Chyba: .*na disku není dost místa" || fail "full disk: the log lacks the reason"
  grep -q "na disku není dost místa" "$work/out-full.txt" || fail "full disk: not on screen"
  umount "$work/client"
}
export -f disk_full state fresh_client run fail log_has
export work store_tool modules dorvex
if [ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null; then
  unshare -m bash -c disk_full
elif unshare -rm true 2>/dev/null; then
  unshare -rm bash -c disk_full
else
  echo "SKIP: no way to mount a small file system here"
  exit 77
fi
echo "full disk: the pass failed with the reason, the client unchanged"

# 3. A second copy on the same client folder (another program name, here
# simply another process holding the lock) waits, then gives up.
fresh_client
before=$(state "$work/client")
flock "$work/client/reinstalaceKlient.lock" sleep 4 &
holder=$!
sleep 0.5
run busy "$store" DORVEX_LOCK_WAIT_S=1
wait $holder
[ "$rc" = 6 ] || fail "second copy: exit code $rc, not 6"
[ "$(state "$work/client")" = "$before" ] || fail "second copy changed the client folder"
grep -q "právě probíhá jiná reinstalace" "$work/out-busy.txt" || fail "second copy: no message"
echo "second copy: waited, gave up, touched nothing"

# 4. A settings path that is a folder or a pipe reads as no opt-outs.
for kind in folder pipe; do
  fresh_client
  rm -f "$work/client/TAVO.INI"
  if [ $kind = folder ]; then mkdir "$work/client/TAVO.INI"; else mkfifo "$work/client/TAVO.INI"; fi
  rc=0
  timeout 60 "$work/bin/Dorvex" /r "$store" demo heslo FIRMA "$work/client/TAVO.INI" \
    "$work/client" </dev/null >/dev/null 2>&1 || rc=$?
  stop_clients "$work/client" KILL
  [ "$rc" = 0 ] || fail "settings path that is a $kind: exit code $rc"
  log_has "Soubor nastavení $work/client/TAVO.INI není obyčejný soubor" ||
    fail "settings path that is a $kind: no log line"
done
echo "settings path as a folder or a pipe: read as empty, logged"

# 5. Hostile module names from the server.
hostile="$work/hostile-store"
rm -rf "$hostile" && cp -a "$work/base/store" "$hostile"
mkdir -p "$work/outside"
# dorvex-store refuses such names, so they are written past it.
for name in "../outside/x.BPL" '..\outside\y.BPL' "sub/z.BPL" "CON.BPL" "x.BPL:zone"; do
  sqlite3 "$hostile/FIRMA.db" "insert or replace into REI_AKTMODULY \
    (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP) values ('$name', '1.0.0.0', '202612011030', \
    readfile('$fixtures/demo_new.dll'), 0)"
done
fresh_client
rm -f "$work/bin/Dorvex.log"
run hostile "sqlite:$hostile"
stop_clients "$work/client" KILL
[ "$rc" = 5 ] || fail "hostile names: exit code $rc, not 5"
[ -z "$(ls -A "$work/outside")" ] || fail "hostile names: written outside the client folder"
[ ! -e "$work/client/sub" ] && [ ! -e "$work/outside/../x.BPL" ] || fail "hostile names: wrote a path"
[ "$(state "$work/client")" = "$new_state" ] || fail "hostile names: the good rows did not update"
log_has "" || true
n=$(grep -c "Modul ze serveru odmítnut" "$work/log.txt" || true)
[ "$n" = 5 ] || fail "hostile names: $n refusals logged, not 5"
echo "hostile names: refused and logged, the good rows updated"
echo "fault_matrix: OK"
