#!/usr/bin/env bash
# Reinstallations with argument 9 "0" while substitute clients run, checked
# from the outside: which clients end and how, the client folder, the
# restarted client and the event log.
#   1. no terminal, a client that closes on request, one in another folder
#      and one in a folder whose name differs only in case (another folder
#      on Linux): the first is closed, the others left, the update done;
#   2. no terminal, a client that refuses: nobody can answer, so the update
#      is given up, nothing changes and the client keeps running;
#   3. a pseudo terminal, a client that refuses and one without a window:
#      "p" (wait) and "t" (force) as typed answers, then the update.
set -euo pipefail
dorvex=$1 store_tool=$2 client_exe=$3 fixtures=$4 work=$5 python=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../lib.sh source-path=SCRIPTDIR
. "$here/../lib.sh"

pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  stop_clients "$work" KILL
}
trap cleanup EXIT

# A workstation behind the store, whose client folder holds a runnable
# client, and a second folder with another copy.
prepare() {
  w="$work/$1"
  make_workstation "$w"
  client="$w/client"
  install -m 755 "$client_exe" "$client/TAVO.EXE"
  mkdir -p "$w/other" "$w/run"
  install -m 755 "$client_exe" "$w/other/TAVO.EXE"
  mkdir -p "$w/CLIENT"
  install -m 755 "$client_exe" "$w/CLIENT/TAVO.EXE"
  copy_program "$w/bin"
  folder="$(realpath "$client")/"
}

# Starts a client from a folder with extra environment; waits until its
# signal handlers are in place (it writes its record after them).
start_client() {
  local dir=$1 rec
  shift
  rec="$w/rec.$RANDOM$RANDOM"
  (cd "$dir" && exec env TAVO_RECORD="$rec" "$@" ./TAVO.EXE) &
  started=$!
  pids+=("$started")
  wait_for_file "$rec" 50 || fail "client in $dir did not start"
}

run_dorvex() {
  # Its own lock folder: other tests may run Dorvex at the same time.
  env XDG_RUNTIME_DIR="$w/run" TAVO_RECORD="$w/restart.txt" "$w/bin/Dorvex" /r \
    "sqlite:$w/store" demo x FIRMA "$client/TAVO.INI" "$client" 1 0
}

messages() { log_messages "$w/bin/Dorvex.log"; }

# Every line given occurs in the log, in this order.
expect_in_order() {
  local log rest line
  log=$(messages)
  rest=$log
  for line in "$@"; do
    if ! grep -qxF -- "$line" <<<"$rest"; then
      printf '%s\n' "$log"
      fail "log lacks, in order: $line"
    fi
    rest=$(awk -v l="$line" 'found { print } $0 == l && !found { found = 1 }' <<<"$rest")
  done
}

running() { kill -0 "$1" 2>/dev/null && [ "$(cut -d' ' -f3 "/proc/$1/stat")" != Z ]; }
klient() { echo "klient TAVO.EXE (proces $1)"; }
restarted() { wait_for_file "$w/restart.txt"; }

# 1 ---------------------------------------------------------------------
fail_context=quiet
prepare quiet
start_client "$client"
c1=$started
start_client "$w/other"
c2=$started
start_client "$w/CLIENT"
c3=$started
run_dorvex </dev/null >"$w/out.txt" 2>&1 || fail "exit code $?"
wait "$c1" || fail "the client did not end cleanly"
running "$c2" || fail "the client in another folder was touched"
running "$c3" || fail "the client in $w/CLIENT was taken for one in $client"
cmp -s "$fixtures/demo_new.dll" "$client/UCTO.BPL" || fail "UCTO.BPL not replaced"
restarted || fail "the client was not restarted"
stop_clients "$client"
expect_in_order "Zavírání spuštěných klientů TAVO.EXE ve složce $folder" \
  "Žádost o zavření: $(klient "$c1")" "Zavřen: $(klient "$c1")" \
  "Ve složce $folder neběží žádný klient TAVO.EXE: reinstalace pokračuje" \
  "Začátek samotné reinstalace" "Otevirani databaze" "--------------KONEC  REINSTALACE---------------"
