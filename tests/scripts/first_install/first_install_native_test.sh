#!/usr/bin/env bash
# A first installation from the terminal, checked from the outside: the
# answers go in through a pseudo-terminal (script), then the installed
# folder, the settings file, the desktop entries and the started client are
# looked at. Without a terminal nothing may be installed.
set -euo pipefail
# shellcheck source=../lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../lib.sh"
workstation_test "$@"
client="$work/novy/TAVO"
record="$work/record.txt"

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

wait_for_file "$record" || fail "client was not started"
line=$(sed -n 1p "$record")
cwd=$(sed -n 2p "$record")
expected="$client/Tavo.Exe /R sqlite:$work/store demo tajne FIRMA $client/TAVO.INI $client"
[ "$line" = "$expected" ] || fail "client command line: $line (expected $expected)"
[ "$cwd" = "$work/bin" ] || fail "client working folder: $cwd"
stop_clients "$client"

log=$(iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log")
grep -q "Stažení souboru TAVO.EXE do adresáře $client" <<<"$log" || fail "log: $log"
grep -q "Chyba" <<<"$log" && fail "errors in the log: $log"

# Answers the dialog: Standardní, the store $1, a SQL login with the password
# $2, the folder $3 typed as it is (made on request), the database FIRMA,
# install, no desktop entry, and OK to any message.
answer() {
  printf '\n%s\nn\ndemo\n%s\n%s\na\nFIRMA\n1\nn\n\n' "$1" "$2" "$3"
}

# A folder typed relatively or with "~", with a blank and Czech letters:
# installed there in full, and the client, started in this program's folder,
# gets it as one argument, as it gets the password with its blanks.
mkdir -p "$work/jinde"
for typed in "~/Můj klient/TAVO" "rel/Můj klient/TAVO"; do
  case "$typed" in
    "~"*) full="$HOME${typed#\~}" ;;
    *) full="$work/jinde/$typed" ;;
  esac
  args="$work/args.txt"
  rm -f "$args"
  answer "sqlite:$work/store" " tajné heslo " "$typed" >"$work/answers.txt"
  (cd "$work/jinde" && TAVO_RECORD_ARGS="$args" timeout 60 script -qE never -ec "'$work/bin/Dorvex'" \
    /dev/null <"$work/answers.txt" >"$work/out2.txt" 2>&1) ||
    fail "$typed: exit $? $(cat "$work/out2.txt")"
  cmp -s "$client_exe" "$full/TAVO.EXE" || fail "$typed: not installed in $full"
  wait_for_file "$args" || true
  expected="[$full/Tavo.Exe][/R][sqlite:$work/store][demo][ tajné heslo ][FIRMA][$full/TAVO.INI][$full]"
  [ "$(cat "$args" 2>/dev/null)" = "$expected" ] ||
    fail "$typed: the client received $(cat "$args" 2>/dev/null) (expected $expected)"
  grep -qxF "Exec=\"$full/TAVO.EXE\"" "$XDG_DATA_HOME/applications/Quenta/TAVO/TAVO.desktop" ||
    fail "$typed: entry $(cat "$XDG_DATA_HOME/applications/Quenta/TAVO/TAVO.desktop")"
  stop_clients "$full"
done
[ ! -e "$work/jinde/~" ] || fail "a folder named ~ was made"

# A client that cannot be started (the store's TAVO.EXE is no program): the
# message as always, the reason in the log, exit code 7.
bad="$work/spatny klient"
"$store_tool" create "$work/badstore" FIRMA >/dev/null
printf 'not a program\n' >"$work/src/not-a-program"
"$store_tool" add "$work/badstore" FIRMA --name TAVO.EXE "$work/src/not-a-program" >/dev/null
"$store_tool" add "$work/badstore" FIRMA --name TAVO.INI "$work/src/TAVO.INI" >/dev/null
answer "sqlite:$work/badstore" x "$bad" >"$work/answers.txt"
rc=0
timeout 60 script -qE never -ec "'$work/bin/Dorvex'" /dev/null <"$work/answers.txt" \
  >"$work/out3.txt" 2>&1 || rc=$?
[ "$rc" -eq 7 ] || fail "client not started: exit $rc $(cat "$work/out3.txt")"
grep -qF " Nelze vytvorit proces -  Error code 13" "$work/out3.txt" || fail "no message: $(cat "$work/out3.txt")"
iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log" |
  grep -qF "Program $bad/TAVO.EXE se nepodařilo spustit: přístup odepřen (kód 13)" ||
  fail "no reason in the log"

echo "first_install_native: OK"
