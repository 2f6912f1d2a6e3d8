#!/usr/bin/env python3
"""QRN's speed and memory against cp and SQLite.

    bench.py BUILD_DIR

BUILD_DIR holds qrn and bench/bench_gen (an optimised build: `make bench`).
The work goes to BUILD_DIR/bench-work, made afresh and removed at the end
(QRN_BENCH_KEEP=1 keeps it). Settings from the environment:

    QRN_BENCH_MIB     sizes of the generated data file in MiB, blank- or
                      comma-separated ("256 2000"); each size is one run
    QRN_BENCH_WIN32   a Windows build (holding QRNCLI.EXE) to time under
                      Wine beside the native program (optional); Wine's
                      server is kept running for the whole bench, its cold
                      start timed apart
    QRN_BENCH_REPEAT  runs of each timed step; the median counts (3)
    QRN_BENCH_SEED    seed of the generator (1)

Exit status: 0 when every step ran and the rebuilt database checks out, also
when an aim is missed (those are printed as MISSED); 1 when a step failed.
See bench/README.md for what is measured and how.
"""

import filecmp
import json
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

# The aims, each a ratio of medians from one run.
AIM_REINDEX_VS_SQLITE = 0.2  # at most
AIM_REBUILD_VS_CP = 1.3  # rebuild / (cp + fsync), at most
AIM_MEMBER_VS_CP = 1.5  # add or extract member / (cp + fsync), at most
AIM_PEAK_MIB = 64.0  # below
AIM_GROWTH = 9.0  # largest size's time over the smallest's, at most
AIM_WINE_VS_NATIVE = 1.3  # net of Wine's start-up (server running), at most

# The steps timed both natively and as QRNCLI.EXE under Wine.
WINE_STEPS = ("rebuild", "reindex", "add member", "extract member")

# SQLite's settings for the index build, as a careful application would use
# them: durable commits as qrn's rebuild (which forces its copy to disk), and
# a page cache as large as the memory qrn is allowed in all.
SQLITE_PRAGMAS = [
    "PRAGMA page_size = 4096",
    "PRAGMA journal_mode = DELETE",
    "PRAGMA synchronous = FULL",
    "PRAGMA cache_size = -65536",  # KiB: 64 MiB
    "PRAGMA temp_store = FILE",
    "PRAGMA threads = 0",
]

# The timed part of a SQLite step, run as its own process so that its peak
# memory is its own: argv is the database, the statement, then the pragmas.
# It prints the seconds the statement took (inside a transaction unless it is
# VACUUM, which cannot run in one).
SQLITE_CHILD = r"""
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
for p in sys.argv[3:]:
    db.execute(p).fetchall()
statement = sys.argv[2]
t = time.perf_counter()
if statement == "VACUUM":
    db.execute(statement)
else:
    db.execute("BEGIN")
    db.execute(statement)
    db.execute("COMMIT")
print(time.perf_counter() - t)
db.close()
"""


class StepFailed(Exception):
    pass


# Peak memory: a process's ru_maxrss starts from the high-water mark of the
# memory it was forked and exec'ed from, so a child started straight from this
# (large) Python process would report at least this process's size. Each
# child is therefore started by a small launcher that forks it afresh and
# reports the child's own ru_maxrss from wait4: GNU time when it is there
# (about 1 MiB of its own counted in), else the Python launcher below (about
# 10 MiB counted in, so the peaks read high).
GNU_TIME = "/usr/bin/time"
PY_LAUNCHER = r"""
import os, sys
pid = os.fork()
if pid == 0:
    try:
        os.execvp(sys.argv[2], sys.argv[2:])
    finally:
        os._exit(127)
_, status, usage = os.wait4(pid, 0)
with open(sys.argv[1], "w") as f:
    f.write("%d\n" % usage.ru_maxrss)
sys.exit(os.waitstatus_to_exitcode(status) & 0xFF)
"""


