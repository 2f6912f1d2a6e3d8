#!/usr/bin/env python3
"""Makes the demo's numbered set of QRN data files: a worn database and a library.

    make_demo_db.py FOLDER          writes FOLDER/QRN001.B01 and FOLDER/QRN002.B01
    make_demo_db.py --check FILE    walks a data file backwards, as a rebuild
                                    does, and prints what it finds

QRN001.B01 is a plain database: a few dozen records, each a text keyed by a
program's name, with the kinds of wear a real file picks up: deleted records,
a record written twice (the later copy wins), a record with a negative length
field, a stretch of garbage between two records, a record whose end marker was
overwritten and a torn write after the last record. Its records are not files,
so it is no library. QRN002.B01 is a sound library: a dozen small text files
kept as members (each record a member header, the file's bytes and the
trailer, as `qrn add` writes them), one of them deleted and one updated (its
older record marked deleted). No index file is written: a rebuild makes it.

The output is the same on every run (fixed seed).
"""

import os
import random
import struct
import sys
import zlib

MARKER = bytes([0x9F, 0x69, 0x6E, 0x0D, 0x0A, 0x1A])
TRAILER = 22
KEY_SIZE = 12
DELETED = 0x0F
SEED = 19940317

TYPES = ["SOURCE", "COPYBOOK", "JCL", "REPORT", "SCREEN", "MACRO", "DATA", "DOC"]
AUTHORS = ["M.KELLER", "A.OSEI", "J.NOVAK", "S.TANAKA", "R.BAUER", "L.MORENO", "P.LINDQVIST"]
WORDS = [
    "ACCOUNT", "AMOUNT", "BALANCE", "BATCH", "CLOSE", "CUSTOMER", "DATE", "DEBIT",
    "CREDIT", "ENTRY", "FILE", "HEADER", "INVOICE", "LEDGER", "LINE", "MONTH",
    "NUMBER", "OPEN", "ORDER", "PERIOD", "PRINT", "RATE", "READ", "RECORD",
    "REPORT", "STATUS", "TOTAL", "TAX", "UPDATE", "VALUE", "WRITE", "YEAR",
]
VERBS = ["MOVE", "ADD", "COMPUTE", "IF", "PERFORM", "READ", "WRITE", "DISPLAY", "CALL"]

# Member names of the main file, in the order they were first stored.
MAIN_MEMBERS = [
    "INVOICE01", "INVOICE02", "INVOICE03", "PAYROLL", "PAYSLIP", "LEDGER",
    "GLPOST", "GLCLOSE", "CUSTMAST", "CUSTOMERLIST", "ORDENTRY", "ORDPRINT",
    "STOCK", "STOCKVAL", "VATCALC", "VATRPT", "BANKREC", "CHEQUES", "DUNNING",
    "STATEMNT", "ARAGING", "APAGING", "BUDGET", "FORECAST", "MENU", "LOGON",
    "PRTSETUP", "DATEUTIL", "NUMEDIT", "CURRENCY", "YEAREND", "BACKUP",
    "RESTORE", "ARCHIVE", "HELPTEXT", "ERRMSGS", "SCREEN01", "SCREEN02",
]
# Members deleted later: their keys get the deleted byte in front.
MAIN_DELETED = {"INVOICE03", "GLCLOSE", "ORDPRINT", "STOCKVAL", "SCREEN02"}
# A member stored a second time further on (an update appends a new copy).
MAIN_UPDATED = "PAYROLL"
# The record whose length field is written negative.
MAIN_NEGATIVE = "LEDGER"
# Garbage goes right after this record; this one loses its end marker.
MAIN_GARBAGE_AFTER = "STOCK"
MAIN_NO_MARKER = "ARAGING"

# The library's members: file names, at most 12 characters.
SECOND_MEMBERS = [
    "README.TXT", "CHANGES.TXT", "INSTALL.TXT", "LICENSE.TXT", "CONFIG.INI", "SETUP01.BAT",
    "SETUP02.BAT", "TOOLS.TXT", "SAMPLES.TXT", "FAQ.TXT", "CONTACTS.CSV", "NOTES.TXT",
]
SECOND_DELETED = {"SETUP01.BAT"}
# Stored again at the end: the older record is marked deleted, as an update does.
SECOND_UPDATED = "NOTES.TXT"

