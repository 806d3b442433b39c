#!/usr/bin/env bash
# The main job on the embedded demo store: builds the program, makes a
# module store and a client folder that lags behind it, then
#   1. installs the client into an empty folder through the installation
#      dialog, answered on a pseudo-terminal, and shows the installed
#      folder, the settings file, the desktop entries and the started
#      client's command line;
#   2. runs the reinstallation in the terminal and shows what changed and
#      the restarted client's record;
# and shows the event log of both. Usage: scripts/demo.sh [--no-setup]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != "--no-setup" ]; then
  bash scripts/setup.sh
fi

cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" --target Dorvex dorvex-store tavo_client \
  dorvex_fixtures >/dev/null

build=build/linux-release
demo=$PWD/build/demo
bash scripts/make-workstation.sh "$demo" "$build/tools/modstore/dorvex-store" \
  "$build/client/TAVO.EXE" "$build/fixtures" >/dev/null
# One larger module, so the size and speed readings have something to show.
head -c $((48 * 1024 * 1024)) /dev/urandom >"$demo/src/VELKY.BPL"
"$build/tools/modstore/dorvex-store" add "$demo/store" FIRMA --name VELKY.BPL \
  --stamp 202612011030 --version 4.2.0.3 "$demo/src/VELKY.BPL" >/dev/null
mkdir -p "$demo/bin"
cp "$build/app/Dorvex" "$demo/bin/Dorvex"
client="$demo/client"

echo "== The module store ($demo/store/FIRMA.db)"
"$build/tools/modstore/dorvex-store" list "$demo/store" FIRMA
echo

# 1. First installation. The menu and desktop entries go to folders of the
# demo, not to the user's own.
fresh="$demo/nova-stanice/TAVO"
desktop_home="$demo/home"
mkdir -p "$desktop_home/config" "$desktop_home/Plocha"
echo "XDG_DESKTOP_DIR=\"$desktop_home/Plocha\"" >"$desktop_home/config/user-dirs.dirs"
echo "== First installation: Dorvex without a mode, answered on a pseudo-terminal"
echo "   (type Standardní, server sqlite:$demo/store, login demo/heslo, folder $fresh"
echo "    made on request, database picked from the server's list, a desktop entry)"
echo
# The answers in order: type (Enter keeps Standardní), server, NT
# authentication, login, password, folder, "make it?", "?" searches the
# server, 1 takes the first database of its list, Enter keeps it, 1
# installs, and a desktop entry.
XDG_DATA_HOME="$desktop_home/data" XDG_CONFIG_HOME="$desktop_home/config" \
  TAVO_RECORD="$demo/client-installed.txt" \
  script -qE never -ec "'$demo/bin/Dorvex'" /dev/null <<ANSWERS

sqlite:$demo/store
n
demo
heslo
$fresh
a
?
1

1
a
ANSWERS
echo
echo "== The installed folder"
ls -l "$fresh" | tail -n +2
echo
echo "== Its settings file ($fresh/TAVO.INI)"
tr -d '\r' <"$fresh/TAVO.INI"
echo
for entry in "$desktop_home/data/applications/Quenta/TAVO/TAVO.desktop" \
  "$desktop_home/Plocha/Tavo.desktop"; do
  echo "== Desktop entry $entry"
  cat "$entry"
  echo
done
for _ in $(seq 50); do [ -s "$demo/client-installed.txt" ] && break; sleep 0.1; done
echo "== The installed client was started with this command line and working folder"
cat "$demo/client-installed.txt" 2>/dev/null || echo "(no record: the client was not started)"
pkill -TERM -i -f "$fresh/tavo.exe" 2>/dev/null || true
echo

# 2. Reinstallation of a workstation that lags behind the store.
echo "== The client folder before"
ls -l "$client" | tail -n +2
echo
echo "== Dorvex /r sqlite:$demo/store demo heslo FIRMA $client/TAVO.INI $client"
TAVO_RECORD="$demo/client-started.txt" "$demo/bin/Dorvex" /r "sqlite:$demo/store" demo heslo \
  FIRMA "$client/TAVO.INI" "$client"
echo
echo "== The client folder after"
ls -l "$client" | tail -n +2
for _ in $(seq 50); do [ -s "$demo/client-started.txt" ] && break; sleep 0.1; done
echo
echo "== The restarted client recorded its command line and working folder"
cat "$demo/client-started.txt" 2>/dev/null || echo "(no record: the client was not started)"
pkill -TERM -i -f "$client/tavo.exe" 2>/dev/null || true
echo
echo "== The event log ($demo/bin/Dorvex.log, Windows-1250)"
iconv -f CP1250 -t UTF-8 "$demo/bin/Dorvex.log"

# ===========================================================================
# The administrator's round trip with dorvex-store: publish a new build,
# plan a workstation, reinstall it, plan again. First on the embedded
# store, then on SQL Server as the TDS test server plays it (FreeTDS).
# ===========================================================================
store_tool=$build/tools/modstore/dorvex-store
echo
echo "== The administrator's round trip on the embedded store (sqlite:$demo/round-trip/store)"
bash scripts/admin-round-trip.sh "$demo/round-trip" "$store_tool" "$build/app/Dorvex" \
  "$build/client/TAVO.EXE" "$build/fixtures" "sqlite:$demo/round-trip/store"

sql_server=$demo/sql-server
rm -rf "$sql_server"
mkdir -p "$sql_server/databases"
python3 -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).close()' \
  "$sql_server/databases/FIRMA.db"
python3 tests/tds/tds_server.py --store "$sql_server/databases" \
  --port-file "$sql_server/port" >/dev/null 2>&1 &
tds_pid=$!
trap 'kill "$tds_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$sql_server/port" ] && break; sleep 0.1; done
echo
echo "== The same round trip on SQL Server (the TDS test server at 127.0.0.1,$(cat "$sql_server/port"))"
bash scripts/admin-round-trip.sh "$demo/round-trip-sql" "$store_tool" "$build/app/Dorvex" \
  "$build/client/TAVO.EXE" "$build/fixtures" "127.0.0.1,$(cat "$sql_server/port")" dorvex dorvex
kill "$tds_pid" 2>/dev/null || true
