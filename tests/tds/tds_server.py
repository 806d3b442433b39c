#!/usr/bin/env python3
"""A small SQL Server stand-in for tests: speaks enough TDS 7.x for the
FreeTDS ODBC driver and answers the program's statements from a folder of
SQLite databases (database D is <folder>/D.db).

It listens on loopback, on an ephemeral port unless --port is given, and
prints the port as the first line on stdout. Faults on request:
  --refuse-login        every login fails (error 18456)
  --delay SECONDS       every statement is answered only after a pause
  --drop-after BYTES    a large value is cut off after BYTES bytes and the
                        connection is closed, in the middle of its row
  --trickle BYTES_PER_SEC
                        answers to statements flow at this steady rate, one
                        packet at a time: a slow link that never goes quiet
  --deny-writes         the login may read but not write: INSERT, UPDATE and
                        DELETE fail with error 229, CREATE TABLE with 262
  --fail-on TEXT        a statement that contains TEXT fails (error 50000),
                        leaving an open transaction open
A batch may hold several statements separated by ";" (outside literals and
bracketed names), with "--" and "/* */" comments, and runs them all as the
server would. N'...' literals and [bracketed] names (with "]]" for "]") are
understood, also inside the name given to object_id. Prepared and
parameterised statements arrive as RPC requests (sp_prepexec, sp_prepare,
sp_execute, sp_executesql, sp_unprepare) with their values bound by name.
Besides reading, it takes what the module-store tool writes: CREATE TABLE
with SQL Server's types, INSERT/UPDATE/DELETE with their row counts, 0x
literals, the appending UPDATE ... SET col.WRITE(0x..., NULL, NULL), and
BEGIN TRANSACTION / COMMIT / ROLLBACK (IF @@TRANCOUNT > 0 ROLLBACK ...).
Large values of the content column are read from SQLite a piece at a time
as they are sent (incremental blob I/O), whole or as SUBSTRING ranges, so
many connections can fetch a large module at once. HASHBYTES(algorithm, x)
(MD5, SHA1, SHA2_256, SHA2_512; NULL for NULL) and COL_LENGTH('table',
'column') (NULL without such a column, -1 for a (max) column) are answered
as SQL Server answers them.
For CTest fixtures: --daemon with --port-file/--pid-file starts it in the
background; --stop PIDFILE ends it.

A fleet of workstations on one link:
  --rate BYTES_PER_SEC  one bandwidth shared by every connection: each
                        connection takes its turn a few packets at a time
                        (at most 64 KB or 4 ms of the link), so none waits
                        behind another's large value
  --conn-rate BYTES_PER_SEC
                        the most one connection gets, whatever the link has
  --drop-at FRACTION    a connection is closed once it has sent FRACTION of
                        a large value (a content value of 64 KB or more:
                        that share of its bytes, whole or in ranges)
  --drop-after-bytes N  a connection is closed once its replies reached N
                        bytes (packet headers included), in mid-reply
  --drop-count K        how many connections either drop takes: the first K
                        that get that far (default 1)
  --stall-after-bytes N --stall-seconds S [--stall-count K]
                        once its replies reached N bytes, a connection sends
                        nothing for S seconds, then goes on; the first K
                        connections that get that far (default 1)
  --refuse-for SECONDS [--refuse-from SECONDS]
                        for that long (from that many seconds after start,
                        default at once) nothing listens on the port: a
                        connection attempt is refused, as by a server that
                        is down; open connections go on
  --fault-probability P --seed S
                        each connection is dropped, with probability P, at a
                        random share of the first large value it sends; the
                        same seed gives the same faults to the same sequence
                        of connections
  --change-after-ranges K
                        once K byte ranges (SUBSTRING) of content values
                        have been served, the value the next range is read
                        from changes on the server: its first and its last
                        byte flip, its length stays (a module published
                        again while a workstation reads it in pieces); once
  --stats FILE          statistics as JSON, rewritten every second and when
                        the server ends (SIGTERM): connections (made),
                        open_connections, peak_connections (open at once),
                        reply_bytes (all reply packets, headers included),
                        content_bytes (bytes of content values sent, ranges
                        included: beyond the values' size they were sent
                        twice), drops, stalls, uptime_s, final (true once
                        the server has ended)
"""

import argparse
import hashlib
import json
import os
import random
import re
import signal
import socket
import sqlite3
import struct
import sys
import threading
import time

# Packet types
PKT_SQL_BATCH = 0x01
PKT_RPC = 0x03
PKT_REPLY = 0x04
PKT_ATTENTION = 0x06
PKT_LOGIN7 = 0x10
PKT_PRELOGIN = 0x12

# Token types
TOK_COLMETADATA = 0x81
TOK_ERROR = 0xAA
TOK_INFO = 0xAB
TOK_LOGINACK = 0xAD
TOK_ROW = 0xD1
TOK_ENVCHANGE = 0xE3
TOK_RETURNSTATUS = 0x79
TOK_RETURNVALUE = 0xAC
TOK_DONE = 0xFD
TOK_DONEPROC = 0xFE
TOK_DONEINPROC = 0xFF

DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

TYPE_INTN = 0x26
TYPE_FLTN = 0x6D
TYPE_NVARCHAR = 0xE7
TYPE_BIGVARBINARY = 0xA5
TYPE_IMAGE = 0x22
TYPE_BIGVARCHAR = 0xA7
TYPE_BIGCHAR = 0xAF
TYPE_NCHAR = 0xEF
TYPE_BIGBINARY = 0xAD
TYPE_TEXT = 0x23
TYPE_NTEXT = 0x63
TYPE_INT1 = 0x30
TYPE_INT2 = 0x34
TYPE_INT4 = 0x38
TYPE_INT8 = 0x7F
TYPE_BITN = 0x68
TYPE_BIT = 0x32

# Stored procedures a client calls by number in an RPC request.
PROC_IDS = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
            15: "sp_unprepare"}

# Latin1_General_CI_AS
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
DEFAULT_TEXTSIZE = 4096
SERVER_NAME = "DORVEXTDS"
PLP_NULL = 0xFFFFFFFFFFFFFFFF
# Columns known to hold content when every value is NULL.
CONTENT_COLUMNS = {"ULOHA"}
# Values sent in PLP chunks of this size.
PLP_CHUNK = 65536
# Content values from this size on are "large": the fleet's faults hit them.
LARGE_VALUE = 65536
# Pieces read from a stored value at a time.
BLOB_PIECE = 262144
# A result column declared varbinary(8000), as HASHBYTES gives (not a TDS
# type number: result() writes it as BIGVARBINARY with a short length).
TYPE_SHORT_VARBINARY = 0x1A5
HASH_ALGORITHMS = {"MD5": "md5", "SHA": "sha1", "SHA1": "sha1", "SHA2_256": "sha256",
                   "SHA2_512": "sha512"}


# UPDATE t SET col.WRITE(0x..., NULL, NULL) [WHERE ...]: anchored and
# linear, since the literal may be megabytes long.
APPEND_RE = re.compile(r"(?is)^update\s+(\w+)\s+set\s+(\w+)\s*\.\s*write\s*\(\s*0x([0-9a-f]*)"
                       r"\s*,\s*null\s*,\s*null\s*\)\s*(where\s.*)?$")


def append_bytes(value, tail):
    if value is None:
        raise ValueError("NULL value")
    return bytes(value) + bytes(tail)


class ServerErrorReply(Exception):
    def __init__(self, number, message, klass=16, state=1):
        super().__init__(message)
        self.number = number
        self.message = message
        self.klass = klass
        self.state = state


class Dropped(Exception):
    """The fault injection closed the connection."""


def hash_bytes(algorithm, value):
    """HASHBYTES: NULL for NULL or an algorithm the server does not know.
    Text is hashed as the varchar it would be (the collation's code page)."""
    if value is None or algorithm is None:
        return None
    name = HASH_ALGORITHMS.get(str(algorithm).upper())
    if name is None:
        return None
    if isinstance(value, str):
        value = value.encode("cp1252", errors="replace")
    elif isinstance(value, (int, float)):
        value = str(value).encode()
    return hashlib.new(name, bytes(value)).digest()


