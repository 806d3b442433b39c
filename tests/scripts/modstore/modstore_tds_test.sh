#!/usr/bin/env bash
# dorvex-store against SQL Server: the TDS test server reached through
# unixODBC and FreeTDS, the server's database file read back with sqlite3.
# usage: modstore_tds_test.sh <dorvex-store> <fixture folder> [grow shim]
set -euo pipefail
STORE_TOOL=$1
FIXTURES=$2
GROW_SHIM=${3:-}
# shellcheck source=../lib.sh source-path=SCRIPTDIR
. "$(dirname "$0")/../lib.sh"
WORK=$(mktemp -d)
cleanup() {
  stop_tds_servers "$WORK/plain" "$WORK/denying" "$WORK/failing"
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

q() { sqlite3 -batch -noheader "$WORK/server/FIRMA.db" "$1"; }
expect_err() { grep -q -- "$1" err.txt || fail "$2: $(cat err.txt)"; }

# Three TDS test servers over one folder: one as it is, and two with fault
# flags.
empty_database "$WORK/server/FIRMA.db"
start_tds_server "$WORK/plain" "$WORK/server"
start_tds_server "$WORK/denying" "$WORK/server" --deny-writes
start_tds_server "$WORK/failing" "$WORK/server" --fail-on SECOND.BPL
SERVER=$(tds_address "$WORK/plain") DENYING=$(tds_address "$WORK/denying")
FAILING=$(tds_address "$WORK/failing")
export DORVEX_STORE_PASSWORD=dorvex
store() { "$STORE_TOOL" --user dorvex "$@"; }

# create: the module table with its columns and types (the integrity
# columns included), nothing else.
store create "$SERVER" FIRMA | grep -q '^created module table REI_AKTMODULY' || fail "create"
expect_eq "$(q "select group_concat(name) from sqlite_master where type='table'")" \
  "REI_AKTMODULY" "tables"
expect_eq "$(q "select group_concat(name||' '||type||' '||\"notnull\"||' '||pk, ', ') from pragma_table_info('REI_AKTMODULY')")" \
  "SOUBOR varchar(255) 1 1, VERZE varchar(30) 0 0, DATUMCOMPILACE varchar(12) 0 0, ULOHA varbinary(2147483647) 0 0, ZIP bit 1 0, OTISK varchar(64) 0 0, PODPIS varchar(128) 0 0, PUBLIKACE bigint 0 0" \
  "columns (the test server writes max as 2147483647)"
store create "$SERVER" FIRMA | grep -q '^kept the existing module table' || fail "create again"

# add: identity read from the module; content in chunks, byte for byte.
head -c 2600000 /dev/urandom >BIG.BPL
: >EMPTY.BPL
out=$(store add "$SERVER" FIRMA --name UCTO.BPL --require-identity "$FIXTURES/demo_new.dll")
case "$out" in "UCTO.BPL  version=4.2.0.3  stamp=202612011030  size="*"  zip=0  hash=$(sha256sum "$FIXTURES/demo_new.dll" | cut -c1-16)  unsigned") ;;
  *) fail "add output: $out" ;; esac
store add "$SERVER" FIRMA BIG.BPL EMPTY.BPL >/dev/null
printf 'ahoj\nčeština\n' >CS.DIC
store add "$SERVER" FIRMA --zip CS.DIC >/dev/null
q "select writefile('$WORK/big.out', ULOHA) from REI_AKTMODULY where SOUBOR='BIG.BPL'" >/dev/null
cmp BIG.BPL big.out || fail "big content"
q "select writefile('$WORK/ucto.out', ULOHA) from REI_AKTMODULY where SOUBOR='UCTO.BPL'" >/dev/null
cmp "$FIXTURES/demo_new.dll" ucto.out || fail "module content"
expect_eq "$(q "select typeof(ULOHA)||' '||length(ULOHA) from REI_AKTMODULY where SOUBOR='EMPTY.BPL'")" \
  "blob 0" "an empty module is empty, not NULL"
q "select writefile('$WORK/cs.zip', ULOHA) from REI_AKTMODULY where SOUBOR='CS.DIC'" >/dev/null
expect_eq "$(q "select ZIP from REI_AKTMODULY where SOUBOR='CS.DIC'")" "1" "zip flag"
python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; assert z.read("CS.DIC") == "ahoj\nčeština\n".encode()' cs.zip

# Names and versions beyond ASCII arrive whole (the server's code page
# lacks Č), and go again by the same name.
printf 'modul' >"ČÍSLO.BPL"
store add "$SERVER" FIRMA --version "1.0 č" "ČÍSLO.BPL" >/dev/null
expect_eq "$(q "select SOUBOR||'|'||VERZE from REI_AKTMODULY where SOUBOR like '%SLO.BPL'")" \
  "ČÍSLO.BPL|1.0 č" "a name beyond ASCII"
store list "$SERVER" FIRMA |
  grep -q "^ČÍSLO.BPL  version=1.0 č  stamp=  size=5  zip=0  hash=$(sha256sum ČÍSLO.BPL | cut -c1-16)  unsigned\$" ||
  fail "list: a name beyond ASCII"
store remove "$SERVER" FIRMA "ČÍSLO.BPL" >/dev/null
expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR like '%SLO.BPL'")" "0" \
  "removed by a name beyond ASCII"

# Replacing, in another letter case, keeps one row.
store add "$SERVER" FIRMA --version 9.9.9.9 --stamp "" --name ucto.bpl "$FIXTURES/demo_new.dll" >/dev/null
expect_eq "$(q "select count(*)||' '||max(VERZE)||' ['||max(DATUMCOMPILACE)||']' from REI_AKTMODULY where SOUBOR='UCTO.BPL'")" \
  "1 9.9.9.9 []" "replaced"

