#!/usr/bin/env bash
# usage: modstore_test.sh <dorvex-store> <fixture folder> [grow shim]
set -euo pipefail
STORE_TOOL=$1
FIXTURES=${2:-}
GROW_SHIM=${3:-}
# shellcheck source=../lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../lib.sh"
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

q() { sqlite3 -batch -noheader "$WORK/store/D.db" "$1"; }

"$STORE_TOOL" create store D >/dev/null
expect_eq "$(q "select name from sqlite_master where type='table' order by name")" \
  "$(printf 'C0000\nREI_AKTMODULY\nT20KFH')" "tables"
# Creating again keeps what is there.
"$STORE_TOOL" create store D >/dev/null

# A plain module with the identity given on the command line.
printf 'plain module bytes\n' > PLAIN.DLL
out=$("$STORE_TOOL" add store D --version 1.2.3.4 --stamp 202401021530 PLAIN.DLL)
case "$out" in *"PLAIN.DLL"*"1.2.3.4"*"202401021530"*"size=19"*"zip=0"*) ;; *) fail "add output: $out";; esac
expect_eq "$(q "select VERZE||'|'||DATUMCOMPILACE||'|'||ZIP from REI_AKTMODULY where SOUBOR='PLAIN.DLL'")" \
  "1.2.3.4|202401021530|0" "plain row"
q "select writefile('$WORK/plain.out', ULOHA) from REI_AKTMODULY where SOUBOR='PLAIN.DLL'" >/dev/null
cmp PLAIN.DLL plain.out || fail "plain content"

# A large module is streamed in, byte for byte.
head -c 3000000 /dev/urandom > BIG.BPL
"$STORE_TOOL" add store D BIG.BPL >/dev/null
q "select writefile('$WORK/big.out', ULOHA) from REI_AKTMODULY where SOUBOR='BIG.BPL'" >/dev/null
cmp BIG.BPL big.out || fail "big content"
expect_eq "$(q "select VERZE||'|'||DATUMCOMPILACE from REI_AKTMODULY where SOUBOR='BIG.BPL'")" "|" \
  "no identity in a non-module"

# The identity is read from a real module.
if [ -f "$FIXTURES/stamp_slot5.dll" ]; then
  "$STORE_TOOL" add store D --name MODUL.DLL "$FIXTURES/stamp_slot5.dll" >/dev/null
  expect_eq "$(q "select VERZE||'|'||DATUMCOMPILACE from REI_AKTMODULY where SOUBOR='MODUL.DLL'")" \
    "1.2.3.4|202301021346" "identity read from the module"
fi

# Packed: one file under its module name, and a folder tree.
"$STORE_TOOL" add store D --zip --version 2.0.0.0 PLAIN.DLL --name packed.dll >/dev/null
mkdir -p tree/sub/deeper
printf 'one' > tree/TOP.DLL
printf 'two' > tree/sub/deeper/dva.txt
printf 'tři' > "tree/sub/příliš.txt"
"$STORE_TOOL" add store D --zip-dir tree --name TOP.DLL >/dev/null
for row in packed.dll TOP.DLL; do
  q "select writefile('$WORK/$row.zip', ULOHA) from REI_AKTMODULY where SOUBOR='$row'" >/dev/null
done
expect_eq "$(q "select ZIP from REI_AKTMODULY where SOUBOR='TOP.DLL'")" "1" "zip flag"
python3 - "$WORK" <<'PY'
import sys, zipfile
w = sys.argv[1]
z = zipfile.ZipFile(w + "/packed.dll.zip")
assert z.testzip() is None
assert z.namelist() == ["packed.dll"], z.namelist()
assert z.read("packed.dll") == open(w + "/PLAIN.DLL", "rb").read()
t = zipfile.ZipFile(w + "/TOP.DLL.zip")
assert t.testzip() is None
names = sorted(t.namelist())
assert names == ["TOP.DLL", "sub/", "sub/deeper/", "sub/deeper/dva.txt", "sub/příliš.txt"], names
assert t.read("sub/příliš.txt") == "tři".encode()
PY

# Same name in another case replaces the row.
"$STORE_TOOL" add store D --version 9.9.9.9 --name plain.dll PLAIN.DLL >/dev/null
expect_eq "$(q "select count(*)||'|'||max(VERZE) from REI_AKTMODULY where SOUBOR='PLAIN.DLL'")" \
  "1|9.9.9.9" "replace ignores case"

