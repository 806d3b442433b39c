#!/usr/bin/env bash
# A reinstallation from the command line, checked from the outside: files
# of the client folder, the event log in order, the restarted client.
set -euo pipefail
# shellcheck source=../lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../lib.sh"
workstation_test "$@"
client="$work/client"
record="$work/record.txt"

TAVO_RECORD="$record" "$work/bin/Dorvex" /r "sqlite:$work/store" demo "tajné heslo" FIRMA \
  "$client/TAVO.INI" "$client" </dev/null >"$work/out.txt" 2>&1 || fail "exit code $?"

expect_updated_client "$client"
[ -z "$(ls "$client/reinstalaceKlient")" ] || fail "staging folder not emptied"

# The log, in the order the run writes it (stamps cut off).
log=$(log_messages "$work/bin/Dorvex.log")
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
wait_for_file "$record" || fail "client was not restarted"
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
wait_for_file "$record.2" 50 || true
stop_clients "$client"
# An unreachable store: the run ends after the reason, "Nebyla otevirena
# databaze" and the end banner, and nothing is started.
copy_program "$work/bin2"
rc=0
"$work/bin2/Dorvex" /r "sqlite:$work/nowhere" demo x FIRMA "$client/TAVO.INI" "$client" \
  </dev/null >/dev/null 2>&1 || rc=$?
[ "$rc" = 2 ] || fail "unreachable store: exit code $rc, not 2 (database not opened)"
tail_lines=$(log_messages "$work/bin2/Dorvex.log" | tail -n 8 | grep -v '^$' | grep -v '^-*$')
[ "$tail_lines" = "Otevirani databaze
Chyba připojení k databázi: Store folder \"$work/nowhere\" does not exist
Nebyla otevirena databaze
--------------KONEC  REINSTALACE---------------" ] || fail "unreachable store: $tail_lines"

# A store without the client: the modules arrive, but the client cannot be
# restarted. The message as always, the reason in the log, exit code 7.
"$store_tool" create "$work/store_bez" FIRMA >/dev/null
"$store_tool" add "$work/store_bez" FIRMA --name UCTO.BPL "$fixtures/demo_new.dll" >/dev/null
bez="$work/bez klienta"
mkdir -p "$bez"
copy_program "$work/bin3"
rc=0
"$work/bin3/Dorvex" /r "sqlite:$work/store_bez" demo x FIRMA "$bez/TAVO.INI" "$bez" \
  </dev/null >"$work/out3.txt" 2>&1 || rc=$?
[ "$rc" = 7 ] || fail "client not restarted: exit code $rc, not 7 $(cat "$work/out3.txt")"
cmp -s "$fixtures/demo_new.dll" "$bez/UCTO.BPL" || fail "client not restarted: UCTO.BPL missing"
grep -qF " Nelze vytvorit proces -  Error code 2" "$work/out3.txt" ||
  fail "client not restarted: no message $(cat "$work/out3.txt")"
tail_lines=$(log_messages "$work/bin3/Dorvex.log" | tail -n 6 | grep -v '^$' | grep -v '^-*$')
[ "$tail_lines" = "Program $bez/Tavo.Exe se nepodařilo spustit: soubor nebo složka neexistuje (kód 2)
--------------KONEC  REINSTALACE---------------" ] || fail "client not restarted: $tail_lines"

echo "reinstall_native: OK"
