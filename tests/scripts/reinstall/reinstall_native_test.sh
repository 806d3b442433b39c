#!/usr/bin/env bash
# A reinstallation from the command line, checked from the outside: files
# of the client folder, the event log in order, the restarted client.
set -euo pipefail
dorvex=$1 store_tool=$2 client_exe=$3 fixtures=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/../../../scripts/make-workstation.sh" "$work" "$store_tool" "$client_exe" "$fixtures"
mkdir -p "$work/bin"
cp "$dorvex" "$work/bin/Dorvex"
client="$work/client"
record="$work/record.txt"

fail() { echo "FAIL: $*"; exit 1; }

TAVO_RECORD="$record" "$work/bin/Dorvex" /r "sqlite:$work/store" demo "tajné heslo" FIRMA \
  "$client/TAVO.INI" "$client" </dev/null >"$work/out.txt" 2>&1 || fail "exit code $?"

cmp -s "$fixtures/demo_new.dll" "$client/UCTO.BPL" || fail "UCTO.BPL not replaced"
cmp -s "$fixtures/demo_new.dll" "$client/SKLAD.BPL" || fail "SKLAD.BPL not installed"
cmp -s "$fixtures/demo_old.dll" "$client/KEEP.BPL" || fail "KEEP.BPL should be kept"
cmp -s "$client_exe" "$client/TAVO.EXE" || fail "TAVO.EXE not replaced"
grep -q "čeština" "$client/CS.DIC" || fail "CS.DIC not unpacked"
[ ! -e "$client/other.dll" ] || fail "other.dll is not a handled module"
ls "$client" | grep -q '\.old$' && fail "a .old file is left"
[ -z "$(ls "$client/reinstalaceKlient")" ] || fail "staging folder not emptied"

# The log, in the order the run writes it (stamps cut off).
log=$(iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log" | sed -E 's/^[0-9.]+ [0-9.]+ //; s/ ?\r$//')
expected="Začátek samotné reinstalace
Soubor $client/UCTO.BPL.old zbyl z přerušené reinstalace, odstraněn
Otevirani databaze
Zobrazeni instalace
Obnoveni souboru
Cesta ini:$client/TAVO.INI
Cesta:$client
Z-ObnovaSpoustecichSouboru
Stažení souboru TAVO.EXE do adresáře $client/reinstalaceKlient
Konec stažení souboru TAVO.EXE do adresáře $client/reinstalaceKlient
Stažení souboru TAVO.EXE do adresáře $client/reinstalaceKlient
Stažení souboru UCTO.BPL do adresáře $client/reinstalaceKlient
Konec stažení souboru UCTO.BPL do adresáře $client/reinstalaceKlient
Stažení souboru UCTO.BPL do adresáře $client/reinstalaceKlient
Stažení souboru SKLAD.BPL do adresáře $client/reinstalaceKlient
Konec stažení souboru SKLAD.BPL do adresáře $client/reinstalaceKlient
Stažení souboru SKLAD.BPL do adresáře $client/reinstalaceKlient
Stažení souboru CS.DIC do adresáře $client/reinstalaceKlient
Konec stažení souboru CS.DIC do adresáře $client/reinstalaceKlient
Rozzipování CS.DIC do adresáře $client/reinstalaceKlient
Konec rozzipování CS.DIC do adresáře $client/reinstalaceKlient
--------------KONEC  REINSTALACE---------------"
actual=$(printf '%s\n' "$log" | grep -v -e '^-*$' -e '^$' -e 'DataModuleCreate' -e 'ZAČÁTEK')
[ "$actual" = "$expected" ] || { diff <(echo "$expected") <(echo "$actual"); fail "log differs"; }

# The restarted client: this program's arguments from /r on, started in
# this program's folder.
for _ in $(seq 100); do [ -s "$record" ] && break; sleep 0.1; done
[ -s "$record" ] || fail "client was not restarted"
line=$(sed -n 1p "$record")
cwd=$(sed -n 2p "$record")
case "$line" in
  *"/r sqlite:$work/store demo \"tajné heslo\" FIRMA $client/TAVO.INI $client") ;;
  *) fail "client command line: $line" ;;
esac
[ "$cwd" = "$work/bin" ] || fail "client working folder: $cwd"
pkill -i -f "$client/tavo.exe" 2>/dev/null || true

# A second pass replaces only TAVO.EXE: the Linux substitute client carries
# no stamp of its own, so it never equals the server's.
TAVO_RECORD="$record.2" "$work/bin/Dorvex" /r "sqlite:$work/store" demo x FIRMA \
  "$client/TAVO.INI" "$client" </dev/null >/dev/null 2>&1 || fail "second pass: exit code $?"
second=$(iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log" | grep -c "Konec stažení souboru" || true)
[ "$second" = 5 ] || fail "second pass transferred again ($second transfers in the log)"
for _ in $(seq 50); do [ -s "$record.2" ] && break; sleep 0.1; done
pkill -i -f "$client/tavo.exe" 2>/dev/null || true
# An unreachable store: the run ends after the reason, "Nebyla otevirena
# databaze" and the end banner, and nothing is started.
mkdir -p "$work/bin2"
cp "$dorvex" "$work/bin2/Dorvex"
rc=0
"$work/bin2/Dorvex" /r "sqlite:$work/nowhere" demo x FIRMA "$client/TAVO.INI" "$client" \
  </dev/null >/dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "unreachable store: exit code $rc, not 2 (database not opened)"
tail_lines=$(iconv -f CP1250 -t UTF-8 "$work/bin2/Dorvex.log" | sed -E 's/^[0-9.]+ [0-9.]+ //; s/ ?\r$//' |
  tail -n 8 | grep -v '^$' | grep -v '^-*$')
[ "$tail_lines" = "Otevirani databaze
Chyba připojení k databázi: Store folder \"$work/nowhere\" does not exist
Nebyla otevirena databaze
--------------KONEC  REINSTALACE---------------" ] || fail "unreachable store: $tail_lines"

echo "reinstall_native: OK"