list=$("$STORE_TOOL" list store D)
expect_eq "$(echo "$list" | wc -l | tr -d ' ')" "$(q "select count(*) from REI_AKTMODULY")" "list rows"
echo "$list" | grep -q "^TOP.DLL .*zip=1" || fail "list: $list"

# Another module table.
"$STORE_TOOL" create store D --table REI_JINE >/dev/null
"$STORE_TOOL" add store D --table REI_JINE PLAIN.DLL >/dev/null
expect_eq "$(q "select count(*) from REI_JINE")" "1" "other table"

# Bad input: non-zero exit and a message.
expect_eq "$(status_of "$STORE_TOOL" add store NOPE PLAIN.DLL)" "1" "missing database"
expect_eq "$(status_of "$STORE_TOOL" add store D missing.dll)" "1" "missing file"
expect_eq "$(status_of "$STORE_TOOL" add store D --table 'X;drop' PLAIN.DLL)" "1" "bad table name"
expect_eq "$(status_of "$STORE_TOOL" add store D --table MISSING PLAIN.DLL)" "1" "missing table"
expect_eq "$(status_of "$STORE_TOOL" add store D --bogus PLAIN.DLL)" "2" "unknown option"
expect_eq "$(status_of "$STORE_TOOL" add store D --name X A B)" "2" "name with two files"
expect_eq "$(status_of "$STORE_TOOL" list store)" "2" "too few arguments"
grep -q "dorvex-store:" err.txt || fail "error message"
# Past the embedded store's length limit: an error that names the limit (a
# sparse file, refused before a byte of it is read).
truncate -s 1000000001 HUGE.BPL
expect_eq "$(status_of "$STORE_TOOL" add store D HUGE.BPL)" "1" "module past the limit"
grep -q 'has 1000000001 bytes; the embedded store holds at most 1000000000 bytes a module' err.txt ||
  fail "limit: $(cat err.txt)"
rm -f HUGE.BPL
# A file that grows while it is read (the shim makes it longer at every
# opening): refused with the reason, and nothing stored.
if [ -n "$GROW_SHIM" ]; then
  printf 'start' >GROWING.grow
  expect_eq "$(status_of env LD_PRELOAD="$GROW_SHIM" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0:detect_leaks=0" \
    "$STORE_TOOL" add store D GROWING.grow)" "1" "a growing file"
  grep -Eq '^dorvex-store: "GROWING.grow" changed while read: it grew past the [0-9]+ bytes it had$' \
    err.txt || fail "growing file: $(cat err.txt)"
  expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR='GROWING.grow'")" "0" \
    "nothing of a growing file"
fi

# Removing: one transaction, so a name that is not there removes nothing.
"$STORE_TOOL" remove store D BIG.BPL >/dev/null
expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR='BIG.BPL'")" "0" "removed"
expect_eq "$(status_of "$STORE_TOOL" remove store D plain.dll NOPE.DLL)" "1" "remove a missing name"
grep -q 'no module "NOPE.DLL"' err.txt || fail "remove: $(cat err.txt)"
expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR='PLAIN.DLL'")" "1" "nothing removed"

# The store named as the program names it, and a folder that is not there
# (perhaps a SQL Server given without a login).
"$STORE_TOOL" list sqlite:store D | grep -q '^TOP.DLL ' || fail "sqlite: form"
expect_eq "$(status_of "$STORE_TOOL" list nowhere D)" "1" "no store folder"
grep -q -- '--user or --integrated' err.txt || fail "no hint for SQL Server: $(cat err.txt)"
expect_eq "$(status_of "$STORE_TOOL" --user sa --integrated list host D)" "2" "two logins"