class Reply:
    """The bytes of one reply message as they will go out: plain bytes, and
    content values that are read from the database only while they are sent.
    Knows its length in advance, so the packets can say which is the last."""

    def __init__(self, data=b""):
        self.parts = []  # (bytes, content key or None) or LazyValue
        self.length = 0
        if data:
            self.add(data)

    def __len__(self):
        return self.length

    def __iadd__(self, other):
        if isinstance(other, Reply):
            for part in other.parts:
                if isinstance(part, LazyValue):
                    self.parts.append(part)
                    self.length += part.framed_length
                else:
                    self.add(part[0], part[1])
        else:
            self.add(other)
        return self

    def add(self, data, content=None):
        """Plain bytes; `content` is the key of the value they belong to
        (LOOSE_CONTENT for content that no fault should pick out)."""
        if not data:
            return
        if content is None and self.parts and not isinstance(self.parts[-1], LazyValue) \
                and self.parts[-1][1] is None:
            self.parts[-1][0].extend(data)
        else:
            self.parts.append((bytearray(data), content))
        self.length += len(data)

    def add_value(self, value):
        self.parts.append(value)
        self.length += value.framed_length

    def lazy(self):
        return any(isinstance(p, LazyValue) for p in self.parts)

    def materialize(self):
        """Reads every stored value now (a later statement may change it)."""
        parts, self.parts, self.length = self.parts, [], 0
        for part in parts:
            if isinstance(part, LazyValue):
                for piece, key in part.pieces():
                    self.add(piece, key)
                part.close()
            else:
                self.add(part[0], part[1])

    def pieces(self):
        """(memoryview, content key or None), in order."""
        for part in self.parts:
            if isinstance(part, LazyValue):
                yield from part.pieces()
            else:
                yield memoryview(part[0]), part[1]

    def close(self):
        for part in self.parts:
            if isinstance(part, LazyValue):
                part.close()


# The key of content bytes that belong to no stored value the server can name.
LOOSE_CONTENT = ("", "", 0, 0)


class LazyValue:
    """A byte range of a stored value, framed as a row value (PLP chunks, or
    the old image layout), read through an open blob handle while it is
    sent. The key names the stored value; `full` is its whole length."""

    def __init__(self, blob, key, full, start, length, plp):
        self.blob = blob
        self.key = key
        self.full = full
        self.start = start
        self.length = length
        self.plp = plp
        chunks = (length + PLP_CHUNK - 1) // PLP_CHUNK
        self.framed_length = length + (4 * chunks + 4 if plp else 0)

    def pieces(self):
        pos, end = self.start, self.start + self.length
        while pos < end:
            n = min(BLOB_PIECE, end - pos)
            self.blob.seek(pos)
            data = memoryview(self.blob.read(n))
            if len(data) != n:
                # The row changed under the reply; what was announced
                # cannot be kept, as when a server's connection breaks.
                raise Dropped()
            if not self.plp:
                yield data, self.key
            else:
                for i in range(0, n, PLP_CHUNK):
                    piece = data[i:i + PLP_CHUNK]
                    yield memoryview(struct.pack("<I", len(piece))), None
                    yield piece, self.key
            pos += n
        if self.plp:
            yield memoryview(struct.pack("<I", 0)), None

    def close(self):
        if self.blob is not None:
            try:
                self.blob.close()
            except sqlite3.Error:
                pass
            self.blob = None


class Pacer:
    """A rate shared by whoever sends through it: each send reserves the next
    slot of the line, so senders take turns in the order they asked, and one
    that is idle for a moment may run ahead by at most `burst` seconds."""

    def __init__(self, rate, burst=0.005):
        self.rate = float(rate)
        self.burst = burst
        self.lock = threading.Lock()
        self.next_free = 0.0

    def wait(self, n):
        with self.lock:
            now = time.monotonic()
            start = max(self.next_free, now - self.burst)
            self.next_free = start + n / self.rate
        if start > now:
            time.sleep(start - now)


class Shared:
    """What all connections share: the link's rate, the faults still to be
    done, and the statistics."""

    STAT_KEYS = ("connections", "open_connections", "peak_connections", "reply_bytes",
                 "content_bytes", "drops", "stalls")

    def __init__(self, opt):
        self.opt = opt
        self.link = Pacer(opt.rate) if opt.rate else None
        self.lock = threading.Lock()
        self.stats = {k: 0 for k in self.STAT_KEYS}
        self.started = time.monotonic()
        self.random = random.Random(opt.seed)
        self.drops_left = opt.drop_count
        self.stalls_left = opt.stall_count
        self.ranges_served = 0
        self.hashes = {}
        self.file_lock = threading.Lock()
        self.ended = False

    def connection_opened(self):
        """Counts a new connection; gives the share of a large value at which
        chance drops it, or None."""
        with self.lock:
            s = self.stats
            s["connections"] += 1
            s["open_connections"] += 1
            s["peak_connections"] = max(s["peak_connections"], s["open_connections"])
        # Drawn in the order connections arrive, so one seed repeats them.
        if self.opt.fault_probability and self.random.random() < self.opt.fault_probability:
            return self.random.random()
        return None

    def connection_closed(self):
        with self.lock:
            self.stats["open_connections"] -= 1

    def sent(self, wire, content):
        with self.lock:
            self.stats["reply_bytes"] += wire
            self.stats["content_bytes"] += content

    def take(self, what):
        """One more drop or stall of the counted kind, if any is left."""
        with self.lock:
            if what == "drop":
                if self.drops_left <= 0:
                    return False
                self.drops_left -= 1
            else:
                if self.stalls_left <= 0:
                    return False
                self.stalls_left -= 1
            return True

    def count(self, what):
        with self.lock:
            self.stats[what] += 1

    def snapshot(self, final=False):
        stats = dict(self.stats)
        stats["uptime_s"] = round(time.monotonic() - self.started, 3)
        stats["final"] = final
        return stats

    def write_stats(self, final=False):
        if not self.opt.stats:
            return
        # The last word is the final one: once it is written, nothing more is.
        with self.file_lock:
            if self.ended:
                return
            self.ended = final
            text = json.dumps(self.snapshot(final), indent=1) + "\n"
            tmp = self.opt.stats + ".tmp"
            try:
                with open(tmp, "w") as f:
                    f.write(text)
                os.replace(tmp, self.opt.stats)
            except OSError:
                pass


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def b_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<B", len(data) // 2) + data


def strip_bracketed(name):
    name = name.strip()
    if len(name) >= 2 and name[0] == "[" and name[-1] == "]":
        return name[1:-1].replace("]]", "]")
    return name


# The pieces of a batch that matter for splitting and quoting: literals
# (N'...' too), quoted and bracketed names, comments, ";" and the rest.
# Long runs of anything else go in one piece, so a statement that carries
# megabytes of 0x digits is scanned quickly.
TOKEN_RE = re.compile(r"""(?P<lit>(?<![\w@#$])[Nn]?'[^']*(?:''[^']*)*')"""
                      r"""|(?P<quoted>"[^"]*(?:""[^"]*)*")"""
                      r"""|(?P<bracket>\[[^\]]*(?:\]\][^\]]*)*\])"""
                      r"""|(?P<comment>--[^\n]*|/\*.*?\*/)"""
                      r"""|(?P<semi>;)"""
                      r"""|(?P<other>[^'"\[;/\-Nn]+|.)""", re.S)


def split_statements(sql):
    """The statements of a batch: split at ";" outside literals and names,
    comments removed."""
    statements, current = [], []
    for m in TOKEN_RE.finditer(sql):
        if m.lastgroup == "semi":
            statements.append("".join(current))
            current = []
        elif m.lastgroup == "comment":
            current.append(" ")
        else:
            current.append(m.group(0))
    statements.append("".join(current))
    return [st.strip() for st in statements if st.strip()]


def unquote_literal(text):
    """The value of a literal 'it''s' or N'it''s'. A literal without N is
    varchar: it holds only what the code page of the collation (1252) holds,
    and every other character arrives as "?", as on SQL Server."""
    if text[:1] in "Nn":
        return text[2:-1].replace("''", "'")
    value = text[1:-1].replace("''", "'")
    return value.encode("cp1252", errors="replace").decode("cp1252")


def name_parts(name):
    """The parts of a dotted name, brackets removed: "[a.b]..[c]]d]" gives
    ["a.b", "", "c]d"]."""
    parts, current, i = [], "", 0
    while i < len(name):
        c = name[i]
        if c == "[":
            j = i + 1
            while j < len(name):
                if name[j] == "]":
                    if name[j + 1:j + 2] == "]":
                        current += "]"
                        j += 2
                        continue
                    break
                current += name[j]
                j += 1
            i = j + 1
            continue
        if c == ".":
            parts.append(current)
            current = ""
        elif not c.isspace():
            current += c
        i += 1
    parts.append(current)
    return parts


