#!/usr/bin/env bash
# dorvex-store and the integrity of modules: the hash and signature columns,
# keys, signed publishing, plans with a key, and the check of a workstation.
# Once on the embedded store, once on SQL Server (the TDS test server through
# FreeTDS); the database file is read back with sqlite3, hashes with
# sha256sum, signatures with check_signature.py (which shares no code with
# the tool).
# usage: modstore_integrity_test.sh store|tds <dorvex-store>
set -euo pipefail
MODE=$1
STORE_TOOL=$2
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../../.." && pwd)
WORK=$(mktemp -d)
cleanup() {
  for f in "$WORK"/*.pid; do [ -s "$f" ] && kill "$(cat "$f")" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
cd "$WORK"

fail() { echo "FAIL ($MODE): $*" >&2; exit 1; }
expect_eq() { [ "$1" == "$2" ] || fail "$3: expected [$2], got [$1]"; }
status_of() { set +e; "$@" >out.txt 2>err.txt; local rc=$?; set -e; echo $rc; }
expect_out() { grep -Eq -- "$1" out.txt || { cat out.txt err.txt; fail "$2: no line /$1/"; }; }
expect_err() { grep -q -- "$1" err.txt || fail "$2: $(cat err.txt)"; }
sha() { sha256sum "$1" | cut -d' ' -f1; }

if [ "$MODE" = tds ]; then
  mkdir server
  python3 -c 'import sqlite3, sys; sqlite3.connect(sys.argv[1]).close()' server/D.db
  start_server() {
    local name=$1
    shift
    python3 "$ROOT/tests/tds/tds_server.py" --store "$WORK/server" --port-file "$WORK/$name.port" \
      --pid-file "$WORK/$name.pid" "$@" >/dev/null 2>>"$WORK/server-errors.txt" &
    for _ in $(seq 100); do [ -s "$WORK/$name.port" ] && break; sleep 0.1; done
    [ -s "$WORK/$name.port" ] || fail "the TDS test server did not start"
  }
  start_server plain
  start_server failing --fail-on "ADD PUBLIKACE"
  SERVER="127.0.0.1,$(cat plain.port)" FAILING="127.0.0.1,$(cat failing.port)"
  DB=$WORK/server/D.db
  export DORVEX_STORE_PASSWORD=dorvex
  store() { "$STORE_TOOL" --user dorvex "$@"; }
else
  SERVER=store DB=$WORK/store/D.db
  store() { "$STORE_TOOL" "$@"; }
fi
q() { sqlite3 -batch -noheader "$DB" "$1"; }
columns() { q "select group_concat(name, ' ') from pragma_table_info('$1')"; }
# The module table as an older dorvex-store made it.
old_table() {
  q "create table $1 (SOUBOR varchar(255) NOT NULL PRIMARY KEY COLLATE NOCASE,
     VERZE varchar(30), DATUMCOMPILACE varchar(12), ULOHA varbinary(2147483647),
     ZIP bit NOT NULL DEFAULT 0 $2)"
}
field() { q "select $2 from ${3:-REI_AKTMODULY} where SOUBOR='$1'"; }
# check_signature.py on a row as the table holds it, with a public key text.
signature_valid() {
  local row
  row=$(q "select PODPIS, SOUBOR, trim(VERZE), trim(DATUMCOMPILACE), length(ULOHA), OTISK,
           PUBLIKACE from ${3:-REI_AKTMODULY} where SOUBOR='$1'")
  local sig name ver stamp size hash pub
  IFS='|' read -r sig name ver stamp size hash pub <<<"$row"
  python3 "$HERE/check_signature.py" "$2" "$sig" "$name" "$ver" "$stamp" "$size" "$hash" "$pub"
}

# ---- create and upgrade: the integrity columns ----
store create "$SERVER" D >/dev/null
# The embedded store keeps the content last, where no other column is
# stored behind it.
if [ "$MODE" = tds ]; then
  made="SOUBOR VERZE DATUMCOMPILACE ULOHA ZIP OTISK PODPIS PUBLIKACE"
else
  made="SOUBOR VERZE DATUMCOMPILACE ZIP OTISK PODPIS PUBLIKACE ULOHA"
fi
expect_eq "$(columns REI_AKTMODULY)" "$made" "create"
if [ "$MODE" = tds ]; then
  expect_eq "$(q "select group_concat(name||' '||type||' '||\"notnull\", ', ') from pragma_table_info('REI_AKTMODULY') where cid >= 5")" \
    "OTISK varchar(64) 0, PODPIS varchar(128) 0, PUBLIKACE bigint 0" "SQL Server types"
fi
old_table OLD ""
q "insert into OLD (SOUBOR, VERZE, DATUMCOMPILACE, ULOHA, ZIP) values ('A.BPL', '1.0', '', x'0102', 0)"
old_table HALF ", OTISK varchar(64)"
while read -r table said; do
  expect_eq "$(status_of store upgrade "$SERVER" D --table "$table")" 0 "upgrade $table"
  expect_eq "$(cat out.txt)" "$said" "upgrade $table"
  if [ "$table" = REI_AKTMODULY ]; then want=$made; else
    want="SOUBOR VERZE DATUMCOMPILACE ULOHA ZIP OTISK PODPIS PUBLIKACE"
  fi
  expect_eq "$(columns "$table")" "$want" "columns after upgrading $table"
done <<'CASES'
OLD added OTISK, PODPIS, PUBLIKACE to module table OLD in "D"
HALF added PODPIS, PUBLIKACE to module table HALF in "D"
OLD module table OLD in "D" has the integrity columns already; nothing was changed
REI_AKTMODULY module table REI_AKTMODULY in "D" has the integrity columns already; nothing was changed
CASES
expect_eq "$(q "select SOUBOR||' '||hex(ULOHA)||' '||ifnull(OTISK, 'null') from OLD")" \
  "A.BPL 0102 null" "the rows of an upgraded table"
expect_eq "$(status_of store upgrade "$SERVER" D --table NOPE)" 1 "upgrade a missing table"
expect_err 'no module table NOPE' "upgrade a missing table"
if [ "$MODE" = tds ]; then
  # One transaction: the last column failing leaves the first two out too.
  old_table ONCE ""
  expect_eq "$(status_of store upgrade "$FAILING" D --table ONCE)" 1 "a failing upgrade"
  expect_err "Injected failure" "a failing upgrade"
  expect_err "nothing was changed" "a failing upgrade"
  expect_eq "$(columns ONCE)" "SOUBOR VERZE DATUMCOMPILACE ULOHA ZIP" "a failed upgrade adds nothing"
fi

# ---- add: the hash of the content as stored ----
printf 'plain module\n' >PLAIN.BPL
head -c 2600000 /dev/urandom >BIG.BPL
: >EMPTY.BPL
store add "$SERVER" D PLAIN.BPL BIG.BPL EMPTY.BPL >out.txt
for f in PLAIN.BPL BIG.BPL EMPTY.BPL; do
  expect_eq "$(field $f OTISK)" "$(sha $f)" "hash of $f"
  expect_out "^$f  version=  stamp=  size=$(stat -c %s $f)  zip=0  hash=$(sha $f | cut -c1-16)  unsigned\$" \
    "add output"
done
# A packed row: the hash of the archive as stored, not of the file in it.
store add "$SERVER" D --zip --name PACKED.BPL PLAIN.BPL >/dev/null
q "select writefile('$WORK/packed.zip', ULOHA) from REI_AKTMODULY where SOUBOR='PACKED.BPL'" >/dev/null
expect_eq "$(field PACKED.BPL OTISK)" "$(sha packed.zip)" "hash of a packed row"
# A table without the columns takes modules as before, without a hash.
old_table BARE ""
store add "$SERVER" D --table BARE PLAIN.BPL >/dev/null
expect_eq "$(q "select count(*) from BARE")" 1 "add to a table without the columns"
store list "$SERVER" D --table BARE >out.txt
expect_out '^PLAIN\.BPL  version=  stamp=  size=13  zip=0  hash=-  unsigned$' "list of a bare table"

# ---- keygen ----
"$STORE_TOOL" keygen publisher.key >public.txt
"$STORE_TOOL" keygen other.key >other.txt
PUBLIC=$(cat public.txt) OTHER=$(cat other.txt)
grep -Eqx 'dorvex-p256:[0-9a-f]{128}' public.txt || fail "keygen printed: $PUBLIC"
[ "$PUBLIC" != "$OTHER" ] || fail "two key pairs are the same"
expect_eq "$(stat -c %a publisher.key)" 600 "the private key's mode"
before=$(sha publisher.key)
expect_eq "$(status_of "$STORE_TOOL" keygen publisher.key)" 1 "keygen over a key"
expect_err '"publisher.key" exists already; a key file is never overwritten' "keygen over a key"
expect_eq "$(sha publisher.key)" "$before" "the key file after a refused keygen"
[ ! -s out.txt ] || fail "a refused keygen printed a key"
expect_eq "$(status_of "$STORE_TOOL" keygen)" 2 "keygen without a file"
expect_eq "$(status_of "$STORE_TOOL" keygen --table T new.key)" 2 "keygen with an option"

# ---- add --sign: one new publication number a call ----
printf 'ucto 1' >UCTO.BPL
printf 'sklad 1' >SKLAD.BPL
store add "$SERVER" D --sign publisher.key --version ' 2.0.0.0 ' --stamp 202501011200 UCTO.BPL \
  SKLAD.BPL >out.txt
expect_out "^UCTO\\.BPL  version= 2\\.0\\.0\\.0   stamp=202501011200  size=6  zip=0  hash=$(sha UCTO.BPL | cut -c1-16)  signed 1\$" \
  "signed add output"
for m in UCTO.BPL SKLAD.BPL; do
  expect_eq "$(field $m PUBLIKACE)" 1 "first publication of $m"
  signature_valid $m "$PUBLIC" || fail "the signature of $m does not verify with the printed key"
  ! signature_valid $m "$OTHER" || fail "the signature of $m verifies with another key"
done
store list "$SERVER" D --key public.txt >out.txt
expect_out '^UCTO\.BPL  .*  signed 1 \(valid\)$' "list with the key"
expect_out '^PLAIN\.BPL  .*  unsigned$' "list with the key, an unsigned row"
store list "$SERVER" D --key "$OTHER" >out.txt
expect_out '^UCTO\.BPL  .*  signed 1 \(bad\)$' "list with another key"
# The next call signs under the highest number plus one, also when the row
# holding it is the one replaced.
store add "$SERVER" D --sign publisher.key --version 2.0.0.1 UCTO.BPL >/dev/null
expect_eq "$(field UCTO.BPL PUBLIKACE)|$(field SKLAD.BPL PUBLIKACE)" "2|1" "second publication"
store add "$SERVER" D --sign publisher.key --version 2.0.0.2 UCTO.BPL >/dev/null
expect_eq "$(field UCTO.BPL PUBLIKACE)" 3 "a replaced row's own number counts"
signature_valid UCTO.BPL "$PUBLIC" || fail "the signature of the re-signed row"
# A row changed past the tool no longer verifies.
q "update REI_AKTMODULY set VERZE='2.0.0.9' where SOUBOR='UCTO.BPL'"
! signature_valid UCTO.BPL "$PUBLIC" || fail "check_signature.py misses a changed version"
store list "$SERVER" D --key public.txt >out.txt
expect_out '^UCTO\.BPL  version=2\.0\.0\.9 .*  signed 3 \(bad\)$' "list of a changed row"
# Added again without a key: the new content's hash, and no signature left.
printf 'sklad 2' >SKLAD.BPL
store add "$SERVER" D --name sklad.bpl SKLAD.BPL >/dev/null
expect_eq "$(q "select count(*)||' '||OTISK||' '||ifnull(PODPIS, 'null')||' '||ifnull(PUBLIKACE, 'null') from REI_AKTMODULY where SOUBOR='SKLAD.BPL'")" \
  "1 $(sha SKLAD.BPL) null null" "an unsigned add clears the signature"
# Signing wants the columns, and a key file.
expect_eq "$(status_of store add "$SERVER" D --table BARE --sign publisher.key SKLAD.BPL)" 1 \
  "signing into a table without the columns"
expect_err 'module table BARE has no columns for signatures (OTISK, PODPIS, PUBLIKACE): add them with "dorvex-store upgrade"' \
  "signing into a table without the columns"
expect_eq "$(q "select count(*) from BARE where SOUBOR='SKLAD.BPL'")" 0 "nothing signed into BARE"
expect_eq "$(status_of store add "$SERVER" D --sign public.txt SKLAD.BPL)" 1 "a public key to sign with"
expect_err '"public.txt" holds no private key' "a public key to sign with"
expect_eq "$(status_of store add "$SERVER" D --sign nowhere.key SKLAD.BPL)" 1 "no key file"
expect_err 'no private key file "nowhere.key"' "no key file"
expect_eq "$(status_of store list "$SERVER" D --key 'dorvex-p256:00')" 1 "a broken public key"
expect_eq "$(status_of store remove "$SERVER" D --key public.txt UCTO.BPL)" 2 "--key with remove"

# ---- plan with a key: what a workstation that pinned it refuses ----
store create "$SERVER" D --table PLAN >/dev/null
plan_add() { store add "$SERVER" D --table PLAN "$@" >/dev/null; }
for m in KEEP NEW UNSIGNED OLDPUB SAMEPUB BAD MALFORMED; do printf '%s' $m >$m.BPL; done
plan_add --sign publisher.key --version "" --stamp "" KEEP.BPL NEW.BPL
plan_add --sign publisher.key --version 9.9.9.9 OLDPUB.BPL SAMEPUB.BPL BAD.BPL MALFORMED.BPL
plan_add UNSIGNED.BPL
q "update PLAN set VERZE='9.9.9.8' where SOUBOR='BAD.BPL'"
q "update PLAN set PODPIS='abc' where SOUBOR='MALFORMED.BPL'"
mkdir client
cp KEEP.BPL OLDPUB.BPL SAMEPUB.BPL BAD.BPL MALFORMED.BPL client/
# The workstation accepted publication 5 of OLDPUB.BPL, and this one of
# SAMEPUB.BPL: an equal number passes, only a lower one is refused.
printf 'OLDPUB.BPL\t5\nSAMEPUB.BPL\t2\n' >client/reinstalaceKlient.publikace
expect_eq "$(status_of store --table PLAN plan "$SERVER" D client --key public.txt)" 1 "plan with a key"
while IFS= read -r line; do expect_out "$line" "plan with a key"; done <<'LINES'
^kept +KEEP\.BPL +the server gives no version or stamp to compare$
^new +NEW\.BPL +not on the workstation, 3 bytes to download$
^refused +UNSIGNED\.BPL +not signed \(instead of new\)$
^refused +OLDPUB\.BPL +publication 2 is older than the 5 this workstation accepted \(instead of replaced\)$
^replaced +SAMEPUB\.BPL +version \(none\) here, "9\.9\.9\.9" on the server$
^refused +BAD\.BPL +its signature does not verify with the key \(instead of replaced\)$
^refused +MALFORMED\.BPL +its signature is malformed \(instead of replaced\)$
^6 of 7 rows would change \(1 replaced, 1 new, 4 refused by the key; 10 bytes to download\); 1 kept, 0 opted out, 0 passed over, 0 refused$
^the key refuses 4 rows the update would fetch: publish them again with "dorvex-store add --sign"$
LINES
status_of store --table PLAN plan "$SERVER" D client --key "$OTHER" >/dev/null
expect_out '^refused +NEW\.BPL +its signature does not verify with the key \(instead of new\)$' \
  "plan with another key"
# Without a key nothing is refused for its signature.
expect_eq "$(status_of store --table PLAN plan "$SERVER" D client)" 1 "plan without a key"
expect_out '^6 of 7 rows would change \(4 replaced, 2 new; [0-9]+ bytes to download\)' \
  "plan without a key"
# Once every row the update fetches is signed and installed: nothing to do.
store remove "$SERVER" D --table PLAN UNSIGNED.BPL OLDPUB.BPL BAD.BPL MALFORMED.BPL >/dev/null
plan_add --sign publisher.key --version "" --stamp "" SAMEPUB.BPL
cp NEW.BPL client/
expect_eq "$(status_of store --table PLAN plan "$SERVER" D client --key public.txt)" 0 \
  "plan with a key, up to date"
expect_eq "$(status_of store --table PLAN plan "$SERVER" D client --key nowhere.txt)" 3 \
  "plan with a missing key file"

# ---- verify: the workstation's files against what is published ----
store create "$SERVER" D --table VER >/dev/null
mkdir -p tree/sub pc
printf 'top' >tree/TOP.BPL
printf 'deeper' >tree/sub/data.txt
printf 'a' >pc/A.BPL
printf 'opted' >pc/OPT.BPL
printf 'notes' >pc/NOTES.TXT
store add "$SERVER" D --table VER pc/A.BPL pc/OPT.BPL pc/NOTES.TXT >/dev/null
store add "$SERVER" D --table VER --zip-dir tree --name TOP.BPL >/dev/null
mkdir ws
cp pc/A.BPL ws/
cp -r tree/. ws/
printf 'mine' >ws/OPT.BPL
printf '[UPGRADE]\nopt.bpl=0\n' >ws/TAVO.INI
expect_eq "$(status_of store --table VER verify "$SERVER" D ws ws/TAVO.INI)" 0 "verify, all the same"
while IFS= read -r line; do expect_out "$line" "verify, all the same"; done <<LINES
^same +A\\.BPL +$(sha pc/A.BPL | cut -c1-16)\$
^same +TOP\\.BPL +$(sha tree/TOP.BPL | cut -c1-16) \\(packed in TOP\\.BPL\\)\$
^same +sub/data\\.txt +$(sha tree/sub/data.txt | cut -c1-16) \\(packed in TOP\\.BPL\\)\$
^skipped +OPT\\.BPL +the settings file keeps the workstation's own \\(UPGRADE OPT\\.BPL=0\\)\$
^skipped +NOTES\\.TXT +not of a file class the update handles\$
^3 files checked: 3 same, 0 differ, 0 missing; 2 rows skipped\$
^the workstation holds exactly what is published\$
LINES
# A changed file, a missing one, one missing from a packed module.
printf 'A' >ws/A.BPL
rm ws/sub/data.txt
expect_eq "$(status_of store --table VER verify "$SERVER" D ws ws/TAVO.INI)" 1 "verify, changes"
expect_out "^differs +A\\.BPL +here $(sha ws/A.BPL), published $(sha pc/A.BPL)\$" "a changed file"
expect_out '^missing +sub/data\.txt +not on the workstation \(packed in TOP\.BPL\)$' "a missing entry"
expect_out '^3 files checked: 1 same, 1 differs, 1 missing; 2 rows skipped$' "verify summary"
rm ws/A.BPL
status_of store --table VER verify "$SERVER" D ws ws/TAVO.INI >/dev/null
expect_out '^missing +A\.BPL +not on the workstation$' "a missing file"
# Without a settings file nothing is opted out.
cp pc/A.BPL ws/
cp tree/sub/data.txt ws/sub/
expect_eq "$(status_of store --table VER verify "$SERVER" D ws)" 1 "verify, no settings file"
expect_out "^differs +OPT\\.BPL +here $(sha ws/OPT.BPL), published $(sha pc/OPT.BPL)\$" \
  "an opt-out needs the settings file"
# A table without OTISK: the content itself is read from the server and hashed.
old_table VBARE ""
store add "$SERVER" D --table VBARE pc/A.BPL >/dev/null
expect_eq "$(status_of store --table VBARE verify "$SERVER" D ws)" 0 "verify without hashes"
printf 'B' >ws/A.BPL
expect_eq "$(status_of store --table VBARE verify "$SERVER" D ws)" 1 "verify without hashes"
expect_out "^differs +A\\.BPL +here $(sha ws/A.BPL), published $(sha pc/A.BPL)\$" \
  "verify without hashes"
if [ "$MODE" = tds ]; then
  # Past the size where the driver would hold a whole value, the content
  # comes in pieces.
  head -c 17000000 /dev/urandom >HUGE.BPL
  store add "$SERVER" D --table VBARE HUGE.BPL >/dev/null
  cp HUGE.BPL ws/
  expect_eq "$(status_of store --table VBARE verify "$SERVER" D ws)" 1 "a large module"
  expect_out "^same +HUGE\\.BPL +$(sha HUGE.BPL | cut -c1-16)\$" "a large module"
fi
# Failures and the command line.
expect_eq "$(status_of store verify "$SERVER" D nowhere)" 3 "verify, no client folder"
expect_err 'no client folder "nowhere"' "verify, no client folder"
expect_eq "$(status_of store --table NOPE verify "$SERVER" D ws)" 3 "verify, no table"
expect_eq "$(status_of store verify "$SERVER" D)" 2 "verify without a client folder"
expect_eq "$(status_of store verify "$SERVER" D ws ws/TAVO.INI extra)" 2 "verify, too many"
echo "modstore integrity ($MODE): all checks passed"
