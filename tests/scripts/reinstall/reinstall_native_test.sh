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
# Ends the clients started from a program under the folder $1, by their
# process ids; at the end also after a failure.
stop_clients() {
  local p
  for p in /proc/[0-9]*; do
    case "$(readlink "$p/exe" 2>/dev/null)" in
      "$1"/*) kill "${p#/proc/}" 2>/dev/null ;;
    esac
  done
  return 0
}
trap 'stop_clients "$work"' EXIT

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
stop_clients "$client"

# A second pass replaces only TAVO.EXE: the Linux substitute client carries
# no stamp of its own, so it never equals the server's.
TAVO_RECORD="$record.2" "$work/bin/Dorvex" /r "sqlite:$work/store" demo x FIRMA \
  "$client/TAVO.INI" "$client" </dev/null >/dev/null 2>&1 || fail "second pass: exit code $?"
second=$(iconv -f CP1250 -t UTF-8 "$work/bin/Dorvex.log" | grep -c "Konec stažení souboru" || true)
[ "$second" = 5 ] || fail "second pass transferred again ($second transfers in the log)"
for _ in $(seq 50); do [ -s "$record.2" ] && break; sleep 0.1; done
stop_clients "$client"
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

# A store without the client: the modules arrive, but the client cannot be
# restarted. The message as always, the reason in the log, exit code 7.
"$store_tool" create "$work/store_bez" FIRMA >/dev/null
"$store_tool" add "$work/store_bez" FIRMA --name UCTO.BPL "$fixtures/demo_new.dll" >/dev/null
bez="$work/bez klienta"
mkdir -p "$bez" "$work/bin3"
cp "$dorvex" "$work/bin3/Dorvex"
rc=0
"$work/bin3/Dorvex" /r "sqlite:$work/store_bez" demo x FIRMA "$bez/TAVO.INI" "$bez" \
  </dev/null >"$work/out3.txt" 2>&1 || rc=$?
[ "$rc" = 7 ] || fail "client not restarted: exit code $rc, not 7 $(cat "$work/out3.txt")"
cmp -s "$fixtures/demo_new.dll" "$bez/UCTO.BPL" || fail "client not restarted: UCTO.BPL missing"
grep -qF " Nelze vytvorit proces -  Error code 2" "$work/out3.txt" ||
  fail "client not restarted: no message $(cat "$work/out3.txt")"
tail_lines=$(iconv -f CP1250 -t UTF-8 "$work/bin3/Dorvex.log" | sed -E 's/^[0-9.]+ [0-9.]+ //; s/ ?\r$//' |
  tail -n 6 | grep -v '^$' | grep -v '^-*$')
[ "$tail_lines" = "Program $bez/Tavo.Exe se nepodařilo spustit: soubor nebo složka neexistuje (kód 2)
--------------KONEC  REINSTALACE---------------" ] || fail "client not restarted: $tail_lines"

echo "reinstall_native: OK"