LITERAL = r"[Nn]?'[^']*(?:''[^']*)*'"
COL_LENGTH_RE = re.compile(r"(?is)\bcol_length\s*\(\s*(%s)\s*,\s*(%s)\s*\)" % (LITERAL, LITERAL))
# "Name=COL_LENGTH(...)" as an item of a select list.
COL_LENGTH_ITEM_RE = re.compile(r"(?is)(\bselect\s+|,\s*)([A-Za-z_]\w*)\s*=\s*col_length\s*\(\s*"
                                r"(%s)\s*,\s*(%s)\s*\)" % (LITERAL, LITERAL))

# A select of one table, as translate() leaves it.
SELECT_RE = re.compile(r'(?is)^\s*select\s+(?P<list>.+?)\s+from\s+'
                       r'(?P<table>"(?:[^"]|"")+"|[A-Za-z_]\w*)(?P<rest>(?:\s+where\s.*)?)\s*$')
_COLUMN = r'(?:"((?:[^"]|"")+)"|([A-Za-z_]\w*))'
BARE_ITEM_RE = re.compile(r"^%s$" % _COLUMN)
RANGE_ITEM_RE = re.compile(r"(?is)^substr\(\s*%s\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*\)"
                           r"\s+as\s+([A-Za-z_]\w*)$" % _COLUMN)
HASH_ITEM_RE = re.compile(r"(?is)^dorvex_hashbytes\(\s*'([^']*)'\s*,\s*%s\s*\)"
                          r"(?:\s+as\s+([A-Za-z_]\w*))?$" % _COLUMN)
PLAIN_ITEM_RE = re.compile(r"(?is)^(?:[A-Za-z_]\w*\s*\([^'()]*\)\s+as\s+[A-Za-z_]\w*"
                           r"|\d+(?:\s+as\s+[A-Za-z_]\w*)?)$")


def split_select_list(text):
    """The items of a select list, split at commas outside parentheses and
    quotes."""
    items, depth, quote, current = [], 0, None, []
    for c in text:
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == "," and depth == 0:
            items.append("".join(current).strip())
            current = []
            continue
        current.append(c)
    items.append("".join(current).strip())
    return items


def select_item(item):
    """(kind, column, extra, name) of one select item: "whole" for a bare
    column, "range" with (start, length), "hash" with the algorithm, "plain"
    for a column or simple expression SQLite answers as it is; None for
    anything else."""
    m = BARE_ITEM_RE.match(item)
    if m:
        column = m.group(1).replace('""', '"') if m.group(1) else m.group(2)
        return "whole", column, None, column
    m = RANGE_ITEM_RE.match(item)
    if m:
        column = m.group(1).replace('""', '"') if m.group(1) else m.group(2)
        return "range", column, (int(m.group(3)), int(m.group(4))), m.group(5)
    m = HASH_ITEM_RE.match(item)
    if m:
        column = m.group(2).replace('""', '"') if m.group(2) else m.group(3)
        return "hash", column, m.group(1), m.group(4) or ""
    if PLAIN_ITEM_RE.match(item):
        return "plain", None, None, None
    return None


def substring_range(extra, size):
    """SUBSTRING(value, start, length) of a value of `size` bytes as
    (offset, count): positions before the first byte count but give
    nothing."""
    start, length = extra
    if length < 0:
        raise ServerErrorReply(537, "Invalid length parameter passed to the substring "
                                    "function.")
    first = min(max(start, 1) - 1, size)
    end = min(max(start - 1 + length, 0), size)
    return first, max(end - first, 0)


FIXED_LENGTHS = {"bit": 1, "tinyint": 1, "smallint": 2, "int": 4, "integer": 4, "bigint": 8,
                 "real": 4, "float": 8, "double": 8, "money": 8, "smallmoney": 4,
                 "datetime": 8, "smalldatetime": 4, "date": 3, "time": 5, "datetime2": 8,
                 "uniqueidentifier": 16, "decimal": 9, "numeric": 9, "text": 16, "ntext": 16,
                 "image": 16, "timestamp": 8, "rowversion": 8}


def declared_length(declared):
    """COL_LENGTH of a column declared so: (max) types and SQLite's BLOB (or
    no type) give -1, as the server gives for its (max) types."""
    m = re.match(r"(?i)^\s*([a-z_][a-z_ 0-9]*?)\s*(?:\(\s*(\w+)\s*(?:,\s*\d+\s*)?\))?\s*$",
                 declared or "")
    if not m:
        return -1
    kind, size = m.group(1).lower(), m.group(2)
    if kind in ("nvarchar", "nchar", "varchar", "char", "varbinary", "binary"):
        if size is None:
            n = 1
        elif size.lower() == "max" or not size.isdigit() or int(size) > 8000:
            return -1
        else:
            n = int(size)
        return 2 * n if kind.startswith("n") else n
    if kind in ("blob", ""):
        return -1
    return FIXED_LENGTHS.get(kind, 8000)