# A library member's header (jobs/member.cc): magic, version, header size,
# content length, modification time, content CRC, name, the record it replaces.
MEMBER_MAGIC = bytes([0x51, 0x4D, 0x42, 0x1A])
MEMBER_HEADER = 48
# 2024-03-01 09:00:00 UTC in 100-ns ticks since 1601-01-01.
MEMBER_TIME = (1709283600 + 11644473600) * 10000000


def payload(rng, name, version=1):
    """The text of a library member: a short header and some lines of content."""
    kind = rng.choice(TYPES)
    # A later copy of a member is also a later edition of it.
    year = 1999 if version > 1 else rng.randint(1989, 1998)
    date = "%04d-%02d-%02d" % (year, rng.randint(1, 12), rng.randint(1, 28))
    lines = []
    for n in range(rng.randint(3, 12)):
        a, b = rng.sample(WORDS, 2)
        lines.append("%05d  %-8s %s-%s TO %s" % ((n + 1) * 10, rng.choice(VERBS), a, b,
                                                rng.choice(WORDS)))
    head = [
        "MEMBER   %s" % name,
        "TYPE     %s" % kind,
        "DATE     %s" % date,
        "AUTHOR   %s" % rng.choice(AUTHORS),
        "VERSION  %d" % version,
        "LINES    %d" % len(lines),
        "-" * 40,
    ]
    return ("\r\n".join(head + lines) + "\r\n").encode("ascii")


def raw_key(name, pad_byte, mixed=False):
    """name left-aligned in 12 bytes, padded with pad_byte (or a mix of both)."""
    key = name.encode("ascii")[:KEY_SIZE]
    fill = KEY_SIZE - len(key)
    if mixed and fill >= 2:
        half = fill // 2
        return key + b"\x00" * half + b" " * (fill - half)
    return key + bytes([pad_byte]) * fill


def record(body, key, negative=False):
    length = len(body) + TRAILER
    field = -length if negative else length
    assert len(key) == KEY_SIZE
    return body + struct.pack("<i", field) + key + MARKER


def garbage(rng, n):
    """n bytes of noise that hold no end marker, not even a partial one at its ends."""
    while True:
        g = bytes(rng.randrange(256) for _ in range(n))
        if MARKER[0] not in g and MARKER[-1] not in g:
            return g


