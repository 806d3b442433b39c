#!/usr/bin/env python3
"""Writes the hostile seed archives of the zip fuzzer into zip_corpus/.

Each seed is a small archive that the reader must refuse (or, for the
plain ones, unpack): starting the fuzzer from these shapes lets it explore
the neighbourhood of every refusal rule. Run again after changing a shape;
the files are committed.
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "zip_corpus")


def local(name, method, crc, csize, size, flags=0):
    return struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, flags, method, 0, 0, crc, csize, size,
                       len(name), 0) + name


def central(name, method, crc, csize, size, offset, flags=0, made_by=20, attrs=0):
    return struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, made_by, 20, flags, method, 0, 0, crc,
                       csize, size, len(name), 0, 0, 0, 0, attrs, offset) + name


def end(count, cd_size, cd_offset):
    return struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, cd_size, cd_offset, 0)


def deflate(data):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


class Entry:
    def __init__(self, name, data, method=8):
        self.name = name
        self.data = data
        self.method = method
        self.crc = zlib.crc32(data)
        self.packed = deflate(data) if method == 8 else data
        self.size = len(data)
        self.csize = len(self.packed)


def archive(entries, central_of=None, local_of=None, extra_central=()):
    """Builds an archive; central_of / local_of may alter what each header says."""
    body = b""
    offsets = []
    for e in entries:
        offsets.append(len(body))
        fields = dict(name=e.name, method=e.method, crc=e.crc, csize=e.csize, size=e.size)
        if local_of:
            fields.update(local_of(e) or {})
        body += local(**fields) + e.packed
    cd = b""
    for e, off in zip(entries, offsets):
        fields = dict(name=e.name, method=e.method, crc=e.crc, csize=e.csize, size=e.size,
                      offset=off)
        if central_of:
            fields.update(central_of(e) or {})
        cd += central(**fields)
    for fields in extra_central:
        cd += central(**fields)
    count = len(entries) + len(extra_central)
    return body + cd + end(count, len(cd), len(body))


def seeds():
    a = Entry(b"a.txt", b"alpha " * 40)
    s = Entry(b"s.txt", b"stored text", method=0)
    d = Entry(b"sub/d.bin", bytes(range(256)) * 4)
    yield "plain-three", archive([a, s, d])

    # Two central records on one local record.
    yield "one-local-two-central", archive(
        [a], extra_central=[dict(name=b"a.txt", method=8, crc=a.crc, csize=a.csize,
                                  size=a.size, offset=0)])

    # A local record quoted inside another entry's stored data.
    inner = Entry(b"b.txt", b"quoted", method=0)
    inner_bytes = local(inner.name, 0, inner.crc, inner.size, inner.size) + inner.data
    outer = Entry(b"o.txt", b"head" + inner_bytes + b"tail", method=0)
    body = local(outer.name, 0, outer.crc, outer.size, outer.size) + outer.data
    cd = central(outer.name, 0, outer.crc, outer.size, outer.size, 0) + central(
        inner.name, 0, inner.crc, inner.size, inner.size, 30 + len(outer.name) + 4)
    yield "quoted-overlap", body + cd + end(2, len(cd), len(body))

    yield "name-mismatch", archive([a, d], local_of=lambda e: {"name": b"sub/D.bin"}
                                   if e is d else None)
    yield "local-size-mismatch", archive([a, s], local_of=lambda e: {"size": e.size + 1}
                                         if e is s else None)
    yield "lying-size-small", archive([a, d], central_of=lambda e: {"size": 100} if e is d
                                      else None, local_of=lambda e: {"size": 100} if e is d
                                      else None)
    yield "lying-size-large", archive([a, d], central_of=lambda e: {"size": 5000} if e is d
                                      else None, local_of=lambda e: {"size": 5000} if e is d
                                      else None)
    bomb = Entry(b"bomb.bin", b"\0" * 100000)
    yield "ratio-bomb", archive([bomb], central_of=lambda e: {"size": e.csize * 1100},
                                local_of=lambda e: {"size": e.csize * 1100})
    yield "symlink-unix", archive([a, s], central_of=lambda e: {
        "made_by": 0x0314, "attrs": 0o120777 << 16} if e is s else None)
    yield "reparse-point", archive([a], central_of=lambda e: {"attrs": 0x420})
    yield "case-twins", archive([Entry(b"Modul.BPL", b"1"), Entry(b"MODUL.bpl", b"2")])
    yield "file-needs-folder", archive([Entry(b"lib", b"1"), Entry(b"LIB/x.dll", b"2")])
    yield "over-total-bound", archive(
        [Entry(b"x%d" % i, b"1") for i in range(3)],
        central_of=lambda e: {"csize": 800000, "size": 768 << 20})
    yield "crc-last", archive([a, s, d], central_of=lambda e: {"crc": e.crc ^ 1} if e is d
                              else None, local_of=lambda e: {"crc": e.crc ^ 1} if e is d
                              else None)
    yield "zip64-size", archive([s], central_of=lambda e: {"size": 0xFFFFFFFF})


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(OUT, name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
