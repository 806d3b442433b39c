#!/usr/bin/env python3
"""Checks a module row's signature on its own, without the program's code:
ECDSA over P-256 with SHA-256, worked out here with Python's integers.

    check_signature.py PUBLIC_KEY_TEXT SIGNATURE_HEX SOUBOR VERZE DATUM SIZE OTISK PUBLIKACE

The signed text is the one a workstation checks: a header line, then one
KEY=value line per field. Exits 0 when the signature is valid, 1 when not.
"""
import hashlib
import sys

P = 0xFFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF
A = P - 3
B = 0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B
N = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
G = (0x6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296,
     0x4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5)


def add(p1, p2):
    if p1 is None:
        return p2
    if p2 is None:
        return p1
    (x1, y1), (x2, y2) = p1, p2
    if x1 == x2 and (y1 + y2) % P == 0:
        return None
    if p1 == p2:
        lam = (3 * x1 * x1 + A) * pow(2 * y1, -1, P) % P
    else:
        lam = (y2 - y1) * pow(x2 - x1, -1, P) % P
    x3 = (lam * lam - x1 - x2) % P
    return (x3, (lam * (x1 - x3) - y1) % P)


def mul(k, point):
    result = None
    while k:
        if k & 1:
            result = add(result, point)
        point = add(point, point)
        k >>= 1
    return result


def main():
    key_text, sig_hex, soubor, verze, datum, size, otisk, publikace = sys.argv[1:9]
    prefix = "dorvex-p256:"
    assert key_text.startswith(prefix), key_text
    xy = bytes.fromhex(key_text[len(prefix):])
    q = (int.from_bytes(xy[:32], "big"), int.from_bytes(xy[32:], "big"))
    assert (q[1] * q[1] - (q[0] ** 3 + A * q[0] + B)) % P == 0, "the key is not on the curve"
    raw = bytes.fromhex(sig_hex)
    assert len(raw) == 64, "a signature is 64 bytes"
    r, s = int.from_bytes(raw[:32], "big"), int.from_bytes(raw[32:], "big")
    text = ("DORVEX-MODUL 1\nSOUBOR=%s\nVERZE=%s\nDATUMCOMPILACE=%s\nVELIKOST=%s\nOTISK=%s\n"
            "PUBLIKACE=%s\n" % (soubor, verze, datum, size, otisk.lower(), publikace))
    if not (0 < r < N and 0 < s < N):
        return 1
    e = int.from_bytes(hashlib.sha256(text.encode("utf-8")).digest(), "big")
    w = pow(s, -1, N)
    point = add(mul(e * w % N, G), mul(r * w % N, q))
    return 0 if point is not None and point[0] % N == r else 1


if __name__ == "__main__":
    sys.exit(main())