def build_main(rng):
    out = bytearray()
    info = {"records": 0, "deleted": 0, "damage": [], "negative": 0, "updated": 0}
    order = list(MAIN_MEMBERS)
    # The update of one member lands about two thirds of the way in.
    order.insert(len(order) * 2 // 3, MAIN_UPDATED)
    seen = set()
    for i, name in enumerate(order):
        version = 2 if name in seen else 1
        seen.add(name)
        pad = 0x20 if i % 2 == 0 else 0x00
        key = raw_key(name, pad, mixed=(name == "BUDGET"))
        if name in MAIN_DELETED:
            key = bytes([DELETED]) + key[1:]
        rec = record(payload(rng, name, version), key, negative=(name == MAIN_NEGATIVE))
        start = len(out)
        if name == MAIN_NO_MARKER:
            # A sector that was written half: the marker is gone, so the scan
            # cannot tell where this record ends and steps over all of it.
            rec = rec[:-len(MARKER)] + b"\x00\x00\x00\x00\x00\x00"
            info["damage"].append((start, len(rec), "record without end marker"))
        else:
            info["records"] += 1
            if name in MAIN_DELETED:
                info["deleted"] += 1
            if name == MAIN_NEGATIVE:
                info["negative"] += 1
            if version == 2:
                info["updated"] += 1
        out += rec
        if name == MAIN_GARBAGE_AFTER:
            g = garbage(rng, 50)
            info["damage"].append((len(out), len(g), "garbage between records"))
            out += g
    # A torn write at the end: part of a record that never got its trailer.
    tail = payload(rng, "INVOICE04")[:41]
    info["damage"].append((len(out), len(tail), "torn write after the last record"))
    out += tail
    return bytes(out), info


def member_body(content, name, modified, replaces=0):
    """A member record's payload: its 48-byte header, then the file's bytes."""
    raw_name = name.encode("ascii")
    assert 1 <= len(raw_name) <= KEY_SIZE
    head = (MEMBER_MAGIC + struct.pack("<HHIqI", 1, MEMBER_HEADER, len(content), modified,
                                       zlib.crc32(content))
            + bytes([len(raw_name)]) + raw_name.ljust(KEY_SIZE, b"\x00")
            + struct.pack("<I", replaces) + b"\x00" * 3)
    head += struct.pack("<I", zlib.crc32(head))
    assert len(head) == MEMBER_HEADER
    return head + content


def build_second(rng):
    out = bytearray()
    info = {"records": 0, "deleted": 0, "damage": [], "negative": 0, "updated": 0}
    ends = {}
    for i, name in enumerate(SECOND_MEMBERS + [SECOND_UPDATED]):
        key = raw_key(name.upper(), 0x20)
        replaces = ends.get(name, 0)
        if replaces:
            # The older record is marked deleted: the new one replaces it.
            out[replaces - 18] = DELETED
            info["deleted"] += 1
        elif name in SECOND_DELETED:
            key = bytes([DELETED]) + key[1:]
            info["deleted"] += 1
        body = member_body(payload(rng, name, 2 if replaces else 1), name,
                           MEMBER_TIME + i * 36000000000, replaces)
        out += record(body, key)
        ends[name] = len(out)
        info["records"] += 1
    return bytes(out), info


def scan(data):
    """Walks data from its end backwards, as the rebuild does. Returns (records, damage):
    records as (start, end, key, deleted), newest first; damage as (offset, length)."""
    records, damage = [], []
    pos = len(data)
    while pos >= TRAILER:
        if data[pos - 6:pos] == MARKER:
            field = struct.unpack("<i", data[pos - 22:pos - 18])[0]
            length = abs(field)
            if TRAILER <= length <= pos:
                key = data[pos - 18:pos - 6].rstrip(b"\x00 ")
                records.append((pos - length, pos, key, DELETED in key))
                pos -= length
                continue
            search = pos - 6
        else:
            search = pos
        found = data.rfind(MARKER, 0, search)
        if found < 0:
            damage.append((0, pos))
            break
        damage.append((found + 6, pos - found - 6))
        pos = found + 6
    return records, damage


def check(path):
    with open(path, "rb") as f:
        data = f.read()
    records, damage = scan(data)
    live = [r for r in records if not r[3]]
    keys = set()
    dups = 0
    for r in live:  # newest first: a key seen already is an older copy
        if r[2] in keys:
            dups += 1
        keys.add(r[2])
    print("%s: %d bytes, %d records (%d live, %d deleted, %d older copies), "
          "%d damaged stretches (%d bytes)" % (
              path, len(data), len(records), len(live), len(records) - len(live), dups,
              len(damage), sum(d[1] for d in damage)))
    for off, n in reversed(damage):
        print("  damaged at %d, %d bytes" % (off, n))
    return records, damage


def write(folder, name, data, info):
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(data)
    records, damage = scan(data)
    # The file must read back exactly as it was meant to.
    assert len(records) == info["records"], (name, len(records), info["records"])
    assert sum(1 for r in records if r[3]) == info["deleted"]
    assert sorted(damage) == sorted((d[0], d[1]) for d in info["damage"]), (damage, info)
    live = info["records"] - info["deleted"]
    print("%s: %d bytes, %d records: %d live (%d keys), %d deleted" % (
        name, len(data), info["records"], live, live - info["updated"], info["deleted"]))
    if info["negative"]:
        print("  %d record with a negative length field" % info["negative"])
    if info["updated"]:
        print("  %d key stored twice: the later copy wins" % info["updated"])
    for off, n, what in info["damage"]:
        print("  damaged at %d, %d bytes: %s" % (off, n, what))


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        check(argv[2])
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: make_demo_db.py FOLDER | --check DATAFILE\n")
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    rng = random.Random(SEED)
    data, info = build_main(rng)
    write(folder, "QRN001.B01", data, info)
    data, info = build_second(rng)
    write(folder, "QRN002.B01", data, info)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