! messages | grep -q "proces $c2)" || fail "the other client is in the log"
! messages | grep -q "proces $c3)" || fail "the client in $w/CLIENT is in the log"
grep -q "Zavírám spuštěné TAVOy" "$w/out.txt" || fail "no notice: $(cat "$w/out.txt")"
grep -q "Chviličku strpení" "$w/out.txt" || fail "no wait notice"
kill "$c2" "$c3"

# 2 ---------------------------------------------------------------------
fail_context=nobody
prepare nobody
start_client "$client" TAVO_REFUSE_CLOSE=1
c1=$started
set +e
run_dorvex </dev/null >"$w/out.txt" 2>&1
status=$?
set -e
[ "$status" = 3 ] || fail "exit code $status, not 3 (the user gave up)"
running "$c1" || fail "the client was not left running"
cmp -s "$fixtures/demo_old.dll" "$client/UCTO.BPL" || fail "UCTO.BPL changed"
[ ! -e "$w/restart.txt" ] || fail "a client was started"
[ -z "$(ls "$client/reinstalaceKlient" 2>/dev/null)" ] || fail "something was staged"
expect_in_order "Žádost o zavření: $(klient "$c1")" "Dotaz na ukončení: $(klient "$c1")" \
  "Na dotaz nemá kdo odpovědět (běh bez obsluhy): update TAVOu ukončen, nic se nemění, $(klient "$c1") zůstává spuštěný"
! messages | grep -q "Začátek samotné reinstalace" || fail "the run went on"
grep -q "bez obsluhy: nikdo nemůže odpovědět" "$w/out.txt" || fail "no word of it on the output"
kill -9 "$c1"

# 3 ---------------------------------------------------------------------
fail_context=terminal
prepare terminal
start_client "$client" TAVO_REFUSE_CLOSE=1
refusing=$started
start_client "$client" TAVO_NO_WINDOW=1
windowless=$started
start_client "$w/other"
elsewhere=$started
# One question per client and look, in the order of process ids: wait for
# the refusing one and force the windowless one, then force the first.
if [ "$refusing" -lt "$windowless" ]; then answers=p,t,t; else answers=t,p,t; fi
env XDG_RUNTIME_DIR="$w/run" TAVO_RECORD="$w/restart.txt" "$python" "$here/answer_prompts.py" \
  "$w/transcript.txt" "$answers" "$w/bin/Dorvex" /r "sqlite:$w/store" demo x FIRMA \
  "$client/TAVO.INI" "$client" 1 0 || fail "exit code $? (transcript in $w/transcript.txt)"
wait "$refusing" || fail "the refusing client did not end on the quit request"
set +e
wait "$windowless"
status=$?
set -e
[ "$status" = 137 ] || fail "the windowless client was not forced out (status $status)"
running "$elsewhere" || fail "the client in another folder was touched"
cmp -s "$fixtures/demo_new.dll" "$client/UCTO.BPL" || fail "UCTO.BPL not replaced"
restarted || fail "the client was not restarted"
stop_clients "$client"
grep -q "\[p\] Pokračovat  \[t\] Ukončit program TAVO  \[u\] Ukončit update TAVOu" \
  "$w/transcript.txt" || fail "no prompt with the three choices"
expect_in_order "Dotaz na ukončení: $(klient "$refusing")" \
  "Volba Pokračovat: čeká se na zavření, $(klient "$refusing")" \
  "Dotaz na ukončení: $(klient "$refusing")" \
  "Volba Ukončit program TAVO: vynucené ukončení, $(klient "$refusing")" \
  "Zavřen: $(klient "$refusing")" "Začátek samotné reinstalace"
expect_in_order "Bez hlavního okna TFRM_MAIN_TAVO, žádost o zavření nelze poslat: $(klient "$windowless")" \
  "Dotaz na ukončení: $(klient "$windowless") bez hlavního okna" \
  "Volba Ukončit program TAVO: proces ukončen násilně, $(klient "$windowless")" \
  "Zavřen: $(klient "$windowless")" "Začátek samotné reinstalace"
kill "$elsewhere"

echo "closing_native: OK"
