#!/usr/bin/env bash
# A first installation from the terminal, checked from the outside: the
# answers go in through a pseudo-terminal (script), then the installed
# folder, the settings file, the desktop entries and the started client are
# looked at. Without a terminal nothing may be installed.
set -euo pipefail
dorvex=$1 store_tool=$2 client_exe=$3 fixtures=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../../../scripts/make-workstation.sh" "$work" "$store_tool" "$client_exe" "$fixtures"
mkdir -p "$work/bin"
cp "$dorvex" "$work/bin/Dorvex"
client="$work/novy/TAVO"
record="$work/record.txt"

fail() { echo "FAIL: $*"; exit 1; }

# The shortcuts go to folders of the test, never to the user's own.
export HOME="$work/home" XDG_DATA_HOME="$work/home/data" XDG_CONFIG_HOME="$work/home/config"
mkdir -p "$XDG_CONFIG_HOME" "$HOME/Plocha"
echo 'XDG_DESKTOP_DIR="$HOME/Plocha"' >"$XDG_CONFIG_HOME/user-dirs.dirs"

# Without a terminal: the preset is shown, nothing is installed, no wait;
# exit code 3, the dialog closed without installing.
rc=0
timeout 30 "$work/bin/Dorvex" </dev/null >"$work/quiet.txt" 2>&1 || rc=$?
[ "$rc" -eq 3 ] || fail "quiet run: exit $rc"
grep -q "Bez terminálu nelze údaje zadat: Ukončit program" "$work/quiet.txt" ||
  fail "quiet run: $(cat "$work/quiet.txt")"
[ ! -e "$HOME/quenta" ] || fail "quiet run made a folder"

# Type Standardní, the store, a SQL login, a new folder (made on request),
# the database from the server's list, install, and a desktop entry.
TAVO_RECORD="$record" timeout 60 script -qE never -ec "'$work/bin/Dorvex'" /dev/null \
  >"$work/out.txt" 2>&1 <<ANSWERS || fail "dialog run: exit $? $(cat "$work/out.txt")"

sqlite:$work/store
n
demo
tajne
$client
a
?
1

1
a
ANSWERS
out=$(tr -d '\r' <"$work/out.txt")
grep -q "  1) FIRMA" <<<"$out" || fail "no database list: $out"
grep -q "Heslo správce \[\]: \*\*\*\*\*" <<<"$out" || fail "password not masked: $out"
grep -q "tajne" <<<"$out" && fail "password shown: $out"

cmp -s "$client_exe" "$client/TAVO.EXE" || fail "TAVO.EXE not installed"
for m in UCTO.BPL SKLAD.BPL KEEP.BPL; do
  cmp -s "$fixtures/demo_new.dll" "$client/$m" || fail "$m not installed"
done
grep -q "čeština" "$client/CS.DIC" || fail "CS.DIC not unpacked"
[ ! -e "$client/other.dll" ] || fail "other.dll is not a handled module"
ini=$(tr -d '\r' <"$client/TAVO.INI")
for line in "Server=sqlite:$work/store" "user=demo" "DatabaseRidici=FIRMA" "Instal_User=0" \
  "1=FIRMA" "COUNT=1"; do
  grep -qx -- "$line" <<<"$ini" || fail "TAVO.INI lacks $line: $ini"
done

entry="Comment=Quenta - TAVO
Exec=$client/TAVO.EXE"
for f in "$XDG_DATA_HOME/applications/Quenta/TAVO/TAVO.desktop" "$HOME/Plocha/Tavo.desktop"; do
  [ -x "$f" ] || fail "no desktop entry $f"
  grep -qF "$entry" "$f" || fail "entry $f: $(cat "$f")"
done

for _ in $(seq 100); do [ -s "$record" ] && break; sleep 0.1; done
[ -s "$record" ] || fail "client was not started"
line=$(sed -n 1p "$record")
cwd=$(sed -n 2p "$record")
expected="$client/Tavo.Exe /R sqlite:$work/store demo tajne FIRMA $client/TAVO.INI $client"
[ "$line" = "$expected" ] || fail "client command line: $line (expected $expected)"
[ "$cwd" = "$work/bin" ] || fail "client working folder: $cwd"
pkill -i -f "$client/tavo.exe" 2>/dev/null || true

log=$(iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log")
grep -q "Stažení souboru TAVO.EXE do adresáře $client" <<<"$log" || fail "log: $log"
grep -q "Chyba" <<<"$log" && fail "errors in the log: $log"

echo "first_install_native: OK"
