#!/usr/bin/env python3
"""Writes the Windows archive of QRN: the programs, their files, a README.

    make_dist.py --version V --out ZIP [--strip STRIP] --readme README.txt
                 [--licence LICENSE] NAME=PATH...

Each NAME=PATH puts the file PATH into the archive as NAME, in the order
given; names ending in .EXE are stripped first with STRIP (on a copy). The
README (and the licence, when there is one) follow, with @VERSION@ replaced
and CRLF line ends, as Windows users' editors expect.

The same inputs give the same archive, byte for byte: the entries carry a
fixed time and no permissions or extra fields of the machine that made them,
and come in a fixed order. The archive is written beside its final name and
then takes that name, keeping the access of an archive it replaces.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

# The earliest time a zip entry can carry; the same for every build.
ENTRY_TIME = (1980, 1, 1, 0, 0, 0)
# The MS-DOS attribute every file Windows puts into an archive carries.
ARCHIVE_BIT = 0x20


class DistError(Exception):
    pass


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError as e:
        raise DistError(f"{path}: {e.strerror}") from e


def stripped(path, strip):
    """The executable's bytes without its symbols (and debug sections)."""
    if not strip:
        return read_bytes(path)
    with tempfile.TemporaryDirectory() as work:
        copy = os.path.join(work, os.path.basename(path))
        try:
            shutil.copyfile(path, copy)
        except OSError as e:
            raise DistError(f"{path}: {e.strerror}") from e
        # strip writes the time into the image's header, as the linker would
        # (the programs are linked without); SOURCE_DATE_EPOCH sets it.
        run = subprocess.run([strip, "--strip-all", copy], capture_output=True, text=True,
                             env=dict(os.environ, SOURCE_DATE_EPOCH="0"))
        if run.returncode != 0:
            raise DistError(f"{strip} {path}: {run.stderr.strip() or run.returncode}")
        return read_bytes(copy)


def windows_text(data, version):
    """UTF-8 text with @VERSION@ filled in and every line ended by CRLF."""
    text = data.decode("utf-8").replace("@VERSION@", version)
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    if not text.endswith("\n"):
        text += "\n"
    return text.replace("\n", "\r\n").encode("utf-8")


def entries(args):
    """(name, bytes) of every file the archive holds, in its order."""
    out = []
    for item in args.files:
        name, sep, path = item.partition("=")
        if not sep or not name or not path:
            raise DistError(f"{item}: expected NAME=PATH")
        if name.upper().endswith(".EXE"):
            out.append((name, stripped(path, args.strip)))
        else:
            out.append((name, read_bytes(path)))
    out.append(("README.txt", windows_text(read_bytes(args.readme), args.version)))
    if args.licence:
        out.append(("LICENSE.txt", windows_text(read_bytes(args.licence), args.version)))
    names = [n for n, _ in out]
    if len(set(n.upper() for n in names)) != len(names):
        raise DistError(f"two entries of one name: {names}")
    return out


def write_zip(path, files):
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fd, temp = tempfile.mkstemp(prefix=".dist-", suffix=".zip", dir=folder)
    try:
        with os.fdopen(fd, "wb") as raw:
            with zipfile.ZipFile(raw, "w") as z:
                for name, data in files:
                    info = zipfile.ZipInfo(name, date_time=ENTRY_TIME)
                    # Made on MS-DOS, with the archive bit alone: no owner,
                    # group or permissions of the machine that made it.
                    info.create_system = 0
                    info.external_attr = ARCHIVE_BIT
                    info.compress_type = zipfile.ZIP_DEFLATED
                    z.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
            raw.flush()
            os.fsync(raw.fileno())
        if os.path.exists(path):
            shutil.copymode(path, temp)
        else:
            os.chmod(temp, 0o666 & ~current_umask())
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def parse(argv):
    p = argparse.ArgumentParser(description="Writes QRN's Windows archive.")
    p.add_argument("--version", required=True)
    p.add_argument("--out", required=True)
    p.add_argument("--strip", default="")
    p.add_argument("--readme", required=True)
    p.add_argument("--licence", default="")
    p.add_argument("files", nargs="+", metavar="NAME=PATH")
    return p.parse_args(argv)


def make(argv):
    """Writes the archive; returns its path. Raises DistError."""
    args = parse(argv)
    write_zip(args.out, entries(args))
    return args.out


def main(argv):
    try:
        out = make(argv)
    except DistError as e:
        print(f"make_dist: {e}", file=sys.stderr)
        return 1
    print(f"make_dist: wrote {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