class Session:
    def __init__(self, sock, options, shared=None, chance_drop=None):
        self.sock = sock
        self.opt = options
        self.shared = shared if shared is not None else Shared(options)
        self.wire = 0  # bytes of replies sent, headers included
        self.value_sent = {}  # content bytes sent, by stored value
        # Shares of a large value at which this connection is dropped:
        # (share, True when it takes one of the counted drops).
        self.drop_shares = []
        if options.drop_at is not None:
            self.drop_shares.append((options.drop_at, True))
        if chance_drop is not None:
            self.drop_shares.append((chance_drop, False))
        self.bytes_drop_armed = bool(options.drop_after_bytes)
        self.stall_armed = bool(options.stall_after_bytes)
        self.pacer = Pacer(options.conn_rate) if options.conn_rate else None
        self.db_path = ""
        self.packet_size = 4096
        self.tds_version = 0x74000004
        self.textsize = DEFAULT_TEXTSIZE
        self.database = "master"
        self.db = None
        self.packet_id = 1
        self.trancount = 0
        self.done_token = TOK_DONE
        self.prepared = {}  # handle -> (statement, declared parameter names)
        self.next_handle = 1

    # ---- framing -----------------------------------------------------
    def recv_exact(self, n):
        buf = bytearray()
        while len(buf) < n:
            chunk = self.sock.recv(n - len(buf))
            if not chunk:
                raise ConnectionError("client closed")
            buf += chunk
        return bytes(buf)

    def read_message(self):
        payload = bytearray()
        while True:
            header = self.recv_exact(8)
            ptype, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            payload += self.recv_exact(length - 8)
            if status & 0x01:
                return ptype, bytes(payload)

    def send_message(self, data, ptype=PKT_REPLY, cut_at=None, rate=0):
        """Sends `data` (bytes or a Reply) split into packets; with `cut_at`,
        only that many bytes go out and the connection is closed (a dropped
        server). With `rate` (bytes per second) each packet waits for its
        turn, so the reply flows steadily and no gap is longer than one
        packet's share. The link's and the connection's caps and the fleet's
        faults apply to every message."""
        reply = data if isinstance(data, Reply) else Reply(data)
        try:
            self.send_reply(reply, ptype, cut_at, rate)
        finally:
            reply.close()

    def unit_size(self, rate):
        """How many bytes go out at once: one packet when trickling; a few
        milliseconds of the tightest cap, so capped links take turns often;
        large writes when nothing caps the link."""
        if rate:
            return 1
        caps = [r for r in (self.opt.rate, self.opt.conn_rate) if r]
        if not caps:
            return 262144
        return min(65536, max(1, int(min(caps) * 0.004)))

    def value_cut(self, key, n):
        """How many of the next `n` bytes of a stored value may go before the
        connection is dropped; None when all of them may."""
        full = key[3]
        if full < LARGE_VALUE:
            return None
        sent = self.value_sent.get(key, 0)
        for share in list(self.drop_shares):
            point = int(share[0] * full)
            if sent + n < point:
                continue
            if share[1] and not self.shared.take("drop"):
                # The counted drops are all done: this connection goes on.
                self.drop_shares.remove(share)
                continue
            return max(point - sent, 0)
        return None

    def stall(self):
        self.stall_armed = False
        if self.shared.take("stall"):
            self.shared.count("stalls")
            time.sleep(self.opt.stall_seconds)

    def send_reply(self, reply, ptype, cut_at, rate):
        opt = self.opt
        room = self.packet_size - 8
        total = len(reply)
        unit = self.unit_size(rate)
        pieces = reply.pieces()
        piece, at, key = memoryview(b""), 0, None
        pos = 0  # payload bytes of this message sent
        start = time.monotonic()
        first = True
        while first or pos < total:
            if self.stall_armed and self.wire >= opt.stall_after_bytes:
                self.stall()
            unit_pos = pos
            buf = bytearray()
            content = 0
            drop = False
            wire_cut = None
            while len(buf) < unit and (first or pos < total):
                first = False
                want = min(room, total - pos)
                limit = want
                if cut_at is not None and pos + want > cut_at:
                    limit = max(cut_at - pos, 0)
                    drop = True
                elif self.bytes_drop_armed:
                    left = opt.drop_after_bytes - (self.wire + len(buf)) - 8
                    if left <= want:
                        if self.shared.take("drop"):
                            limit = max(left, 0)
                            drop = True
                            wire_cut = opt.drop_after_bytes
                        self.bytes_drop_armed = False
                # A packet cut short says how long it would have been.
                size = room if drop else want
                status = 1 if pos + want >= total and not drop else 0
                buf += struct.pack(">BBHHBB", ptype, status, 8 + size, 0,
                                   self.packet_id & 0xFF, 0)
                self.packet_id += 1
                got = 0
                while got < limit:
                    if at >= len(piece):
                        piece, key = next(pieces)
                        at = 0
                        continue
                    n = min(limit - got, len(piece) - at)
                    if key is not None:
                        if key is not LOOSE_CONTENT:
                            if self.drop_shares:
                                cut = self.value_cut(key, n)
                                if cut is not None:
                                    n = cut
                                    drop = True
                            self.value_sent[key] = self.value_sent.get(key, 0) + n
                        content += n
                    buf += piece[at:at + n]
                    at += n
                    got += n
                    if drop:
                        break
                pos += want
                if drop:
                    break
                if self.stall_armed and self.wire + len(buf) >= opt.stall_after_bytes:
                    break
            if wire_cut is not None:
                # Exactly that many bytes go, though a header be cut.
                del buf[max(wire_cut - self.wire, 0):]
            if rate:
                due = start + unit_pos / rate
                pause = due - time.monotonic()
                if pause > 0:
                    time.sleep(pause)
            if self.pacer:
                self.pacer.wait(len(buf))
            if self.shared.link:
                self.shared.link.wait(len(buf))
            self.sock.sendall(buf)
            self.wire += len(buf)
            self.shared.sent(len(buf), content)
            if drop:
                self.shared.count("drops")
                raise Dropped()

    # ---- tokens --------------------------------------------------------
    def done(self, status=DONE_FINAL, count=0, token=None):
        # Statements inside a procedure end with DONEINPROC.
        token = self.done_token if token is None else token
        if self.tds_version >= 0x72000000:
            return struct.pack("<BHHQ", token, status, 0xC1, count)
        return struct.pack("<BHHI", token, status, 0xC1, count)

    def message_token(self, token, number, state, klass, text):
        body = struct.pack("<iBB", number, state, klass) + us_varchar(text) + \
            b_varchar(SERVER_NAME) + b_varchar("")
        body += struct.pack("<i", 1) if self.tds_version >= 0x72000000 else struct.pack("<H", 1)
        return struct.pack("<BH", token, len(body)) + body

    def envchange(self, kind, new, old):
        if kind == 7:
            body = struct.pack("<BB", kind, len(new)) + new + struct.pack("<B", len(old)) + old
        else:
            body = struct.pack("<B", kind) + b_varchar(new) + b_varchar(old)
        return struct.pack("<BH", TOK_ENVCHANGE, len(body)) + body

    # ---- pre-login and login ------------------------------------------
    def handle_prelogin(self, payload):
        # Answer without encryption and with the MARS option present (FreeTDS
        # falls back to an old protocol when it is missing).
        options = [
            (0x00, bytes([15, 0, 0x07, 0xD0, 0, 0])),  # version 15.0.2000
            (0x01, bytes([0x02])),  # ENCRYPT_NOT_SUP
            (0x02, bytes([0x00])),  # instance: ok
            (0x03, b""),  # thread id
            (0x04, bytes([0x00])),  # MARS off
        ]
        offset = len(options) * 5 + 1
        head = bytearray()
        body = bytearray()
        for token, data in options:
            head += struct.pack(">BHH", token, offset + len(body), len(data))
            body += data
        head += b"\xff"
        self.send_message(bytes(head + body))

    def field(self, payload, pos, decode=True):
        off, count = struct.unpack_from("<HH", payload, pos)
        raw = payload[off:off + count * 2]
        return raw.decode("utf-16-le") if decode else raw

    def handle_login(self, payload):
        self.tds_version = struct.unpack_from("<I", payload, 4)[0]
        # Client versions arrive little-endian; 7.0/7.1 use other numbers.
        if self.tds_version == 0x00000070:
            self.tds_version = 0x70000000
        elif self.tds_version == 0x01000071:
            self.tds_version = 0x71000001
        requested_packet = struct.unpack_from("<I", payload, 8)[0]
        user = self.field(payload, 40)
        raw_password = self.field(payload, 44, decode=False)
        password = bytes(((((b ^ 0xA5) << 4) & 0xF0) | (((b ^ 0xA5) >> 4) & 0x0F))
                         for b in raw_password).decode("utf-16-le")
        database = self.field(payload, 68)
        if 512 <= requested_packet <= 32767:
            self.packet_size = requested_packet

        def fail(number, text):
            out = self.message_token(TOK_ERROR, number, 1, 14, text) + self.done(DONE_ERROR)
            self.send_message(out)
            return False

        self.log("login user=%r database=%r tds=%08x" % (user, database, self.tds_version))
        if self.opt.refuse_login or user != self.opt.user or password != self.opt.password:
            return fail(18456, "Login failed for user '%s'." % user)
        try:
            self.use_database(database or "master")
        except ServerErrorReply:
            return fail(4060, 'Cannot open database "%s" requested by the login. '
                              'The login failed.' % database)
        out = bytearray()
        out += self.envchange(1, self.database, "master")
        out += self.message_token(TOK_INFO, 5701, 2, 0,
                                  "Changed database context to '%s'." % self.database)
        out += self.envchange(7, COLLATION, b"")
        out += self.envchange(2, "us_english", "")
        prog = b_varchar("Microsoft SQL Server")
        ack = struct.pack("<B", 1) + struct.pack(">I", self.tds_version) + prog + \
            bytes([15, 0, 0x07, 0xD0])
        out += struct.pack("<BH", TOK_LOGINACK, len(ack)) + ack
        out += self.envchange(4, str(self.packet_size), "4096")
        out += self.done()
        self.send_message(bytes(out))
        return True

    # ---- databases -----------------------------------------------------
    def database_file(self, name):
        name = strip_bracketed(name)
        if not name or "/" in name or "\\" in name:
            return None
        exact = os.path.join(self.opt.store, name + ".db")
        if os.path.isfile(exact):
            return exact
        for f in os.listdir(self.opt.store):
            if f.lower() == (name + ".db").lower():
                return os.path.join(self.opt.store, f)
        return None

    def use_database(self, name):
        path = self.database_file(name)
        if path is None:
            if name.lower() != "master":
                raise ServerErrorReply(911, "Database '%s' does not exist. Make sure that the "
                                            "name is entered correctly." % name)
            db = sqlite3.connect(":memory:", check_same_thread=False)
        else:
            db = sqlite3.connect("file:%s?mode=rw" % path, uri=True, check_same_thread=False)
        if self.db is not None:
            self.db.close()
        db.create_function("dorvex_append", 2, append_bytes, deterministic=True)
        db.create_function("dorvex_hashbytes", 2, hash_bytes, deterministic=True)
        self.db = db
        self.db_path = path or ":memory:"
        self.database = strip_bracketed(name) if path is not None else "master"
        self.trancount = 0

    # ---- statements ----------------------------------------------------
    def log(self, text):
        if self.opt.log:
            with open(self.opt.log, "a", encoding="utf-8") as f:
                f.write(text + "\n")

    def handle_batch(self, payload):
        if self.tds_version >= 0x72000000 and len(payload) >= 4:
            total = struct.unpack_from("<I", payload, 0)[0]
            payload = payload[total:]
        sql = payload.decode("utf-16-le", errors="replace")
        self.log("batch %r" % sql)
        out = Reply()
        statements = self.split_sets(sql)
        if self.opt.delay and any(not s.upper().startswith("SET ") for s in statements):
            time.sleep(self.opt.delay)
        cut = None
        for i, stmt in enumerate(statements):
            more = DONE_MORE if i + 1 < len(statements) else 0
            if out.lazy() and not re.match(r"(?is)^select\s", stmt):
                # What the batch read goes out as it was before this runs.
                out.materialize()
            try:
                part, cut_here = self.run_statement(stmt, more, len(out))
                if cut_here is not None and cut is None:
                    cut = cut_here
                out += part
            except ServerErrorReply as e:
                out += self.message_token(TOK_ERROR, e.number, e.state, e.klass, e.message)
                out += self.done(DONE_ERROR | more)
        queries = any(not s.upper().startswith(("SET ", "USE ")) for s in statements)
        self.send_message(out, cut_at=cut, rate=self.opt.trickle if queries else 0)

    @staticmethod
    def split_sets(sql):
        """The statements of a batch. Session SET lines that drivers send in
        one batch without ";" become separate statements too."""
        out = []
        for stmt in split_statements(sql):
            lines = [ln.strip() for ln in stmt.splitlines() if ln.strip()]
            if len(lines) > 1 and all(ln.upper().startswith(("SET ", "USE ")) for ln in lines):
                out.extend(lines)
            else:
                out.append(stmt)
        return out

    def run_statement(self, stmt, more, base, params=None):
        m = re.match(r"(?is)^set\s+textsize\s+(-?\d+)\s*$", stmt)
        if m:
            value = int(m.group(1))
            self.textsize = DEFAULT_TEXTSIZE if value <= 0 else value
            return self.done(more), None
        if re.match(r"(?is)^set\s+\w+", stmt):
            return self.done(more), None
        m = re.match(r"(?is)^use\s+(\S+)\s*$", stmt)
        if m:
            old = self.database
            self.use_database(m.group(1))
            return self.envchange(1, self.database, old) + self.done(more), None
        if re.match(r"(?is)^begin\s+tran(saction)?\s*$", stmt):
            if self.trancount == 0:
                self.db.execute("BEGIN")
            self.trancount += 1
            return self.done(more), None
        if re.match(r"(?is)^commit(\s+tran(saction)?)?\s*$", stmt):
            if self.trancount == 0:
                raise ServerErrorReply(3902, "The COMMIT TRANSACTION request has no "
                                             "corresponding BEGIN TRANSACTION.")
            self.trancount -= 1
            if self.trancount == 0:
                self.db.commit()
            return self.done(more), None
        m = re.match(r"(?is)^(if\s+@@trancount\s*>\s*0\s+)?rollback(\s+tran(saction)?)?\s*$",
                     stmt)
        if m:
            if self.trancount == 0 and not m.group(1):
                raise ServerErrorReply(3903, "The ROLLBACK TRANSACTION request has no "
                                             "corresponding BEGIN TRANSACTION.")
            self.trancount = 0
            self.db.rollback()
            return self.done(more), None
        if self.opt.fail_on and self.opt.fail_on in stmt:
            raise ServerErrorReply(50000, "Injected failure.")
        if self.opt.deny_writes:
            self.check_write_permission(stmt)
        m = APPEND_RE.match(stmt)
        if m:
            return self.append_value(m, more)
        if re.match(r"(?is)^(exec(ute)?\s+)?sp_helpdb\s*$", stmt):
            names = sorted(f[:-3] for f in os.listdir(self.opt.store)
                           if f.lower().endswith(".db") and len(f) > 3)
            rows = [(n, "1.00 MB", "sa", i + 1) for i, n in enumerate(names)]
            return self.result(["name", "db_size", "owner", "dbid"], rows, more, base)
        m = re.match(r"(?is)^select\s+object_id\s*\(\s*([Nn]?'[^']*(?:''[^']*)*')\s*\)\s*$",
                     stmt)
        if m:
            return self.result([""], [(self.object_id(unquote_literal(m.group(1))),)], more,
                               base, types=[TYPE_INTN])
        m = re.match(r"(?is)^select\s+(?:([A-Za-z_]\w*)\s*=\s*)?col_length\s*\(\s*(%s)\s*,"
                     r"\s*(%s)\s*\)(?:\s+as\s+([A-Za-z_]\w*))?\s*$" % (LITERAL, LITERAL), stmt)
        if m:
            value = self.col_length(unquote_literal(m.group(2)), unquote_literal(m.group(3)))
            return self.result([m.group(1) or m.group(4) or ""], [(value,)], more, base,
                               types=[TYPE_INTN])
        if re.search(r"(?i)\bcol_length\s*\(", stmt):
            def length(table, column):
                value = self.col_length(unquote_literal(table), unquote_literal(column))
                return "NULL" if value is None else str(value)
            stmt = COL_LENGTH_ITEM_RE.sub(lambda m: "%s%s AS %s" % (
                m.group(1), length(m.group(3), m.group(4)), m.group(2)), stmt)
            stmt = COL_LENGTH_RE.sub(lambda m: length(m.group(1), m.group(2)), stmt)
        return self.run_sqlite(stmt, more, base, params)

    def table_database(self, name):
        """The table part of a name such as db..table or db.dbo.table, and
        the database connection it lives in (read-only for another
        database; the caller closes one that is not self.db); (table, None)
        when the named database does not exist."""
        parts = name_parts(name)
        table = parts[-1]
        database = parts[-3] if len(parts) >= 3 else ""
        if database and database.lower() != self.database.lower():
            path = self.database_file(database)
            if path is None:
                return table, None
            return table, sqlite3.connect("file:%s?mode=ro" % path, uri=True)
        return table, self.db

    def object_id(self, name):
        table, db = self.table_database(name)
        if db is None:
            return None
        row = db.execute("select rootpage from sqlite_master where type in ('table','view') "
                         "and name = ? collate nocase", (table,)).fetchone()
        if db is not self.db:
            db.close()
        return None if row is None else max(row[0], 1)

    def col_length(self, name, column):
        """COL_LENGTH: the column's declared length in bytes, -1 for a (max)
        column, None when the table or the column is missing."""
        table, db = self.table_database(name)
        if db is None:
            return None
        try:
            rows = db.execute("select name, type from pragma_table_info(?)", (table,)).fetchall()
        finally:
            if db is not self.db:
                db.close()
        for col, declared in rows:
            if col.lower() == column.lower():
                return declared_length(declared)
        return None

    def check_write_permission(self, stmt):
        m = re.match(r"(?is)^(insert\s+into|update|delete\s+from|delete)\s+([\w\[\]]+)", stmt)
        if m:
            verb = m.group(1).split()[0].upper()
            raise ServerErrorReply(229, "The %s permission was denied on the object '%s', "
                                        "database '%s', schema 'dbo'."
                                   % (verb, strip_bracketed(m.group(2)), self.database),
                                   klass=14, state=5)
        if re.match(r"(?is)^create\s+table\b", stmt):
            raise ServerErrorReply(262, "CREATE TABLE permission denied in database '%s'."
                                   % self.database, klass=14, state=1)

    def append_value(self, m, more):
        """UPDATE t SET col.WRITE(0x..., NULL, NULL) WHERE ...: appends the
        bytes to the value, which must not be NULL."""
        table, column, data, where = m.group(1), m.group(2), m.group(3), m.group(4) or ""
        if len(data) % 2:
            raise ServerErrorReply(102, "Incorrect syntax near '0x%s'." % data[:16], klass=15)
        where = self.translate(where)
        sql = "UPDATE %s SET %s = dorvex_append(%s, ?) %s" % (table, column, column, where)
        try:
            cur = self.db.execute(sql, (bytes.fromhex(data),))
        except sqlite3.Error as e:
            if "user-defined function raised exception" in str(e):
                raise ServerErrorReply(5302, "Mutator 'WRITE()' on '%s' cannot be called on "
                                             "a null value." % column)
            raise self.server_error(e, sql)
        if self.trancount == 0:
            self.db.commit()
        return self.done(DONE_COUNT | more, max(cur.rowcount, 0)), None

    @staticmethod
    def translate(stmt):
        """SQL Server's text in SQLite's words: no NOLOCK hints, lengths by
        DATALENGTH, ranges by SUBSTRING, 0x and N'' literals, bracketed names,
        and the types of CREATE TABLE (text
        columns compare without regard to case, as the server's collation
        does)."""
        sql = re.sub(r"(?i)\s*\bwith\s*\(\s*nolock\s*\)", "", stmt)
        sql = re.sub(r"(?i)(\b[A-Za-z_]\w*)\s*=\s*datalength\s*\(([^)]*)\)",
                     r"length(\2) AS \1", sql)
        # "Name=SUBSTRING(col, start, length)": a byte range of a value,
        # counted from 1 as the server counts.
        sql = re.sub(r"(?i)(\b[A-Za-z_]\w*)\s*=\s*substring\s*\(([^)]*)\)",
                     r"substr(\2) AS \1", sql)
        sql = re.sub(r"(?i)(\b[A-Za-z_]\w*)\s*=\s*hashbytes\s*\(([^)]*)\)",
                     r"dorvex_hashbytes(\2) AS \1", sql)
        sql = re.sub(r"(?i)\bhashbytes\s*\(", "dorvex_hashbytes(", sql)

        def literal(m):
            if m.group("hex") is not None:
                return "X'%s'" % m.group("hex")
            if m.group("bracket") is not None:
                return '"%s"' % strip_bracketed(m.group("bracket")).replace('"', '""')
            return "'%s'" % unquote_literal(m.group("lit")).replace("'", "''")
        sql = re.sub(r"(?P<lit>(?<![\w@#$])[Nn]?'[^']*(?:''[^']*)*')"
                     r"|(?P<bracket>\[[^\]]*(?:\]\][^\]]*)*\])"
                     r"|\b0x(?P<hex>[0-9A-Fa-f]*)", literal, sql)
        if re.match(r"(?is)^\s*create\s+table\b", sql):
            sql = re.sub(r"(?i)\b(n?varchar|n?char)\s*\(\s*(\d+|max)\s*\)",
                         lambda m: "%s(%s) COLLATE NOCASE" % (
                             m.group(1), "2147483647" if m.group(2).lower() == "max"
                             else m.group(2)), sql)
            sql = re.sub(r"(?i)\bvarbinary\s*\(\s*max\s*\)", "varbinary(2147483647)", sql)
        return sql

    def server_error(self, e, stmt):
        text = str(e)
        m = re.match(r"no such table: (?:\w+\.)?(\S+)", text)
        if m:
            return ServerErrorReply(208, "Invalid object name '%s'." % m.group(1))
        m = re.match(r"no such column: (\S+)", text)
        if m:
            return ServerErrorReply(207, "Invalid column name '%s'." % m.group(1))
        m = re.match(r"table (\S+) already exists", text)
        if m:
            return ServerErrorReply(2714, "There is already an object named '%s' in the "
                                          "database." % m.group(1))
        m = re.match(r"UNIQUE constraint failed: (\S+)", text)
        if m:
            return ServerErrorReply(2627, "Violation of PRIMARY KEY constraint. Cannot insert "
                                          "duplicate key in object '%s'." % m.group(1), klass=14)
        if "database is locked" in text:
            return ServerErrorReply(1222, "Lock request time out period exceeded.")
        m = re.search(r'near "([^"]*)"', text)
        near = m.group(1) if m else stmt.split()[0] if stmt.split() else ""
        return ServerErrorReply(102, "Incorrect syntax near '%s'." % near, klass=15)

    def run_sqlite(self, stmt, more, base, params=None):
        sql = self.translate(stmt)
        lazy = self.lazy_select(sql, more, base, params)
        if lazy is not None:
            return lazy
        try:
            # SQLite takes @P1 as a named parameter, bound by its name.
            cur = self.db.execute(sql, params) if params else self.db.execute(sql)
        except sqlite3.Error as e:
            raise self.server_error(e, stmt)
        if cur.description is None:
            if self.trancount == 0:
                self.db.commit()
            return self.done(DONE_COUNT | more, max(cur.rowcount, 0)), None
        names = [d[0] for d in cur.description]
        return self.result(names, cur.fetchall(), more, base)

    def lazy_select(self, sql, more, base, params):
        """A select of one table that names the content column bare, as
        SUBSTRING(col, start, length) or in HASHBYTES: the column's values
        are not read with the row but through a blob handle, a piece at a
        time while they are sent (a range reads only its bytes), and hashed
        the same way. None for any other statement."""
        m = SELECT_RE.match(sql)
        if not m:
            return None
        table = m.group("table")
        bare_table = table[1:-1].replace('""', '"') if table.startswith('"') else table
        plan = []  # per result column: (kind, column or None, extra, name)
        select = []
        lazy = False
        for item in split_select_list(m.group("list")):
            step = select_item(item)
            if step is None:
                return None
            kind, column, extra, name = step
            if kind != "plain" and column.upper() not in CONTENT_COLUMNS:
                if kind == "range":
                    return None
                kind = "plain"  # SQLite answers it as it is
            if kind == "plain":
                plan.append(("plain", len(select), None, None))
                select.append(item)
                continue
            lazy = True
            plan.append((kind, len(select), (column, extra), name))
            quoted = '"%s"' % column.replace('"', '""')
            select += ["typeof(%s)" % quoted, "length(%s)" % quoted]
        if not lazy:
            return None
        sql = "select %s, rowid from %s%s" % (", ".join(select), table, m.group("rest"))
        try:
            cur = self.db.execute(sql, params) if params else self.db.execute(sql)
            found = cur.fetchall()
        except sqlite3.Error:
            return None  # the statement as written says what is wrong
        names, hints = [], {}
        for i, (kind, at, _, name) in enumerate(plan):
            names.append(cur.description[at][0] if kind == "plain" else name)
            if kind == "hash":
                hints[i] = TYPE_SHORT_VARBINARY
        plp = self.tds_version >= 0x72000000
        rows = []
        for r in found:
            rowid = r[-1]
            row = []
            for kind, at, what, _ in plan:
                if kind == "plain":
                    row.append(r[at])
                    continue
                column, extra = what
                stored_type, full = r[at], r[at + 1]
                if stored_type == "null":
                    row.append(None)
                elif kind == "hash":
                    row.append(self.hash_value(bare_table, column, rowid, stored_type, extra))
                elif stored_type != "blob":
                    value = self.db.execute('select "%s" from %s where rowid = ?'
                                            % (column.replace('"', '""'), table),
                                            (rowid,)).fetchone()[0]
                    if kind == "range":
                        first, count = substring_range(extra, len(value))
                        value = value[first:first + count]
                    row.append(value)
                else:
                    first, count = (0, full) if kind == "whole" else substring_range(extra, full)
                    if kind == "range":
                        self.maybe_change(bare_table, column, rowid)
                    blob = self.db.blobopen(bare_table, column, rowid, readonly=True)
                    row.append(LazyValue(blob, (self.db_path, bare_table.lower(), rowid, full),
                                         full, first, min(count, self.textsize), plp))
            rows.append(tuple(row))
        return self.result(names, rows, more, base, hints=hints)

    def maybe_change(self, table, column, rowid):
        """The --change-after-ranges fault: before the range after the K-th,
        the value's first and last bytes flip on the server, once: pieces
        read before and after make neither version."""
        k = self.opt.change_after_ranges
        if not k:
            return
        with self.shared.lock:
            self.shared.ranges_served += 1
            now = self.shared.ranges_served == k + 1
        if not now:
            return
        quoted = '"%s"' % column.replace('"', '""')
        value = bytearray(self.db.execute('select %s from "%s" where rowid = ?'
                                          % (quoted, table.replace('"', '""')),
                                          (rowid,)).fetchone()[0])
        if value:
            value[0] ^= 0xFF
            value[-1] ^= 0xFF
            self.db.execute('update "%s" set %s = ? where rowid = ?'
                            % (table.replace('"', '""'), quoted), (bytes(value), rowid))
            self.db.commit()
        self.log("changed the value of row %d of %s" % (rowid, table))

    def hash_value(self, table, column, rowid, stored_type, algorithm):
        if stored_type != "blob":
            value = self.db.execute('select "%s" from "%s" where rowid = ?'
                                    % (column.replace('"', '""'), table.replace('"', '""')),
                                    (rowid,)).fetchone()[0]
            return hash_bytes(algorithm, value)
        name = HASH_ALGORITHMS.get(algorithm.upper())
        if name is None:
            return None
        # Hashing a large value takes a while; while the file is unchanged,
        # the answer is too (inside a transaction it may not be).
        key = None
        if self.trancount == 0 and self.db_path != ":memory:":
            st = os.stat(self.db_path)
            key = (self.db_path, st.st_mtime_ns, st.st_size, table.lower(), column.upper(),
                   rowid, name)
            with self.shared.lock:
                digest = self.shared.hashes.get(key)
            if digest is not None:
                return digest
        h = hashlib.new(name)
        with self.db.blobopen(table, column, rowid, readonly=True) as blob:
            while True:
                piece = blob.read(1 << 20)
                if not piece:
                    break
                h.update(piece)
        digest = h.digest()
        if key is not None:
            with self.shared.lock:
                if len(self.shared.hashes) > 1000:
                    self.shared.hashes.clear()
                self.shared.hashes[key] = digest
        return digest

    # ---- remote procedure calls ---------------------------------------
    def read_type_value(self, data, pos):
        """One parameter's TYPE_INFO and value; gives (value, new position)."""
        t = data[pos]
        pos += 1
        fixed = {TYPE_INT1: ("<B", 1), TYPE_INT2: ("<h", 2), TYPE_INT4: ("<i", 4),
                 TYPE_INT8: ("<q", 8), TYPE_BIT: ("<B", 1)}
        if t in fixed:
            fmt, n = fixed[t]
            return struct.unpack_from(fmt, data, pos)[0], pos + n
        if t in (TYPE_INTN, TYPE_BITN):
            pos += 1  # the largest length
            n = data[pos]
            pos += 1
            if n == 0:
                return None, pos
            fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[n]
            return struct.unpack_from(fmt, data, pos)[0], pos + n
        if t in (TYPE_NVARCHAR, TYPE_NCHAR, TYPE_BIGVARCHAR, TYPE_BIGCHAR, TYPE_BIGVARBINARY,
                 TYPE_BIGBINARY):
            maxlen = struct.unpack_from("<H", data, pos)[0]
            pos += 2
            if t not in (TYPE_BIGVARBINARY, TYPE_BIGBINARY):
                pos += 5  # collation
            if maxlen == 0xFFFF:
                total = struct.unpack_from("<Q", data, pos)[0]
                pos += 8
                if total == PLP_NULL:
                    return None, pos
                raw = bytearray()
                while True:
                    n = struct.unpack_from("<I", data, pos)[0]
                    pos += 4
                    if n == 0:
                        break
                    raw += data[pos:pos + n]
                    pos += n
            else:
                n = struct.unpack_from("<H", data, pos)[0]
                pos += 2
                if n == 0xFFFF:
                    return None, pos
                raw = data[pos:pos + n]
                pos += n
        elif t in (TYPE_NTEXT, TYPE_TEXT, TYPE_IMAGE):
            pos += 4  # the largest length
            if t != TYPE_IMAGE:
                pos += 5  # collation
            n = struct.unpack_from("<i", data, pos)[0]
            pos += 4
            if n < 0:
                return None, pos
            raw = data[pos:pos + n]
            pos += n
        else:
            raise ServerErrorReply(8016, "The incoming RPC request has a parameter of type "
                                         "0x%02X, which this server does not take." % t)
        if t in (TYPE_NVARCHAR, TYPE_NCHAR, TYPE_NTEXT):
            return bytes(raw).decode("utf-16-le"), pos
        if t in (TYPE_BIGVARCHAR, TYPE_BIGCHAR, TYPE_TEXT):
            # The collation's code page (Latin1_General).
            return bytes(raw).decode("cp1252", errors="replace"), pos
        return bytes(raw), pos

    def parse_rpc(self, payload):
        """The procedure's name and its parameters as (name, output, value)."""
        if self.tds_version >= 0x72000000 and len(payload) >= 4:
            total = struct.unpack_from("<I", payload, 0)[0]
            payload = payload[total:]
        pos = 0
        n = struct.unpack_from("<H", payload, pos)[0]
        pos += 2
        if n == 0xFFFF:
            number = struct.unpack_from("<H", payload, pos)[0]
            pos += 2
            proc = PROC_IDS.get(number, "procedure %d" % number)
        else:
            proc = payload[pos:pos + 2 * n].decode("utf-16-le")
            pos += 2 * n
        pos += 2  # option flags
        params = []
        while pos < len(payload) and payload[pos] not in (0x80, 0xFF, 0xFE):
            n = payload[pos]
            name = payload[pos + 1:pos + 1 + 2 * n].decode("utf-16-le")
            pos += 1 + 2 * n
            status = payload[pos]
            pos += 1
            value, pos = self.read_type_value(payload, pos)
            params.append((name, bool(status & 0x01), value))
        return proc.lower(), params

    def return_value(self, ordinal, name, value):
        """RETURNVALUE of an int output parameter."""
        body = struct.pack("<H", ordinal) + b_varchar(name) + bytes([0x01])
        body += struct.pack("<I", 0) if self.tds_version >= 0x72000000 else struct.pack("<H", 0)
        body += struct.pack("<H", 0x0001) + bytes([TYPE_INTN, 4]) + struct.pack("<Bi", 4, value)
        return bytes([TOK_RETURNVALUE]) + body

    @staticmethod
    def bind(declared, values):
        """Values by parameter name: named ones as they come, unnamed ones
        in the order the declaration names them."""
        bound = {}
        unnamed = iter(declared)
        for name, _, value in values:
            key = name.lstrip("@") if name else next(unnamed, "")
            if key:
                bound[key] = value
        return bound

    def handle_rpc(self, payload):
        out = Reply()
        returns = b""
        cut = None
        try:
            try:
                proc, params = self.parse_rpc(payload)
            except (struct.error, IndexError, KeyError, UnicodeDecodeError):
                raise ServerErrorReply(8009, "The incoming RPC request is incorrect.")
            self.log("rpc %s %r" % (proc, [(n, v) for n, _, v in params]))
            stmt = None
            bound = {}
            if proc in ("sp_prepare", "sp_prepexec"):
                if len(params) < 3:
                    raise ServerErrorReply(8144, "Procedure %s has too few arguments." % proc)
                declared = re.findall(r"@(\w+)", params[1][2] or "")
                handle = self.next_handle
                self.next_handle += 1
                self.prepared[handle] = (params[2][2] or "", declared)
                returns = self.return_value(0, params[0][0], handle)
                if proc == "sp_prepexec":
                    stmt = params[2][2] or ""
                    bound = self.bind(declared, params[3:])
            elif proc == "sp_execute":
                handle = params[0][2] if params else None
                if handle not in self.prepared:
                    raise ServerErrorReply(8179, "Could not find prepared statement with handle "
                                                 "%s." % handle)
                stmt, declared = self.prepared[handle]
                bound = self.bind(declared, params[1:])
            elif proc == "sp_executesql":
                if not params:
                    raise ServerErrorReply(8144, "Procedure sp_executesql has too few "
                                                 "arguments.")
                stmt = params[0][2] or ""
                declared = re.findall(r"@(\w+)", params[1][2] or "") if len(params) > 1 else []
                bound = self.bind(declared, params[2:])
            elif proc == "sp_unprepare":
                self.prepared.pop(params[0][2] if params else None, None)
            else:
                raise ServerErrorReply(2812, "Could not find stored procedure '%s'." % proc)
            if stmt is not None:
                if self.opt.delay:
                    time.sleep(self.opt.delay)
                self.done_token = TOK_DONEINPROC
                try:
                    part, cut = self.run_statement(stmt.strip(), DONE_MORE, len(out), bound)
                finally:
                    self.done_token = TOK_DONE
                out += part
            out += struct.pack("<Bi", TOK_RETURNSTATUS, 0) + returns
            out += self.done(DONE_FINAL, token=TOK_DONEPROC)
        except ServerErrorReply as e:
            out += self.message_token(TOK_ERROR, e.number, e.state, e.klass, e.message)
            out += struct.pack("<Bi", TOK_RETURNSTATUS, -6) + returns
            out += self.done(DONE_ERROR, token=TOK_DONEPROC)
        self.send_message(out, cut_at=cut, rate=self.opt.trickle)

    # ---- result sets ---------------------------------------------------
    def result(self, names, rows, more, base, types=None, hints=None):
        if types is None:
            types = []
            for i, name in enumerate(names):
                if hints and i in hints:
                    types.append(hints[i])
                    continue
                sample = next((r[i] for r in rows if r[i] is not None), None)
                if isinstance(sample, (bytes, bytearray, memoryview, LazyValue)) or \
                        (sample is None and name.upper() in CONTENT_COLUMNS):
                    types.append(TYPE_BIGVARBINARY)
                elif isinstance(sample, int):
                    types.append(TYPE_INTN)
                elif isinstance(sample, float):
                    types.append(TYPE_FLTN)
                else:
                    types.append(TYPE_NVARCHAR)
        plp = self.tds_version >= 0x72000000
        head = bytearray(struct.pack("<BH", TOK_COLMETADATA, len(names)))
        for name, t in zip(names, types):
            head += struct.pack("<I", 0) if plp else struct.pack("<H", 0)
            head += struct.pack("<H", 0x0001 | 0x0008)  # nullable, updateable unknown
            if t == TYPE_INTN:
                head += bytes([TYPE_INTN, 8])
            elif t == TYPE_FLTN:
                head += bytes([TYPE_FLTN, 8])
            elif t == TYPE_NVARCHAR:
                head += bytes([TYPE_NVARCHAR]) + struct.pack("<H", 8000) + COLLATION
            elif t == TYPE_SHORT_VARBINARY:
                head += bytes([TYPE_BIGVARBINARY]) + struct.pack("<H", 8000)
            elif plp:
                head += bytes([TYPE_BIGVARBINARY]) + struct.pack("<H", 0xFFFF)
            else:
                head += bytes([TYPE_IMAGE]) + struct.pack("<I", 0x7FFFFFFF)
                head += us_varchar("T")  # table name (7.1)
            head += b_varchar(name)
        out = Reply(head)
        cut = None
        for row in rows:
            out.add(bytes([TOK_ROW]))
            for value, t, name in zip(row, types, names):
                if t == TYPE_INTN:
                    out.add(b"\x00" if value is None else struct.pack("<Bq", 8, int(value)))
                elif t == TYPE_FLTN:
                    out.add(b"\x00" if value is None else struct.pack("<Bd", 8, float(value)))
                elif t == TYPE_NVARCHAR:
                    if value is None:
                        out.add(struct.pack("<H", 0xFFFF))
                    else:
                        data = str(value).encode("utf-16-le")[:8000]
                        out.add(struct.pack("<H", len(data)) + data)
                elif t == TYPE_SHORT_VARBINARY:
                    if value is None:
                        out.add(struct.pack("<H", 0xFFFF))
                    else:
                        data = bytes(value)[:8000]
                        out.add(struct.pack("<H", len(data)) + data)
                else:
                    if value is None:
                        out.add(struct.pack("<Q", PLP_NULL) if plp else b"\x00")
                        continue
                    lazy = isinstance(value, LazyValue)
                    # The server cuts large values to the text size in force
                    # (a stored value read later was cut when it was found).
                    data = None if lazy else bytes(value)[: self.textsize]
                    length = value.length if lazy else len(data)
                    if self.opt.drop_after and length > self.opt.drop_after and cut is None:
                        cut = base + len(out) + self.opt.drop_after
                    if plp:
                        out.add(struct.pack("<Q", length))
                    else:
                        out.add(bytes([16]) + b"\x00" * 16 + b"\x00" * 8)
                        out.add(struct.pack("<I", length))
                    if lazy:
                        out.add_value(value)
                        continue
                    key = LOOSE_CONTENT if name.upper() in CONTENT_COLUMNS else None
                    if not plp:
                        out.add(data, key)
                        continue
                    for i in range(0, len(data), PLP_CHUNK):
                        piece = data[i:i + PLP_CHUNK]
                        out.add(struct.pack("<I", len(piece)))
                        out.add(piece, key)
                    out.add(struct.pack("<I", 0))
        out += self.done(DONE_COUNT | more, len(rows))
        return out, cut

    # ---- main loop -----------------------------------------------------
    def serve(self):
        try:
            while True:
                ptype, payload = self.read_message()
                if ptype == PKT_PRELOGIN:
                    self.handle_prelogin(payload)
                elif ptype == PKT_LOGIN7:
                    if not self.handle_login(payload):
                        return
                elif ptype == PKT_SQL_BATCH:
                    self.handle_batch(payload)
                elif ptype == PKT_RPC:
                    self.handle_rpc(payload)
                elif ptype == PKT_ATTENTION:
                    self.send_message(self.done(DONE_ATTN))
                else:
                    out = self.message_token(TOK_ERROR, 102, 1, 15,
                                             "Request type %d is not supported." % ptype)
                    self.send_message(out + self.done(DONE_ERROR))
        except (ConnectionError, Dropped, OSError):
            pass
        finally:
            if self.db is not None:
                self.db.close()
            try:
                self.sock.close()
            except OSError:
                pass