if [ -f "$FIXTURES/demo_new.dll" ]; then
  NEW=$FIXTURES/demo_new.dll OLD=$FIXTURES/demo_old.dll
  "$STORE_TOOL" create store P >/dev/null
  # All files or none: the second one is not a module.
  expect_eq "$(status_of "$STORE_TOOL" add store P --require-identity "$NEW" BIG.BPL)" "1" \
    "a file without identity"
  grep -q '"BIG.BPL" is not a module: it has no compile stamp' err.txt || fail "$(cat err.txt)"
  expect_eq "$(status_of "$STORE_TOOL" add store P --require-identity "$FIXTURES/no_version.dll")" \
    "1" "a file without version"
  grep -q 'is not a module: it has no version resource' err.txt || fail "$(cat err.txt)"
  expect_eq "$(sqlite3 store/P.db "select count(*) from REI_AKTMODULY")" "0" "nothing added"
  expect_eq "$(status_of "$STORE_TOOL" add store P --stamp 2024 PLAIN.DLL)" "1" "a short stamp"
  expect_eq "$(status_of "$STORE_TOOL" add store P --name 'A/B.BPL' PLAIN.DLL)" "1" "a bad name"

  for m in UCTO.BPL SKLAD.BPL KEEP.BPL SAME.BPL; do
    "$STORE_TOOL" add store P --require-identity --name $m "$NEW" >/dev/null
  done
  "$STORE_TOOL" add store P --name NOTES.TXT PLAIN.DLL >/dev/null
  # A name every workstation refuses, written past the tool.
  sqlite3 store/P.db "insert into REI_AKTMODULY (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP)
    values ('..\EVIL.BPL', '', '', x'00', 0)"

  mkdir client
  cp "$OLD" client/UCTO.BPL
  cp "$OLD" client/KEEP.BPL
  # The server's name finds the workstation's file in another letter case.
  cp "$NEW" client/same.bpl
  printf '[UPGRADE]\nKeep.bpl=0\n' >client/TAVO.INI
  before=$(cd client && ls -lR --time-style=full-iso . && md5sum ./* && md5sum ../store/P.db)
  set +e
  "$STORE_TOOL" plan store P client client/TAVO.INI >plan.txt 2>err.txt
  rc=$?
  set -e
  expect_eq "$rc" "1" "plan with changes"
  while IFS= read -r line; do
    grep -Eq "$line" plan.txt || { cat plan.txt; fail "plan lacks: $line"; }
  done <<'LINES'
^replaced +UCTO\.BPL +version "4\.1\.0\.7" here, "4\.2\.0\.3" on the server; stamp "[0-9]{12}" here, "202612011030" on the server$
^new +SKLAD\.BPL +not on the workstation, [0-9]+ bytes to download$
^opted out +KEEP\.BPL +the settings file keeps
^kept +SAME\.BPL +version and stamp as on the server$
^passed over +NOTES\.TXT +not of a file class the update handles$
^refused +\.\.\\EVIL\.BPL +name refused: jméno obsahuje oddělovač složek$
^2 of 6 rows would change \(1 replaced, 1 new; [0-9]+ bytes to download\); 1 kept, 1 opted out, 1 passed over, 1 refused$
^the update refuses 1 row name on every workstation
^settings file: client/TAVO.INI \(opts out 1 module\)$
LINES
  # A plan changes nothing: no staging folder, no file, no row.
  after=$(cd client && ls -lR --time-style=full-iso . && md5sum ./* && md5sum ../store/P.db)
  [ "$before" == "$after" ] || fail "the plan changed something"

  # Without the settings file nothing is opted out; a missing one reads as none.
  set +e
  "$STORE_TOOL" plan sqlite:store P client >plan.txt 2>err.txt
  "$STORE_TOOL" plan store P client client/NONE.INI >plan2.txt 2>err.txt
  set -e
  grep -Eq '^replaced +KEEP\.BPL ' plan.txt || fail "no settings file: $(cat plan.txt)"
  grep -q '^settings file: none given, so nothing is opted out$' plan.txt || fail "$(cat plan.txt)"
  grep -q 'NONE.INI does not exist, so nothing is opted out$' plan2.txt || fail "$(cat plan2.txt)"

  # Up to date, a refused row notwithstanding: exit 0.
  cp "$NEW" client/UCTO.BPL
  cp "$NEW" client/SKLAD.BPL
  expect_eq "$(status_of "$STORE_TOOL" plan store P client client/TAVO.INI)" "0" "plan, up to date"
  # Failures have their own exit code, since 1 means "something would change".
  expect_eq "$(status_of "$STORE_TOOL" plan store P client/nowhere)" "3" "plan, no client folder"
  expect_eq "$(status_of "$STORE_TOOL" plan store P client --table NOPE)" "3" "plan, no table"
  grep -q 'no module table NOPE in database "P"' err.txt || fail "plan: $(cat err.txt)"
  expect_eq "$(status_of "$STORE_TOOL" plan store NOPE client)" "3" "plan, no database"
  expect_eq "$(status_of "$STORE_TOOL" plan store P)" "2" "plan, no client folder given"
fi
echo "modstore: all checks passed"
