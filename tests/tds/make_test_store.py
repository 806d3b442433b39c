#!/usr/bin/env python3
"""Creates the module store the Windows database tests read through the TDS
test server: <folder>/TAVO.db with the module table and both marker tables.
Content byte i of a module is (i * 7 + (i >> 10)) & 0xFF.

Beside it, for the database discovery and names beyond ASCII: CESKE.db (an
application database whose module table holds ČÍSLO.BPL and A.EXE),
application databases named O'Brien and "Účetnictví 2024", and databases
without the marker tables whose names carry statements of their own or a
quote.

With DORVEX_LARGE_MODULE_MB set (the opt-in large-module check) a second
module table, REI_VELKE (so the other tests see the usual rows), holds
LARGE.BIN of that many megabytes: megabyte m is the first
megabyte of the pattern above with m added to every byte (mod 256), so a
piece that arrives in the wrong place is seen. SQLite holds at most
1,000,000,000 bytes a value, so 953 is the largest size."""

import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
from store_db import create_store, module_table_sql  # noqa: E402

MODULES = [("A.EXE", "1.0.0.1", "202401021530", 1000, 0),
           ("BIG.BIN", "2.0.0.0", "202402021530", 5 * 1024 * 1024 + 123, 0)]


def pattern(n):
    return bytes(((i * 7 + (i >> 10)) & 0xFF) for i in range(n))


CZECH_MODULES = [("ČÍSLO.BPL", "1.0.0.2", "202403031531", 3000, 0),
                 ("A.EXE", "1.0.0.1", "202401021530", 1000, 0)]
APPLICATION_DATABASES = ["O'Brien", "Účetnictví 2024"]
OTHER_DATABASES = ["a') ; drop table REI_AKTMODULY ; --", "b') ; drop table C0000 ; --",
                   "Q'Bez"]


def make_database(folder, name, modules, markers=True):
    rows = [(soubor, verze, stamp, pattern(size), zip_flag)
            for soubor, verze, stamp, size, zip_flag in modules]
    return create_store(os.path.join(folder, name + ".db"), rows, markers)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    make_database(folder, "CESKE", CZECH_MODULES).close()
    for name in APPLICATION_DATABASES:
        make_database(folder, name, []).close()
    for name in OTHER_DATABASES:
        make_database(folder, name, [], markers=False).close()
    db = make_database(folder, "TAVO", MODULES)
    large_mb = int(os.environ.get("DORVEX_LARGE_MODULE_MB", "0") or 0)
    if large_mb > 0:
        mb = 1 << 20
        base = pattern(mb)
        db.execute(module_table_sql("REI_VELKE"))
        db.execute("INSERT INTO REI_VELKE VALUES (?,?,?,zeroblob(?),0)",
                   ("LARGE.BIN", "9.0.0.0", "202412121200", large_mb * mb))
        rowid = db.execute("SELECT rowid FROM REI_VELKE WHERE SOUBOR='LARGE.BIN'").fetchone()[0]
        db.commit()
        with db.blobopen("REI_VELKE", "ULOHA", rowid) as blob:
            for m in range(large_mb):
                blob.write(base.translate(bytes((x + m) & 0xFF for x in range(256))))
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
