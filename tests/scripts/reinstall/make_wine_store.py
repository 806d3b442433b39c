#!/usr/bin/env python3
"""Creates <folder>/KLIENT.db, the database the Windows reinstallation test
reads through the TDS test server, <folder>/NEPRATELE.db, a module
table with hostile names beside good rows, for the Windows fault test, and
<folder>/BEZ_ZNACEK.db, a module table without the marker tables, which the
installation dialog's database discovery must not list, and
<folder>/NESPUSTITELNY.db, whose client program is no program, so that
installing it or reinstalling from it ends with a client that cannot be
started:

    make_wine_store.py FOLDER CLIENT_EXE FIXTURES

The module table REI_AKTMODULY holds, in this row order: the client program
(with a stamp it never carries itself, so it is always replaced), a new build
of UCTO.BPL, a packed dictionary CS.DIC, the settings template and a library
the update pass passes over."""

import io
import os
import sys
import zipfile

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tds"))
from store_db import create_store  # noqa: E402

# The stamp and version built into demo_new.dll (tests/fixtures).
DEMO_NEW_STAMP = "202612011030"
DEMO_NEW_VERSION = "4.2.0.3"
CLIENT_STAMP = "209901010000"
DICTIONARY_TEXT = "ahoj\nnazdar\nčeština\n"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def packed(name, data):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name, data)
    return buf.getvalue()


def main():
    folder, client_exe, fixtures = sys.argv[1:4]
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "KLIENT.db")
    if os.path.exists(path):
        os.remove(path)
    # The server also serves the other tests' databases: without the client
    # only the reinstallation test fails (it reports what is missing).
    if not os.path.isfile(client_exe):
        print("make_wine_store: %s not built, no KLIENT database" % client_exe)
        return
    rows = [
        ("TAVO.EXE", None, CLIENT_STAMP, read(client_exe), 0),
        ("UCTO.BPL", DEMO_NEW_VERSION, DEMO_NEW_STAMP,
         read(os.path.join(fixtures, "demo_new.dll")), 0),
        ("CS.DIC", None, None, packed("CS.DIC", DICTIONARY_TEXT.encode("utf-8")), 1),
        ("TAVO.INI", None, None, b"[SQL]\r\nServer=\r\n", 0),
        ("other.dll", "1.0.0.0", "202001010000", bytes(range(256)) * 16, 0),
    ]
    write_store(path, rows)

    # Names that would leave the client folder, name a device or a stream,
    # or map onto another file, between rows that must still update.
    new = read(os.path.join(fixtures, "demo_new.dll"))
    hostile = [("TAVO.EXE", None, CLIENT_STAMP, read(client_exe), 0)]
    for name in ["..\\x.BPL", "../y.BPL", "sub\\z.BPL", "sub/w.BPL", "CON.BPL", "nul.dic",
                 "x.BPL:zone", "C:\\abs.BPL", "x.BPL."]:
        hostile.append((name, DEMO_NEW_VERSION, DEMO_NEW_STAMP, new, 0))
    hostile += [
        ("UCTO.BPL", DEMO_NEW_VERSION, DEMO_NEW_STAMP, new, 0),
        ("Twin.BPL", None, None, b"first twin", 0),
        ("TWIN.BPL", None, None, b"second twin", 0),
    ]
    write_store(os.path.join(folder, "NEPRATELE.db"), hostile)
    write_store(os.path.join(folder, "BEZ_ZNACEK.db"), rows, markers=False)
    write_store(os.path.join(folder, "NESPUSTITELNY.db"), [
        ("TAVO.EXE", None, CLIENT_STAMP, b"Toto neni program.\r\n", 0),
        ("UCTO.BPL", DEMO_NEW_VERSION, DEMO_NEW_STAMP,
         read(os.path.join(fixtures, "demo_new.dll")), 0),
        ("TAVO.INI", None, None, b"[SQL]\r\nServer=\r\n", 0),
    ])


def write_store(path, rows, markers=True):
    # No key on SOUBOR: the module list then comes back in the order of the
    # rows, which the tests rely on.
    create_store(path, rows, markers, keyed=False).close()


if __name__ == "__main__":
    main()
