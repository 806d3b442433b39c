#!/usr/bin/env bash
# usage: modstore_test.sh <dorvex-store> <fixture folder>
set -euo pipefail
STORE_TOOL=$1
FIXTURES=${2:-}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"

fail() { echo "FAIL: $*" >&2; exit 1; }
q() { sqlite3 -batch -noheader "$WORK/store/D.db" "$1"; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
# Exit code of a command that must fail.
status_of() { set +e; "$@" >/dev/null 2>err.txt; local rc=$?; set -e; echo $rc; }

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
echo "modstore: all checks passed"