list=$(store list "$SERVER" FIRMA)
expect_eq "$(echo "$list" | cut -d' ' -f1 | tr '\n' ' ')" "BIG.BPL CS.DIC EMPTY.BPL ucto.bpl " "list"
echo "$list" | grep -q "^BIG.BPL  version=  stamp=  size=2600000  zip=0  hash=$(sha256sum BIG.BPL | cut -c1-16)  unsigned\$" ||
  fail "list: $list"

# One transaction per call: a failure at the second module leaves the first
# one out as well, and a file that is not a module fails the call early.
expect_eq "$(status_of store add "$FAILING" FIRMA --name FIRST.BPL BIG.BPL)" "0" "add through the failing server"
cp BIG.BPL SECOND.BPL
cp EMPTY.BPL THIRD.BPL
expect_eq "$(status_of store add "$FAILING" FIRMA THIRD.BPL SECOND.BPL)" "1" "a failure in the middle"
expect_err "Injected failure" "the server's words"
expect_err "nothing was changed" "rolled back"
expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR in ('THIRD.BPL','SECOND.BPL')")" "0" \
  "nothing of the failed call"
expect_eq "$(status_of store add "$SERVER" FIRMA --require-identity "$FIXTURES/demo_new.dll" BIG.BPL)" \
  "1" "not a module"
expect_err '"BIG.BPL" is not a module: it has no compile stamp' "not a module"
expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR='demo_new.dll'")" "0" "nothing added"

# A file that grows while it is read (the shim makes it longer at every
# opening): refused, and nothing changed.
if [ -n "$GROW_SHIM" ]; then
  printf 'start' >GROWING.grow
  expect_eq "$(status_of env LD_PRELOAD="$GROW_SHIM" \
    ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0:detect_leaks=0" \
    "$STORE_TOOL" --user dorvex add "$SERVER" FIRMA GROWING.grow)" "1" "a growing file"
  expect_err '"GROWING.grow" changed while read; nothing was changed' "a growing file"
  expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR='GROWING.grow'")" "0" \
    "nothing of a growing file"
fi

# A login without rights: the server's words, and nothing changed.
expect_eq "$(status_of store add "$DENYING" FIRMA THIRD.BPL)" "1" "add without rights"
expect_err "the login lacks the rights for this: The DELETE permission was denied on the object 'REI_AKTMODULY', database 'FIRMA', schema 'dbo'. (server error 229); nothing was changed" "add without rights"
expect_eq "$(status_of store create "$DENYING" FIRMA --table REI_JINE)" "1" "create without rights"
expect_err "CREATE TABLE permission denied in database 'FIRMA'. (server error 262)" "create without rights"
expect_eq "$(status_of store remove "$DENYING" FIRMA BIG.BPL)" "1" "remove without rights"
expect_err "(server error 229)" "remove without rights"
store list "$DENYING" FIRMA | grep -q '^BIG.BPL ' || fail "reading needs no write rights"

# A missing table, a wrong login, a wrong database.
expect_eq "$(status_of store list "$SERVER" FIRMA --table NOPE)" "1" "missing table"
expect_err 'no module table NOPE in database "FIRMA" (make it with "dorvex-store create")' "missing table"
expect_eq "$(status_of store add "$SERVER" FIRMA --table NOPE EMPTY.BPL)" "1" "add to a missing table"
expect_err 'no module table NOPE' "add to a missing table"
expect_eq "$(status_of "$STORE_TOOL" --user dorvex --password wrong list "$SERVER" FIRMA)" "1" "login"
expect_err "cannot connect to \"$SERVER\", database \"FIRMA\": Login failed for user 'dorvex'." "login"
expect_eq "$(status_of store list "$SERVER" NOPE)" "1" "database"
expect_eq "$(env -u DORVEX_STORE_PASSWORD "$STORE_TOOL" --user dorvex list "$SERVER" FIRMA 2>&1 >/dev/null | head -1)" \
  "dorvex-store: --user needs --password or the DORVEX_STORE_PASSWORD variable" "no password"

# remove: one transaction.
expect_eq "$(status_of store remove "$SERVER" FIRMA EMPTY.BPL NOPE.BPL)" "1" "remove a missing name"
expect_err 'no module "NOPE.BPL" in table REI_AKTMODULY; nothing was removed' "remove a missing name"
expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR='EMPTY.BPL'")" "1" "nothing removed"
store remove "$SERVER" FIRMA empty.bpl FIRST.BPL >/dev/null
expect_eq "$(q "select count(*) from REI_AKTMODULY where SOUBOR in ('EMPTY.BPL','FIRST.BPL')")" "0" "removed"

# plan: the update pass's own statement and decision, nothing written.
mkdir client
cp "$FIXTURES/demo_old.dll" client/ucto.bpl
before=$(md5sum server/FIRMA.db)
expect_eq "$(status_of store plan "$SERVER" FIRMA client)" "1" "plan"
grep -Eq '^replaced +ucto\.bpl +version "4\.1\.0\.7" here, "9\.9\.9\.9" on the server$' out.txt ||
  fail "plan: $(cat out.txt)"
grep -Eq '^new +BIG\.BPL +not on the workstation, 2600000 bytes to download$' out.txt ||
  fail "plan: $(cat out.txt)"
expect_eq "$(md5sum server/FIRMA.db)" "$before" "the plan wrote to the server"
[ ! -e client/reinstalaceKlient ] || fail "the plan made a staging folder"
expect_eq "$(status_of store plan "$SERVER" FIRMA client --table NOPE)" "3" "plan, missing table"
expect_eq "$(status_of store plan "$DENYING" FIRMA client)" "1" "plan needs no write rights"
echo "modstore (SQL Server): all checks passed"