def launcher():
    if os.access(GNU_TIME, os.X_OK):
        return "GNU time (%s -f %%M)" % GNU_TIME
    return "a Python fork/wait4 launcher (peaks include about 10 MiB of its own)"


def run(argv, cwd=None, env=None, capture=False):
    """Runs argv as a child; returns (seconds, peak RSS in MiB, stdout text).

    The seconds are wall-clock, from starting the launcher to reaping it.
    Output goes to files, not pipes, so nothing has to be read while it runs."""
    with tempfile.NamedTemporaryFile("r", prefix="qrn-peak-") as peak_file, \
            tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        if os.access(GNU_TIME, os.X_OK):
            full = [GNU_TIME, "-f", "%M", "-o", peak_file.name, "--"] + argv
        else:
            full = [sys.executable, "-c", PY_LAUNCHER, peak_file.name] + argv
        t = time.perf_counter()
        rc = subprocess.call(full, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=out if capture else subprocess.DEVNULL, stderr=err)
        seconds = time.perf_counter() - t
        out.seek(0)
        err.seek(0)
        stdout_text = out.read().decode(errors="replace")
        stderr_text = err.read().decode(errors="replace")
        peak_lines = peak_file.read().split()
    if rc != 0:
        raise StepFailed("%s exited %d\n%s" % (" ".join(argv), rc, stderr_text))
    try:
        peak_kib = int(peak_lines[-1])
    except (IndexError, ValueError):
        raise StepFailed("no peak memory reported for %s" % " ".join(argv))
    return seconds, peak_kib / 1024.0, stdout_text


def median(results):
    """The median time of several runs, with the highest peak of them all."""
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def settle():
    """Writes back what earlier steps left dirty, so that no step pays for another."""
    os.sync()


def mib(n):
    return n / (1024.0 * 1024.0)


def check_database(qrn, db, want_keys, what):
    _, _, text = run([qrn, "verify", db, "--json"], capture=True)
    r = json.loads(text)
    problems = []
    if r.get("scan_code") != 0:
        problems.append("scan code %s" % r.get("scan_code"))
    if r.get("index_code") != 0:
        problems.append("index code %s" % r.get("index_code"))
    if r.get("mismatch_count") != 0:
        problems.append("%s index entries do not match the data" % r.get("mismatch_count"))
    if r.get("index_keys") != want_keys:
        problems.append("%s keys in the index, %d wanted" % (r.get("index_keys"), want_keys))
    if r.get("damage"):
        problems.append("%d damaged stretches" % len(r["damage"]))
    if problems:
        print("SANITY FAILED: %s: %s" % (what, "; ".join(problems)))
        return False
    print("sanity: %s: qrn verify --json: %d keys, 0 mismatches, no damage" % (what, want_keys))
    return True


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: bench.py BUILD_DIR\n")
        return 2
    build = os.path.abspath(argv[1])
    qrn = os.path.join(build, "qrn")
    gen = os.path.join(build, "bench", "bench_gen")
    for prog in (qrn, gen):
        if not os.access(prog, os.X_OK):
            sys.stderr.write("bench: %s is missing: build it first\n" % prog)
            return 1
    sizes = [int(x) for x in os.environ.get("QRN_BENCH_MIB", "256 2000").replace(",", " ").split()]
    win32 = os.environ.get("QRN_BENCH_WIN32", "")
    qrncli = os.path.join(os.path.abspath(win32), "QRNCLI.EXE") if win32 else ""
    if qrncli and not (os.path.exists(qrncli) and shutil.which("wine")):
        sys.stderr.write("bench: %s or wine is missing: the Wine rows are left out\n" % qrncli)
        qrncli = ""
    repeat = max(1, int(os.environ.get("QRN_BENCH_REPEAT", "3")))
    seed = os.environ.get("QRN_BENCH_SEED", "1")
    keep = os.environ.get("QRN_BENCH_KEEP", "") not in ("", "0")

    wine = Wine(qrncli, repeat) if qrncli else None
    try:
        if wine:
            wine.start()
        return bench_sizes(qrn, gen, build, sizes, repeat, seed, keep, wine)
    except StepFailed as e:
        print("FAILED: %s" % e)
        return 1
    finally:
        if wine:
            wine.stop()


