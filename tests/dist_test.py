#!/usr/bin/env python3
"""The Windows archive, as a user gets it.

    dist_test.py --wine WINE-RUN MAKE_DIST_ARGUMENTS...

Builds the archive twice with scripts/make_dist.py, the second time from
copies of the inputs with other times and permissions, and wants the same
bytes; checks what the archive holds; then unpacks it into a temporary folder
and runs its QRNCLI.EXE there under Wine: the version, a usage error, help,
a rebuild of the demo set (with damage, so a salvage file is left) and a
failure. Exits 0 when everything holds, 1 with every failure listed.
"""

import argparse
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(TOP, "scripts"))
import make_dist  # noqa: E402

EXPECTED_NAMES = ["QRN.EXE", "QRNCLI.EXE", "QRN.SYS", "LUMATEX.VTL", "README.txt"]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print(f"FAILED: {what}", file=sys.stderr)
    return ok


def option(argv, name):
    return argv[argv.index(name) + 1]


def build(argv, out):
    make_dist.make(["--out", out] + argv)
    with open(out, "rb") as f:
        return f.read()


def with_copied_inputs(argv, folder):
    """The arguments, with every input file copied into folder, given another
    time and permissions than the original has."""
    os.makedirs(folder)
    result = []
    take_next = False
    for k, arg in enumerate(argv):
        path = None
        if take_next:
            path, prefix = arg, ""
        elif "=" in arg and not arg.startswith("--"):
            prefix, _, path = arg.partition("=")
            prefix += "="
        take_next = arg in ("--readme", "--licence")
        if path is None:
            result.append(arg)
            continue
        copy = os.path.join(folder, f"{k}-{os.path.basename(path)}")
        shutil.copyfile(path, copy)
        os.chmod(copy, 0o751)
        os.utime(copy, (1234567890, 1234567890))
        result.append(prefix + copy)
    return result


def pe_header(data):
    """(TimeDateStamp, PointerToSymbolTable, NumberOfSymbols) of a PE image,
    or None."""
    at = struct.unpack_from("<I", data, 0x3C)[0]
    if data[at : at + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<III", data, at + 8)


def check_archive(data, version, licence):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        names = [i.filename for i in z.infolist()]
        want = EXPECTED_NAMES + (["LICENSE.txt"] if licence else [])
        check(names == want, f"archive holds {names}, wanted {want}")
        for info in z.infolist():
            check(
                info.date_time == make_dist.ENTRY_TIME,
                f"{info.filename}: time {info.date_time}",
            )
            check(
                info.create_system == 0
                and info.external_attr == make_dist.ARCHIVE_BIT
                and not info.extra,
                f"{info.filename}: carries attributes of the machine that made it",
            )
        for name in ("QRN.EXE", "QRNCLI.EXE"):
            header = pe_header(z.read(name)) if name in names else None
            if check(header is not None, f"{name}: no PE image"):
                stamp, _, symbols = header
                check(stamp == 0, f"{name}: link time {stamp} in its header")
                check(symbols == 0, f"{name}: not stripped: {symbols} symbols")
        if "README.txt" in names:
            text = z.read("README.txt")
            check(b"\n" not in text.replace(b"\r\n", b""), "README.txt: a line not ended by CRLF")
            check(f"QRN {version}".encode() in text, "README.txt: no version")
            check(b"@VERSION@" not in text, "README.txt: @VERSION@ left")
            for needed in (b"QRNCLI.EXE", b"QRN.EXE database [/I]", b"9996", b"QRNTMP.B01",
                           b".S01"):
                check(needed in text, f"README.txt: says nothing of {needed.decode()}")


def wine(wine_run, args, cwd):
    run = subprocess.run(
        [wine_run] + args, cwd=cwd, capture_output=True, timeout=120,
        env=dict(os.environ, WINEDEBUG="-all"),
    )
    def text(b):
        return b.decode("utf-8", "replace").replace("\r\n", "\n")
    return run.returncode, text(run.stdout), text(run.stderr)


def run_unpacked(wine_run, folder, version):
    cli = os.path.join(folder, "QRN", "QRNCLI.EXE")
    data = os.path.join(folder, "data")
    os.makedirs(data)
    subprocess.run([sys.executable, os.path.join(TOP, "scripts", "make_demo_db.py"), data],
                   check=True, capture_output=True)

    # (arguments, exit code, text stdout must hold, text stderr must hold)
    cases = [
        (["--version"], 0, f"qrn {version}\n", ""),
        (["rebuild", "--help"], 0, "usage: qrn rebuild TARGET", ""),
        (["frobnicate", "X.B01"], 2, "", "unknown command frobnicate"),
        (["rebuild", "*.B01"], 0, "rebuilt ", ""),
        (["verify", "QRN001.B01", "--json"], 0, '"damage":[]', ""),
        (["salvage", "QRN001.B01"], 0, "no end marker", ""),
        (["rebuild", "NONE001.B01"], 1, "", "code 2"),
    ]
    for args, code, out, err in cases:
        rc, stdout, stderr = wine(wine_run, [cli] + args, data)
        what = "QRNCLI.EXE " + " ".join(args)
        check(rc == code, f"{what}: exit code {rc}, wanted {code}; stderr: {stderr.strip()}")
        if args == ["--version"]:
            check(stdout == out, f"{what}: printed {stdout!r}")
        else:
            check(out in stdout, f"{what}: stdout lacks {out!r}: {stdout!r}")
        check(err in stderr, f"{what}: stderr lacks {err!r}: {stderr!r}")
        if code == 0:
            check(stderr == "", f"{what}: wrote to stderr: {stderr!r}")
        if args[:2] == ["rebuild", "*.B01"]:
            check(stdout.count("rebuilt ") == 2, f"{what}: not two databases: {stdout!r}")
    left = sorted(os.listdir(data))
    want = ["QRN001.B01", "QRN001.I01", "QRN001.S01", "QRN002.B01", "QRN002.I01"]
    check(left == want, f"the rebuilt set's folder holds {left}, wanted {want}")
    report = wine(wine_run, [cli, "verify", "QRN002.B01", "--json"], data)[1]
    try:
        check(json.loads(report)["mismatch_count"] == 0, "QRN002.B01: index does not match")
    except ValueError:
        check(False, f"verify --json printed no JSON: {report!r}")


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--wine", required=True)
    ours, dist_args = p.parse_known_args(argv)
    version = option(dist_args, "--version")
    licence = "--licence" in dist_args
    with tempfile.TemporaryDirectory(prefix="qrn-dist-") as folder:
        try:
            first = build(dist_args, os.path.join(folder, "first", "qrn.zip"))
            again = build(with_copied_inputs(dist_args, os.path.join(folder, "inputs")),
                          os.path.join(folder, "again", "qrn.zip"))
        except make_dist.DistError as e:
            print(f"FAILED: the archive was not made: {e}", file=sys.stderr)
            return 1
        check(first == again, "two builds of the archive differ")
        check_archive(first, version, licence)
        with zipfile.ZipFile(os.path.join(folder, "first", "qrn.zip")) as z:
            z.extractall(os.path.join(folder, "QRN"))
        run_unpacked(ours.wine, folder, version)
    if failures:
        print(f"{len(failures)} failure(s)", file=sys.stderr)
        return 1
    print("the archive is reproducible and runs")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
