# shellcheck shell=bash disable=SC2154
# Shared by the script-driven tests, which source it: the failure report, a
# workstation with a copy of the program, the program's event log as text,
# the clients a run started, and the TDS test server.
#
# The workstation helpers take the programs from the sourcing script's
# variables: $dorvex, $store_tool, $client_exe and $fixtures.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Ends the test with the reason; $fail_context, when set, names the case.
fail() {
  echo "FAIL${fail_context:+ ($fail_context)}: $*" >&2
  exit 1
}

expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }

# The exit code of a command that may fail; its output goes to out.txt and
# err.txt in the current folder.
status_of() {
  set +e
  "$@" >out.txt 2>err.txt
  local rc=$?
  set -e
  echo $rc
}

# Waits up to $2 tenths of a second (10 seconds unless given) for the file
# $1 to have content; fails the call when it has none by then.
wait_for_file() {
  local _
  for _ in $(seq "${2:-100}"); do [ -s "$1" ] && return 0; sleep 0.1; done
  [ -s "$1" ]
}

# A module store and a client folder that is behind it, in the folder $1
# (scripts/make-workstation.sh).
make_workstation() {
  bash "$repo_root/scripts/make-workstation.sh" "$1" "$store_tool" "$client_exe" "$fixtures"
}

# A copy of the program in the folder $1, where it writes its event log.
copy_program() {
  mkdir -p "$1"
  cp "$dorvex" "$1/Dorvex"
}

# The messages of the event log $1 in UTF-8, one a line, the stamps cut off.
log_messages() {
  iconv -f CP1250 -t UTF-8 "$1" | sed -E 's/^[0-9.]+ [0-9.]+ //; s/ ?\r$//'
}

# The client folder $1 after a whole pass over the store make_workstation
# builds: the new builds in, the module the workstation opts out of kept,
# the built client program, the dictionary unpacked, nothing else taken
# and no ".old" left.
expect_updated_client() {
  local c=$1
  cmp -s "$fixtures/demo_new.dll" "$c/UCTO.BPL" || fail "UCTO.BPL not replaced"
  cmp -s "$fixtures/demo_new.dll" "$c/SKLAD.BPL" || fail "SKLAD.BPL not installed"
  cmp -s "$fixtures/demo_old.dll" "$c/KEEP.BPL" || fail "KEEP.BPL should be the workstation's own"
  cmp -s "$client_exe" "$c/TAVO.EXE" || fail "TAVO.EXE is not the built client"
  grep -q "čeština" "$c/CS.DIC" || fail "CS.DIC not unpacked"
  [ ! -e "$c/other.dll" ] || fail "other.dll is not a handled module"
  ! compgen -G "$c/*.old" >/dev/null || fail "a .old file is left"
}

# The start of a test on a workstation: the arguments DORVEX STORE_TOOL
# CLIENT_EXE FIXTURES WORK (as the CMake files pass them) into $dorvex,
# $store_tool, $client_exe, $fixtures and $work; the workstation in $work
# with the program in $work/bin; and the end, also after a failure, of the
# clients a run started from there.
workstation_test() {
  dorvex=$1 store_tool=$2 client_exe=$3 fixtures=$4 work=$5
  make_workstation "$work"
  copy_program "$work/bin"
  trap 'stop_clients "$work"' EXIT
}

# Ends the processes whose program lies under the folder $1, by their
# process ids, with the signal $2 (TERM unless given).
stop_clients() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in
      "$1"/*) kill -"${2:-TERM}" "${p#/proc/}" 2>/dev/null ;;
    esac
  done
  return 0
}

# An empty database file $1, as the TDS test server serves one.
empty_database() {
  mkdir -p "$(dirname "$1")"
  python3 -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).close()' "$1"
}

# Starts the TDS test server over the store folder $2 in the background,
# with the fault flags that follow, and waits until it listens: $1.port
# then holds its port and $1.pid its process id (for the caller to end it);
# what it reports goes to $1.errors.
start_tds_server() {
  local state=$1 store=$2
  shift 2
  python3 "$repo_root/tests/tds/tds_server.py" --store "$store" --port-file "$state.port" \
    --pid-file "$state.pid" "$@" >/dev/null 2>>"$state.errors" &
  wait_for_file "$state.port" || fail "the TDS test server did not start"
}

# The address of a server start_tds_server started with $1.
tds_address() { echo "127.0.0.1,$(cat "$1.port")"; }

# Ends the servers start_tds_server started with the names given.
stop_tds_servers() {
  local state
  for state in "$@"; do
    [ -s "$state.pid" ] && kill "$(cat "$state.pid")" 2>/dev/null
  done
  return 0
}