def bench_sizes(qrn, gen, build, sizes, repeat, seed, keep, wine):
    ok = True
    summary = {}
    for size_mib in sizes:
        work = os.path.join(build, "bench-work")
        shutil.rmtree(work, ignore_errors=True)
        os.makedirs(work)
        free = shutil.disk_usage(work).free
        if free < 8 * size_mib * 1024 * 1024:
            sys.stderr.write("bench: %d MiB free in %s, about %d MiB wanted\n" %
                             (free >> 20, work, 8 * size_mib))
            return 1
        try:
            results = bench(qrn, gen, work, size_mib, repeat, seed, wine)
            ok &= results is not None
            if results:
                summary[size_mib] = results
        except StepFailed as e:
            print("FAILED: %s" % e)
            ok = False
        finally:
            if not keep:
                shutil.rmtree(work, ignore_errors=True)
    if len(summary) > 1:
        growth(summary)
    return 0 if ok else 1


def growth(summary):
    """How the times grow from the smallest size to the largest."""
    small, large = min(summary), max(summary)
    print()
    print("growth from %d MiB to %d MiB (the file grows %.1f times)" % (small, large, large / small))
    print("%-32s %10s %10s" % ("measure", "value", "aim"))
    for step in ("qrn rebuild", "qrn reindex"):
        value = summary[large][step][0] / summary[small][step][0]
        print("%-32s %10.2f %10s   %s" % (step + " time", value, "<= %.0f" % AIM_GROWTH,
                                          "met" if value <= AIM_GROWTH else "MISSED"))


def fill_sqlite(db_name, create, insert, rows):
    """Makes a database of one table, with SQLite's settings for the
    benchmark, and fills it in one transaction (untimed)."""
    db = sqlite3.connect(db_name, isolation_level=None)
    for p in SQLITE_PRAGMAS:
        db.execute(p).fetchall()
    db.execute(create)
    db.execute("BEGIN")
    db.executemany(insert, rows)
    db.execute("COMMIT")
    db.close()


