#!/usr/bin/env python3
"""Creates the module store the Windows database tests read through the TDS
test server: <folder>/TAVO.db with the module table and both marker tables.
Content byte i of a module is (i * 7 + (i >> 10)) & 0xFF."""

import os
import sqlite3
import sys

MODULES = [("A.EXE", "1.0.0.1", "202401021530", 1000, 0),
           ("BIG.BIN", "2.0.0.0", "202402021530", 5 * 1024 * 1024 + 123, 0)]


def pattern(n):
    return bytes(((i * 7 + (i >> 10)) & 0xFF) for i in range(n))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "TAVO.db")
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.executescript(
        "CREATE TABLE REI_AKTMODULY (SOUBOR TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, "
        "VERZE TEXT, DATUMCOMPILACE TEXT, ULOHA BLOB, ZIP INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE C0000 (ID INTEGER); CREATE TABLE T20KFH (ID INTEGER);")
    for soubor, verze, stamp, size, zip_flag in MODULES:
        db.execute("INSERT INTO REI_AKTMODULY VALUES (?,?,?,?,?)",
                   (soubor, verze, stamp, pattern(size), zip_flag))
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
