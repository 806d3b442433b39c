"""Database files of a module store as the TDS test server serves them: one
SQLite file a database, holding the module table and, for an application
database, the two marker tables. Shared by the scripts that make the test
servers' stores."""

import os
import sqlite3


def module_table_sql(table, keyed=True):
    """The statement that makes a module table. Without the key on SOUBOR
    the module list comes back in the order the rows were written."""
    key = " PRIMARY KEY" if keyed else ""
    return ("CREATE TABLE %s (SOUBOR TEXT NOT NULL%s COLLATE NOCASE, VERZE TEXT, "
            "DATUMCOMPILACE TEXT, ULOHA BLOB, ZIP INTEGER NOT NULL DEFAULT 0)" % (table, key))


def create_store(path, rows, markers=True, keyed=True):
    """Writes the database file `path` anew with REI_AKTMODULY holding `rows`
    (SOUBOR, VERZE, DATUMCOMPILACE, content bytes, ZIP) and, with `markers`,
    the marker tables; returns the open connection."""
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.execute(module_table_sql("REI_AKTMODULY", keyed))
    if markers:
        db.executescript("CREATE TABLE C0000 (ID INTEGER); CREATE TABLE T20KFH (ID INTEGER);")
    db.executemany("INSERT INTO REI_AKTMODULY VALUES (?,?,?,?,?)", rows)
    db.commit()
    return db