def bench(qrn, gen, work, size_mib, repeat, seed, wine):
    source = os.path.join(work, "QRN001.B01")
    print("peak memory measured with %s" % launcher())
    print("== generating %d MiB (seed %s)" % (size_mib, seed))
    _, _, text = run([gen, source, str(size_mib), seed], capture=True)
    print(text.strip())
    with open(source + ".keys", "rb") as f:
        keys = [line.rstrip(b"\n").decode("ascii") for line in f]
    data_bytes = os.path.getsize(source)
    results = {}
    checks = []
    sizes = {}

    # The native program and, when it is timed, the Windows one under Wine
    # take turns at each run of a step, so that both meet the machine in the
    # same state (how much of the page cache is free or reused changes the
    # time of a large write more than anything else here).
    programs = [Program("qrn", [qrn])]
    if wine:
        programs.append(wine.program())

    def check(db, name, verb):
        checks.append(check_database(qrn, db, len(set(keys)), "after %s %s" % (name, verb)))
        if name == "qrn" and verb == "rebuild":
            print("  rebuilt data file %d bytes (was %d)" % (os.path.getsize(db), data_bytes))
        if name == "qrn" and verb == "reindex":
            index_name = os.path.join(os.path.dirname(db), "QRN001.I01")
            sizes["index"] = os.path.getsize(index_name) if os.path.exists(index_name) else 0

    for verb in ("rebuild", "reindex"):
        print("== %s of a fresh copy by %s" % (verb, ", ".join(p.name for p in programs)))
        job_steps(programs, verb, source, work, repeat, results, check)
    index_bytes = sizes.get("index", 0)

    # cp on the same disk, with no copy-on-write shortcut; once as it is and
    # once with the copy forced to disk, as the rebuild forces its copy.
    print("== cp")
    copy = os.path.join(work, "copy.B01")
    for name, argv in (("cp", ["cp", "--reflink=never", source, copy]),
                       ("cp + fsync", ["sh", "-c", 'cp --reflink=never "$1" "$2" && sync "$2"',
                                       "cp", source, copy])):
        runs = []
        for _ in range(repeat):
            if os.path.exists(copy):
                os.remove(copy)
            settle()
            runs.append(run(argv))
        results[name] = median(runs)
    os.remove(copy)

    print("== add and extract of a %d MiB file as a library member by %s" % (
        size_mib, ", ".join(p.name for p in programs)))
    member_steps(programs, source, os.path.join(work, "lib"), repeat, results, checks)
    if wine:
        wine.report_start_up(programs[-1], results)

    # SQLite: the keys go into a table untimed; only CREATE INDEX is timed.
    print("== SQLite CREATE INDEX over the same %d keys" % len(keys))
    env = dict(os.environ, SQLITE_TMPDIR=work)
    runs = []
    sqlite_bytes = 0
    for i in range(repeat):
        db_name = os.path.join(work, "keys%d.sqlite" % i)
        fill_sqlite(db_name, "CREATE TABLE keys(key TEXT NOT NULL)",
                    "INSERT INTO keys(key) VALUES (?)", ((k,) for k in keys))
        settle()
        _, peak, text = run([sys.executable, "-c", SQLITE_CHILD, db_name,
                             "CREATE INDEX keys_key ON keys(key)"] + SQLITE_PRAGMAS,
                            env=env, capture=True)
        runs.append((float(text.strip()), peak))
        sqlite_bytes = os.path.getsize(db_name)
        os.remove(db_name)
    results["SQLite CREATE INDEX"] = median(runs)

    # SQLite VACUUM: a table of the same records (a key and a payload of the
    # data file's average record size), rewritten whole; filling it is not
    # timed.
    print("== SQLite VACUUM of a table of %d records" % len(keys))
    payload = max(1, data_bytes // max(1, len(keys)) - 22)
    runs = []
    for i in range(repeat):
        db_name = os.path.join(work, "records%d.sqlite" % i)
        fill_sqlite(db_name,
                    "CREATE TABLE records(key TEXT NOT NULL, payload BLOB NOT NULL)",
                    "INSERT INTO records VALUES (?, randomblob(?))",
                    ((k, payload) for k in keys))
        settle()
        _, peak, text = run([sys.executable, "-c", SQLITE_CHILD, db_name, "VACUUM"] + SQLITE_PRAGMAS,
                            env=env, capture=True)
        runs.append((float(text.strip()), peak))
        os.remove(db_name)
    results["SQLite VACUUM"] = median(runs)

    report(results, size_mib, data_bytes, index_bytes, sqlite_bytes, len(keys), repeat)
    return results if all(checks) else None


def job_steps(programs, verb, source, work, repeat, results, check):
    """Each program's VERB (rebuild or reindex) of a fresh copy of source, in
    a folder of its own (the job's new files are made beside the data file),
    the programs taking turns; the medians go to results as "NAME VERB".
    check(data file, name, verb) looks at each program's first result."""
    runs = {p.name: [] for p in programs}
    folder = os.path.join(work, verb)
    for i in range(repeat):
        for p in programs:
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
            db = os.path.join(folder, "QRN001.B01")
            shutil.copyfile(source, db)
            settle()
            runs[p.name].append(p.run([verb, "QRN001.B01"], folder))
            if i == 0:
                check(db, p.name, verb)
    shutil.rmtree(folder)
    for name in runs:
        results["%s %s" % (name, verb)] = median(runs[name])


def member_steps(programs, source, lib, repeat, results, checks):
    """A library member as large as the data file, added to a new library
    and extracted again (each forced to disk, as the operations do), by each
    program in turn; the medians go to results as "NAME add member" and
    "NAME extract member". Whether each program's first extracted file
    equals the one added goes to checks."""
    out = os.path.join(lib, "out")
    shutil.rmtree(lib, ignore_errors=True)
    os.makedirs(out)
    shutil.copyfile(source, os.path.join(lib, "BIG.DAT"))
    add_runs = {p.name: [] for p in programs}
    extract_runs = {p.name: [] for p in programs}
    for i in range(repeat):
        for p in programs:
            name = p.name
            for f in ("QRN100.B01", "QRN100.I01", os.path.join("out", "BIG.DAT")):
                if os.path.exists(os.path.join(lib, f)):
                    os.remove(os.path.join(lib, f))
            settle()
            add_runs[name].append(p.run(["add", "QRN100.B01", "BIG.DAT"], lib))
            settle()
            extract_runs[name].append(p.run(["extract", "QRN100.B01", "out/BIG.DAT"], lib))
            if i == 0:
                same = filecmp.cmp(source, os.path.join(out, "BIG.DAT"), shallow=False)
                if not same:
                    print("SANITY FAILED: %s: the extracted member differs from the file added" %
                          name)
                checks.append(same)
    for name in add_runs:
        results[name + " add member"] = median(add_runs[name])
        results[name + " extract member"] = median(extract_runs[name])
    shutil.rmtree(lib)


class Program:
    """A program the steps are timed with: its name in the table, the
    command that starts it and its environment. With start_ups (a list), each
    timed run is preceded by a timed `--help`, so that the start-up it is
    net of is measured in the same state of the machine as the run."""

    def __init__(self, name, argv, env=None, start_ups=None):
        self.name = name
        self.argv = argv
        self.env = env
        self.start_ups = start_ups

    def run(self, args, cwd):
        if self.start_ups is not None:
            self.start_ups.append(run(self.argv + ["--help"], cwd=cwd, env=self.env))
        return run(self.argv + args, cwd=cwd, env=self.env)


class Wine:
    """QRNCLI.EXE under Wine, with Wine's server kept running for the whole
    bench so that no timed run pays for starting it. Its cold start (no
    server running) is timed once, before the server is started for good."""

    def __init__(self, qrncli, repeat):
        self.top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        self.qrncli = qrncli
        self.repeat = repeat
        self.env = dict(os.environ, WINEDEBUG="-all", WINEARCH="win32",
                        WINEPREFIX=os.environ.get("WINEPREFIX",
                                                  os.path.join(self.top, "build", "wineprefix")))
        self.cold_start = None

    def start(self):
        """Times the cold start, then leaves the server running for good."""
        print("== Wine: prefix %s" % self.env["WINEPREFIX"])
        # The first start makes the prefix when there is none; it is not timed.
        run([os.path.join(self.top, "scripts", "wine-run"), self.qrncli, "--help"], env=self.env)
        cold = []
        for _ in range(self.repeat):
            self.stop()
            cold.append(run(["wine", self.qrncli, "--help"], env=self.env))
        self.cold_start = median(cold)
        self.stop()
        # -p: persistent; the server detaches once it is ready. One untimed
        # run then starts Wine's own services, which stay with the server.
        if subprocess.call(["wineserver", "-p"], env=self.env) != 0:
            raise StepFailed("wineserver -p did not start a server")
        run(["wine", self.qrncli, "--help"], env=self.env)

    def stop(self):
        """Stops the prefix's server (wineserver -k) and waits until it has gone."""
        subprocess.call(["wineserver", "-k"], env=self.env,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.call(["wineserver", "-w"], env=self.env)

    def program(self):
        """QRNCLI.EXE under Wine, its start-up timed before each run. One
        untimed run first wakes whatever of Wine the steps before pushed out
        of memory."""
        run(["wine", self.qrncli, "--help"], env=self.env)
        return Program("QRNCLI.EXE", ["wine", self.qrncli], self.env, start_ups=[])

    def report_start_up(self, program, results):
        """The cold start, timed once, and the median start-up with the
        server running, taken before each of the program's timed runs."""
        results["Wine cold start"] = self.cold_start
        results["Wine start-up"] = median(program.start_ups)


def report(results, size_mib, data_bytes, index_bytes, sqlite_bytes, nkeys, repeat):
    print()
    print("QRN benchmark: %.1f MiB data file, %d keys, %s" % (
        mib(data_bytes), nkeys, "one run each" if repeat == 1 else
        "median of %d runs each (peak: the highest of them)" % repeat))
    print("qrn index file %.1f MiB; SQLite database with its index %.1f MiB" % (
        mib(index_bytes), mib(sqlite_bytes)))
    print()
    print("%-26s %10s %10s %10s" % ("step", "seconds", "MiB/s", "peak MiB"))
    order = ["qrn rebuild", "qrn reindex", "cp", "cp + fsync", "qrn add member",
             "qrn extract member", "SQLite CREATE INDEX", "SQLite VACUUM", "Wine cold start",
             "Wine start-up"] + ["QRNCLI.EXE " + step for step in WINE_STEPS]
    for name in [n for n in order if n in results]:
        sec, peak = results[name]
        timed_file = not name.startswith("SQLite") and not name.startswith("Wine")
        rate = mib(data_bytes) / sec if sec > 0 and timed_file else 0
        print("%-26s %10.3f %10s %10.1f" % (name, sec, "%.0f" % rate if rate else "-", peak))
    print()

    def ratio(a, b, less=0.0):
        return (results[a][0] - less) / results[b][0] if results[b][0] > 0 else float("inf")

    def at_most(name, value, aim):
        return (name, value, "<= %.2g" % aim, value <= aim)

    qrn_peak = max(results["qrn " + step][1] for step in WINE_STEPS)
    checks = [
        at_most("rebuild / (cp + fsync)", ratio("qrn rebuild", "cp + fsync"), AIM_REBUILD_VS_CP),
        at_most("add member / (cp + fsync)", ratio("qrn add member", "cp + fsync"),
                AIM_MEMBER_VS_CP),
        at_most("extract member / (cp + fsync)", ratio("qrn extract member", "cp + fsync"),
                AIM_MEMBER_VS_CP),
        at_most("reindex / SQLite CREATE INDEX", ratio("qrn reindex", "SQLite CREATE INDEX"),
                AIM_REINDEX_VS_SQLITE),
        ("qrn peak memory (MiB)", qrn_peak, "< %.0f" % AIM_PEAK_MIB, qrn_peak < AIM_PEAK_MIB),
    ]
    if "Wine start-up" in results:
        start = results["Wine start-up"][0]
        for step in WINE_STEPS:
            checks.append(at_most("Wine %s (net) / native" % step,
                                  ratio("QRNCLI.EXE " + step, "qrn " + step, start),
                                  AIM_WINE_VS_NATIVE))
    print("%-36s %10s %10s" % ("measure (ratios of medians)", "value", "aim"))
    for name, value, aim, met in checks:
        print("%-36s %10.2f %10s   %s" % (name, value, aim, "met" if met else "MISSED"))
    print("(for reference, no aim: rebuild / SQLite VACUUM %.2f, rebuild / plain cp %.2f)" % (
        ratio("qrn rebuild", "SQLite VACUUM"), ratio("qrn rebuild", "cp")))
    missed = [c[0] for c in checks if not c[3]]
    print()
    print("MISSED: %s" % ", ".join(missed) if missed else "all aims met")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