def serve_connection(conn, opt, shared, chance_drop):
    try:
        conn.settimeout(None)
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        Session(conn, opt, shared, chance_drop).serve()
    finally:
        shared.connection_closed()


def listening_socket(port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", port))
    return sock


def serve_forever(sock, opt, shared, listening):
    """Accepts connections, each served on a thread of its own. While a
    refusal is in force nothing listens on the port, so a client is refused
    at once, as by a server that is down."""
    port = sock.getsockname()[1]
    outage = (opt.refuse_from, opt.refuse_from + opt.refuse_for) if opt.refuse_for else None
    if listening and outage:
        sock.settimeout(0.1)  # wakes now and then to see the outage come
    while True:
        now = time.monotonic() - shared.started
        if outage and outage[0] <= now < outage[1]:
            if listening:
                sock.close()
                sock = None
                listening = False
            time.sleep(min(0.05, outage[1] - now))
            continue
        if sock is None:
            sock = listening_socket(port)
        if not listening:
            sock.listen(1024)
            listening = True
            # Wake now and then while an outage is still to come.
            sock.settimeout(0.1 if outage and now < outage[0] else None)
        try:
            conn, _ = sock.accept()
        except socket.timeout:
            continue
        # Chance faults are drawn here, in the order connections arrive.
        chance_drop = shared.connection_opened()
        threading.Thread(target=serve_connection, args=(conn, opt, shared, chance_drop),
                         daemon=True).start()


def write_stats_every_second(shared):
    while True:
        shared.write_stats()
        time.sleep(1)


def stop(pid_file):
    try:
        with open(pid_file) as f:
            pid = int(f.read().strip())
        os.kill(pid, signal.SIGTERM)
    except (OSError, ValueError):
        pass
    try:
        os.remove(pid_file)
    except OSError:
        pass


def main():
    p = argparse.ArgumentParser(description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--store", help="folder of SQLite databases (D.db)")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--user", default="dorvex")
    p.add_argument("--password", default="dorvex")
    p.add_argument("--refuse-login", action="store_true")
    p.add_argument("--delay", type=float, default=0)
    p.add_argument("--drop-after", type=int, default=0)
    p.add_argument("--trickle", type=int, default=0, metavar="BYTES_PER_SEC")
    p.add_argument("--deny-writes", action="store_true")
    p.add_argument("--fail-on", metavar="TEXT")
    p.add_argument("--rate", type=float, default=0, metavar="BYTES_PER_SEC")
    p.add_argument("--conn-rate", type=float, default=0, metavar="BYTES_PER_SEC")
    p.add_argument("--drop-at", type=float, metavar="FRACTION")
    p.add_argument("--drop-after-bytes", type=int, default=0, metavar="N")
    p.add_argument("--drop-count", type=int, default=1, metavar="K")
    p.add_argument("--stall-after-bytes", type=int, default=0, metavar="N")
    p.add_argument("--stall-seconds", type=float, default=0, metavar="S")
    p.add_argument("--stall-count", type=int, default=1, metavar="K")
    p.add_argument("--refuse-for", type=float, default=0, metavar="SECONDS")
    p.add_argument("--refuse-from", type=float, default=0, metavar="SECONDS")
    p.add_argument("--fault-probability", type=float, default=0, metavar="P")
    p.add_argument("--seed", type=int, default=0)
    p.add_argument("--change-after-ranges", type=int, default=0, metavar="K")
    p.add_argument("--stats", metavar="FILE")
    p.add_argument("--log")
    p.add_argument("--daemon", action="store_true")
    p.add_argument("--port-file")
    p.add_argument("--pid-file")
    p.add_argument("--stop", metavar="PIDFILE")
    opt = p.parse_args()
    if opt.stop:
        stop(opt.stop)
        return 0
    if not opt.store or not os.path.isdir(opt.store):
        p.error("--store must name an existing folder")
    if opt.drop_at is not None and not 0 <= opt.drop_at <= 1:
        p.error("--drop-at takes a fraction from 0 to 1")
    if not 0 <= opt.fault_probability <= 1:
        p.error("--fault-probability takes a probability from 0 to 1")
    if opt.rate < 0 or opt.conn_rate < 0:
        p.error("a rate cannot be negative")
    if opt.stats:
        opt.stats = os.path.abspath(opt.stats)

    # Bound now, so the port is known (and taken); it listens before the
    # port is told, unless the server is to start down.
    sock = listening_socket(opt.port)
    port = sock.getsockname()[1]
    down_at_start = opt.refuse_for > 0 and opt.refuse_from <= 0
    if not down_at_start:
        sock.listen(1024)
    def write_file(path, text):
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.replace(path + ".tmp", path)

    if opt.daemon:
        child = os.fork()
        if child > 0:
            # The socket listens already: the files and the port line may
            # go out before the child serves.
            if opt.pid_file:
                write_file(opt.pid_file, str(child))
            if opt.port_file:
                write_file(opt.port_file, str(port))
            print(port, flush=True)
            os._exit(0)
        os.setsid()
        devnull = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(devnull, fd)
    else:
        if opt.pid_file:
            write_file(opt.pid_file, str(os.getpid()))
        if opt.port_file:
            write_file(opt.port_file, str(port))
        print(port, flush=True)
    shared = Shared(opt)

    def end(*_):
        shared.write_stats(final=True)
        os._exit(0)
    signal.signal(signal.SIGTERM, end)
    threading.current_thread().name = "tds-server"
    if opt.stats:
        threading.Thread(target=write_stats_every_second, args=(shared,), daemon=True).start()
    serve_forever(sock, opt, shared, listening=not down_at_start)
    return 0


if __name__ == "__main__":
    sys.exit(main())
