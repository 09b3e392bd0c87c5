#!/usr/bin/env python3
"""Whole-process benchmark of satroute on a generated network.

  python3 bench/run_bench.py PRESET [--runs N] [--binary PATH] [--python PATH] [--markdown]

PRESET is one of tools/gen_network.py's presets (small, medium, large, ...). The link files
live in bench/data/PRESET/ (git-ignored); when that folder is missing the generator writes it
first, together with `query`, the generator's suggested USER GATEWAY pair.

After one warm-up read of the three files, each round runs, one after another:

  start only  `true`: what starting a program costs, included in every other row;
  read floor  wc -l over the three files: the least any program reading them must pay;
  satroute    the binary (default build/default/satroute) on the suggested query, which loads
              a large file on every core it may use;
  satroute, 1 thread  the same under `taskset -c 0`: one core, so the one-thread load (not
              when this process may use only one core);
  NetworkX    bench/networkx_route.py, the Python program a user would write instead
              (not on `large`, nor when NetworkX cannot be imported);
  pandas+SciPy  bench/scipy_route.py, what a numeric Python user would write instead: read_csv,
              factorize, a CSR matrix, csgraph's Dijkstra (not on `large`, nor when pandas
              or SciPy cannot be imported).

Then, after a program that takes and gives back twice the input's size of memory (`memory
hog`, so that the next program's memory comes fresh from the system, as after NetworkX),
`satroute, cold` in the even rounds and `satroute, 1 thread, cold` in the odd ones.

For each program it prints the median wall time over the rounds (default 5, 3 on `large`) and
the peak resident set size of the program's process (largest over the rounds, from wait4; see
Launcher), then
the ratios: satroute / read floor and NetworkX / satroute in wall time, satroute's data rows
per second, and satroute's peak RSS per input byte.

It then checks the routes: satroute prints no cost, so the bench computes the total of each
route itself (the cheapest link of each consecutive pair, costs as satroute defines them,
summed in route order from 0) and compares satroute's total with NetworkX's. Without NetworkX,
the generator's own Dijkstra is the reference. A route that is not cheapest, a failed run or
a varying output ends the bench with status 1.

The binary is copied once before the first round, so that a rebuild during the bench cannot
mix two builds in one measurement.
"""

from __future__ import annotations

import argparse
import csv
import importlib.util
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GENERATOR = os.path.join(ROOT, "tools", "gen_network.py")
PEER = os.path.join(HERE, "networkx_route.py")
NUMERIC_PEER = os.path.join(HERE, "scipy_route.py")
NUMERIC = "pandas+SciPy"
ONE_THREAD = "satroute, 1 thread"
DATA = os.path.join(HERE, "data")
DEFAULT_BINARY = os.path.join(ROOT, "build", "default", "satroute")
BUILD_COMMAND = "cmake --preset default && cmake --build --preset default"
FILES = ("gateways.csv", "satellites.csv", "users.csv")  # in satroute's argument order
QUERY_FILE = "query"
NO_PEER_PRESETS = {"large"}  # NetworkX would take too long and too much memory there


class BenchError(Exception):
    """A problem that ends the bench with a message (exit status 2)."""


class Failure(BenchError):
    """A measured program failed or gave a wrong answer (exit status 1)."""


def load_generator():
    sys.dont_write_bytecode = True  # no __pycache__ in tools/
    spec = importlib.util.spec_from_file_location("gen_network", GENERATOR)
    module = importlib.util.module_from_spec(spec)
    sys.modules["gen_network"] = module
    spec.loader.exec_module(module)
    return module


# ---------------------------------------------------------------------------------------------
# Data.

QUERY_LINE = re.compile(r"^query: satroute (\S+) (\S+) ", re.MULTILINE)


def generate(preset: str, data_dir: str) -> None:
    """Writes the preset's link files and its query into `data_dir`, through a scratch folder
    renamed at the end, so that an interrupted run leaves no half-written data behind."""
    scratch = f"{data_dir}.partial-{os.getpid()}"
    shutil.rmtree(scratch, ignore_errors=True)
    print(f"generating {preset} into {os.path.relpath(data_dir)} ...", file=sys.stderr)
    try:
        proc = subprocess.run(
            [sys.executable, GENERATOR, "--preset", preset, "--out", scratch],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            text=True,
        )
        sys.stderr.write(proc.stderr)
        if proc.returncode != 0:
            raise BenchError(f"the generator failed (exit status {proc.returncode})")
        m = QUERY_LINE.search(proc.stderr)
        if not m:
            raise BenchError("the generator suggested no query")
        with open(os.path.join(scratch, QUERY_FILE), "w", encoding="utf-8") as f:
            f.write(f"{m.group(1)} {m.group(2)}\n")
        os.replace(scratch, data_dir)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def suggested_query(preset: str) -> tuple[str, str]:
    """The generator's suggested query, recomputed: the query depends only on the gateways and
    the named users, which come first, so a run with only as many users as there are named
    ones picks the same pair."""
    gen = load_generator()
    if preset not in gen.PRESETS:
        raise BenchError(f"the generator has no preset {preset!r}")
    p = gen.PRESETS[preset]
    with tempfile.TemporaryDirectory() as tmp:
        summary = gen.generate(p, gen.DEFAULT_SEED, tmp, len(p.user_cities))
    if not summary.named_users:
        raise BenchError(f"preset {preset} has no named user to start a query from")
    return gen.suggest_query(summary)


def prepare(preset: str) -> tuple[str, list[str], tuple[str, str]]:
    if not re.fullmatch(r"[A-Za-z0-9_-]+", preset):
        raise BenchError(f"not a preset name: {preset!r}")
    data_dir = os.path.join(DATA, preset)
    if not os.path.isdir(data_dir):
        os.makedirs(DATA, exist_ok=True)
        generate(preset, data_dir)
    paths = [os.path.join(data_dir, f) for f in FILES]
    missing = [p for p in paths if not os.path.isfile(p)]
    if missing:
        lacks = ", ".join(os.path.basename(p) for p in missing)
        raise BenchError(
            f"{os.path.relpath(data_dir)} lacks {lacks}: remove the folder and run "
            f"again to regenerate it"
        )
    query_path = os.path.join(data_dir, QUERY_FILE)
    try:
        with open(query_path, encoding="utf-8") as f:
            user, gateway = f.read().split()
    except FileNotFoundError:
        user, gateway = suggested_query(preset)
        with open(query_path, "w", encoding="utf-8") as f:
            f.write(f"{user} {gateway}\n")
    return data_dir, paths, (user, gateway)


@dataclass
class Input:
    bytes: int
    rows: int  # data rows: lines after each file's header
    line_feeds: int


def warm_up(paths: list[str]) -> Input:
    """Reads every file once (into the page cache) and counts its lines."""
    total_bytes = total_rows = total_lf = 0
    for path in paths:
        lines = 0
        last = b"\n"
        with open(path, "rb", buffering=0) as f:
            while chunk := f.read(1 << 20):
                lines += chunk.count(b"\n")
                last = chunk[-1:]
        total_lf += lines
        if last != b"\n":
            lines += 1  # a last line without a line feed
        total_bytes += os.path.getsize(path)
        total_rows += max(lines - 1, 0)
    return Input(total_bytes, total_rows, total_lf)


# ---------------------------------------------------------------------------------------------
# Measuring.


@dataclass
class Run:
    wall: float  # seconds
    max_rss: int  # bytes
    cpu: float  # seconds of user and system time, of every thread
    status: int
    stdout: bytes
    stderr: bytes


class Launcher:
    """Runs a program and measures its wall time and peak RSS.

    Linux carries a process's high-water mark of resident memory across fork and exec, so a
    program started straight from this Python process would report at least this process's
    own peak (some 15 MiB) as its own. Instead `setsid --fork` starts the program from its own
    small process and exits at once; this process, made a child subreaper, inherits the
    orphan and reaps it with wait4. Its peak RSS then carries only setsid's (about 1 MiB).
    Where that is not possible the program is started directly, and small figures are upper
    bounds."""

    PR_SET_CHILD_SUBREAPER = 36

    def __init__(self):
        self.setsid = shutil.which("setsid")
        self.exact = self.setsid is not None and self._become_subreaper()

    @classmethod
    def _become_subreaper(cls) -> bool:
        try:
            import ctypes

            libc = ctypes.CDLL(None, use_errno=True)
            return libc.prctl(cls.PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0
        except (OSError, AttributeError):
            return False

    @staticmethod
    def _only_child() -> int | None:
        """The pid of this process's only child, or None if /proc cannot tell."""
        try:
            with open(f"/proc/self/task/{os.getpid()}/children", encoding="ascii") as f:
                pids = f.read().split()
        except OSError:
            return None
        return int(pids[0]) if len(pids) == 1 else None

    def run(self, cmd: list[str]) -> Run:
        """Runs `cmd` with its output in scratch files; wall time from before the first fork
        to after the program is reaped."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            t0 = time.perf_counter()
            if self.exact:
                hop = subprocess.Popen(
                    [self.setsid, "--fork", *cmd], stdin=subprocess.DEVNULL, stdout=out, stderr=err
                )
                if hop.wait() != 0:
                    raise BenchError(f"setsid --fork failed (exit status {hop.returncode})")
                # The orphaned program is now this process's only child. It runs in a session
                # of its own, out of reach of the terminal's ^C: stop it when the bench stops.
                pid = self._only_child()
                try:
                    _, wait_status, usage = os.wait4(-1 if pid is None else pid, 0)
                except BaseException:
                    if pid is not None:
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                    raise
            else:
                proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
                _, wait_status, usage = os.wait4(proc.pid, 0)
                proc.returncode = os.waitstatus_to_exitcode(wait_status)
            wall = time.perf_counter() - t0
            out.seek(0)
            err.seek(0)
            return Run(
                wall,
                usage.ru_maxrss * 1024,
                usage.ru_utime + usage.ru_stime,
                os.waitstatus_to_exitcode(wait_status),
                out.read(),
                err.read(),
            )


@dataclass
class Tool:
    name: str
    cmd: list[str]
    parity: int | None = None  # runs only in the rounds of this parity (0: even, 1: odd)
    runs: list[Run] = field(default_factory=list)

    @property
    def median_wall(self) -> float:
        return statistics.median(r.wall for r in self.runs)

    @property
    def median_cpu(self) -> float:
        return statistics.median(r.cpu for r in self.runs)

    @property
    def peak_rss(self) -> int:
        return max(r.max_rss for r in self.runs)

    def check(self, run: Run) -> None:
        if run.status != 0:
            detail = run.stderr.decode("utf-8", "replace").strip() or "(nothing on stderr)"
            raise Failure(
                f"{self.name} failed with exit status {run.status}:\n  "
                f"{' '.join(self.cmd)}\n{detail}"
            )
        if self.runs and run.stdout != self.runs[0].stdout:
            raise Failure(f"{self.name} printed something else than in its first run")


def own_peak_rss() -> int:
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


# ---------------------------------------------------------------------------------------------
# Routes and their costs, with satroute's rules.

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from link_rules import link_cost  # noqa: E402


RANGE = re.compile(r"[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|(?i:inf|infinity|nan))")
ESCAPE = re.compile(r"\\(?:u\{([0-9a-f]+)\}|(.))")
SIMPLE_ESCAPES = {'"': '"', "\\": "\\", "t": "\t", "n": "\n", "r": "\r"}


def unquote_route(output: bytes, who: str) -> list[str]:
    """The names of a route printed one "name" per line."""
    try:
        text = output.decode("utf-8")
    except UnicodeDecodeError as e:
        raise Failure(f"{who} printed something that is not UTF-8: {e}")
    names = []
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()  # the last line feed
    for line in lines:
        if len(line) < 2 or line[0] != '"' or line[-1] != '"':
            raise Failure(f"{who} printed a line that is no quoted name: {line!r}")

        def one(m: re.Match) -> str:
            if m.group(1) is not None and int(m.group(1), 16) <= 0x10FFFF:
                return chr(int(m.group(1), 16))
            if m.group(2) in SIMPLE_ESCAPES:
                return SIMPLE_ESCAPES[m.group(2)]
            raise Failure(f"{who} printed an unknown escape in {line!r}")

        names.append(ESCAPE.sub(one, line[1:-1]))
    if not names:
        raise Failure(f"{who} printed no route")
    return names


def cheapest_links(paths: list[str], pairs: set[tuple[str, str]]) -> dict[tuple[str, str], float]:
    """Cost of the cheapest link of each pair in `pairs` (pairs without a link are absent).
    Streams the files, keeping only the rows of those pairs."""
    best: dict[tuple[str, str], float] = {}
    sources = {s for s, _ in pairs}
    for path, reverse in zip(paths, (True, False, False)):
        with open(path, encoding="utf-8-sig", newline="") as f:
            rows = csv.reader(f)
            try:
                header = next(rows, None)
                if header is None:
                    continue
                try:
                    i_src, i_dst, i_rng = (header.index(c) for c in ("Source", "Dest", "Range"))
                except ValueError:
                    raise BenchError(f"{path}: the header does not name Source, Dest and Range")
                if reverse:
                    i_src, i_dst = i_dst, i_src
                for row in rows:
                    if not row or row[i_src] not in sources:
                        continue
                    pair = (row[i_src], row[i_dst])
                    if pair not in pairs:
                        continue
                    text = row[i_rng]
                    if not RANGE.fullmatch(text):
                        raise BenchError(f"{path}:{rows.line_num}: {text!r} is not a number")
                    cost = link_cost(float(text), pair[1])
                    if pair not in best or cost < best[pair]:
                        best[pair] = cost
            except (csv.Error, IndexError, UnicodeDecodeError) as e:
                raise BenchError(f"{path}:{rows.line_num}: cannot read the row: {e}")
    return best


def route_total(route: list[str], best: dict[tuple[str, str], float], who: str) -> float:
    total = 0.0
    for pair in zip(route, route[1:]):
        if pair not in best:
            raise Failure(f"{who}'s route uses a link that no file has: {pair[0]} -> {pair[1]}")
        total += best[pair]
    return total


def route_pairs(route: list[str]) -> set[tuple[str, str]]:
    return set(zip(route, route[1:]))


# ---------------------------------------------------------------------------------------------
# Report.


def fmt_seconds(s: float) -> str:
    return f"{s * 1000:.1f} ms" if s < 1 else f"{s:.2f} s"


def fmt_mib(n: int) -> str:
    return f"{n / (1 << 20):.1f} MiB"


def fmt_ratio(x: float) -> str:
    return f"{x:.1f}x" if x >= 10 else f"{x:.2f}x"


def report(
    preset: str,
    query: tuple[str, str],
    inp: Input,
    tools: list[Tool],
    skipped: str | None,
    markdown: bool,
) -> None:
    by_name = {t.name: t for t in tools}
    floor, sat, peer = by_name["read floor"], by_name["satroute"], by_name.get("NetworkX")
    n = len(sat.runs)
    head = (
        f"preset {preset}: {inp.bytes:,} bytes, {inp.rows:,} data rows in 3 files; "
        f"query {query[0]} -> {query[1]}; median of {n} run{'s' * (n != 1)}"
    )
    header = ("program", "median wall", "min .. max wall", "median CPU", "peak RSS")
    rows = []
    for t in tools:
        walls = [r.wall for r in t.runs]
        rows.append(
            (
                t.name,
                fmt_seconds(t.median_wall),
                f"{fmt_seconds(min(walls))} .. {fmt_seconds(max(walls))}",
                fmt_seconds(t.median_cpu),
                fmt_mib(t.peak_rss),
            )
        )
    if skipped:
        rows.append(("NetworkX", "skipped", "", "", ""))
    ratios = [
        (f"{t.name} / read floor (wall)", fmt_ratio(t.median_wall / floor.median_wall))
        for t in tools
        if t.name.startswith("satroute")
    ]
    one = by_name.get(ONE_THREAD)
    if one:
        ratios += [
            ("satroute / satroute, 1 thread (wall)", fmt_ratio(sat.median_wall / one.median_wall)),
            (
                "satroute / satroute, 1 thread (CPU of all threads)",
                fmt_ratio(sat.median_cpu / one.median_cpu),
            ),
            ("satroute, 1 thread peak RSS per input byte", f"{one.peak_rss / inp.bytes:.2f}"),
        ]
    if peer:
        ratios.append(("NetworkX / satroute (wall)", fmt_ratio(peer.median_wall / sat.median_wall)))
    if NUMERIC in by_name:
        ratios.append(
            (
                f"{NUMERIC} / satroute (wall)",
                fmt_ratio(by_name[NUMERIC].median_wall / sat.median_wall),
            )
        )
    ratios += [
        ("satroute rows per second", f"{inp.rows / sat.median_wall / 1e6:.2f} M rows/s"),
        ("satroute peak RSS per input byte", f"{sat.peak_rss / inp.bytes:.2f}"),
    ]
    if markdown:
        print(head + "\n")
        print("| " + " | ".join(header) + " |")
        print("|---|--:|--:|--:|--:|")
        for r in rows:
            print("| " + " | ".join(r) + " |")
        print("\n| ratio | value |\n|---|--:|")
        for name, value in ratios:
            print(f"| {name} | {value} |")
    else:
        print(head)
        widths = [max(len(r[i]) for r in (header, *rows)) for i in range(len(header))]
        for r in (header, *rows):
            print(
                "  "
                + r[0].ljust(widths[0])
                + "".join("  " + c.rjust(w) for c, w in zip(r[1:], widths[1:]))
            )
        width = max(len(name) for name, _ in ratios)
        for name, value in ratios:
            print(f"  {name.ljust(width)}  {value}")
    if skipped:
        print(f"\nNetworkX skipped: {skipped}" if markdown else f"  NetworkX skipped: {skipped}")
    note = "start only: `true` started the same way, the fixed cost in every row's wall time"
    print(f"\n{note}." if markdown else f"  ({note})")


# ---------------------------------------------------------------------------------------------


def peer_problem(preset: str, python: str) -> str | None:
    """Why the NetworkX peer cannot run here, or None."""
    if preset in NO_PEER_PRESETS:
        return f"too slow and too large on {preset}"
    probe = subprocess.run([python, "-c", "import networkx"], capture_output=True)
    if probe.returncode != 0:
        return (
            f"{python} cannot import networkx; install it with "
            f"`apt-get install python3-networkx` (for Debian's /usr/bin/python3) or "
            f"`{python} -m pip install networkx`"
        )
    return None


def numeric_peer_problem(preset: str, python: str) -> str | None:
    """Why the pandas and SciPy peer cannot run here, or None."""
    if preset in NO_PEER_PRESETS:
        return f"too slow and too large on {preset}"
    probe = subprocess.run([python, "-c", "import pandas, scipy"], capture_output=True)
    if probe.returncode != 0:
        return (
            f"{python} cannot import pandas and scipy; install them with "
            f"`apt-get install python3-pandas python3-scipy` (for Debian's /usr/bin/python3)"
        )
    return None


def check_numeric_route(paths: list[str], sat_out: bytes, run: Run) -> tuple[bool, list[str]]:
    """Checks the pandas and SciPy peer's route against satroute's: the same total cost."""
    sat_route = unquote_route(sat_out, "satroute")
    route = unquote_route(run.stdout, NUMERIC)
    best = cheapest_links(paths, route_pairs(sat_route) | route_pairs(route))
    sat_total = route_total(sat_route, best, "satroute")
    total = route_total(route, best, NUMERIC)
    if total == sat_total:
        return True, [f"{NUMERIC}: a route of the same total {total!r}: agree"]
    return False, [
        f"ROUTE DISAGREEMENT: {NUMERIC}'s route totals {total!r}, " f"satroute's {sat_total!r}"
    ]


def check_routes(
    paths: list[str], query: tuple[str, str], sat_out: bytes, peer_run: Run | None
) -> tuple[bool, list[str]]:
    """Checks satroute's route: whether it is a cheapest one, and the lines that tell."""
    lines = []
    sat_route = unquote_route(sat_out, "satroute")
    if sat_route[0] != query[0] or sat_route[-1] != query[1]:
        raise Failure(
            f"satroute's route runs from {sat_route[0]} to {sat_route[-1]}, "
            f"not from {query[0]} to {query[1]}"
        )
    if peer_run is not None:
        peer_route = unquote_route(peer_run.stdout, "NetworkX")
        m = re.search(r"^cost: (\S+)$", peer_run.stderr.decode("utf-8", "replace"), re.MULTILINE)
        if not m:
            raise Failure("NetworkX printed no cost")
        peer_reported = float(m.group(1))
        best = cheapest_links(paths, route_pairs(sat_route) | route_pairs(peer_route))
        sat_total = route_total(sat_route, best, "satroute")
        ref_total = route_total(peer_route, best, "NetworkX")
        ref_route = peer_route
        ref_name = "NetworkX"
        if ref_total != peer_reported:
            lines.append(
                f"note: NetworkX reported {peer_reported!r}, its route sums to " f"{ref_total!r}"
            )
    else:
        gen = load_generator()
        data_dir = os.path.dirname(paths[0])
        try:
            graph = gen.Graph.load(data_dir, user_rows_for={query[0]})
            ref_route, ref_total, _ = graph.route(*query)
        except ValueError as e:
            raise BenchError(f"gen_network's Dijkstra: {e}")
        best = cheapest_links(paths, route_pairs(sat_route))
        sat_total = route_total(sat_route, best, "satroute")
        ref_name = "gen_network's Dijkstra"
    hops = len(sat_route) - 1
    if sat_total == ref_total:
        same = "the same route" if sat_route == ref_route else "a different route of the same cost"
        lines.append(f"route: {hops} links, total {sat_total!r}; {ref_name} finds {same}: agree")
        return True, lines
    worse = "dearer" if sat_total > ref_total else "cheaper"
    rel = abs(sat_total - ref_total) / max(abs(ref_total), 1e-300)
    lines += [
        f"ROUTE DISAGREEMENT: satroute's route ({hops} links) totals {sat_total!r}, "
        f"{ref_name}'s {ref_total!r}: satroute's is {worse} by {abs(sat_total - ref_total)!r} "
        f"(relative {rel:.3g})",
        "satroute: " + " ".join(sat_route),
        f"{ref_name}: " + " ".join(ref_route),
    ]
    return False, lines


def main() -> int:
    ap = argparse.ArgumentParser(
        description="Whole-process benchmark of satroute against the read floor and NetworkX."
    )
    ap.add_argument("preset", help="a tools/gen_network.py preset: small, medium, large")
    ap.add_argument("--runs", type=int, help="rounds to run (default 5, 3 on large)")
    ap.add_argument(
        "--binary", default=DEFAULT_BINARY, help="satroute binary (default build/default/satroute)"
    )
    ap.add_argument(
        "--python",
        default=sys.executable,
        help="interpreter of the NetworkX peer (default: this one)",
    )
    ap.add_argument(
        "--numeric-python",
        default="/usr/bin/python3",
        help="interpreter of the pandas and SciPy peer (default: /usr/bin/python3, "
        "where Debian's python3-pandas and python3-scipy install)",
    )
    ap.add_argument("--markdown", action="store_true", help="print the table as Markdown")
    args = ap.parse_args()
    runs = args.runs if args.runs is not None else (3 if args.preset == "large" else 5)
    if runs < 1:
        ap.error("--runs must be at least 1")

    try:
        binary = os.path.abspath(args.binary)
        if not (os.path.isfile(binary) and os.access(binary, os.X_OK)):
            raise BenchError(
                f"no satroute binary at {args.binary}; build it first, in {ROOT}:\n"
                f"  {BUILD_COMMAND}"
            )
        data_dir, paths, query = prepare(args.preset)
        skipped = peer_problem(args.preset, args.python)
        numeric_skipped = numeric_peer_problem(args.preset, args.numeric_python)

        with tempfile.TemporaryDirectory() as tmp:
            snapshot = os.path.join(tmp, "satroute")
            shutil.copy2(binary, snapshot)
            built = time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(os.path.getmtime(binary)))
            print(f"satroute: {binary} (built {built})", file=sys.stderr)
            sat_cmd = [snapshot, *query, *paths]
            one_core = (
                ["taskset", "-c", str(min(os.sched_getaffinity(0)))]
                if shutil.which("taskset") and len(os.sched_getaffinity(0)) > 1
                else None
            )
            tools = [
                Tool("start only", ["true"]),
                Tool("read floor", ["wc", "-l", *paths]),
                Tool("satroute", sat_cmd),
            ]
            if one_core:
                tools.append(Tool(ONE_THREAD, one_core + sat_cmd))
            if skipped is None:
                tools.append(Tool("NetworkX", [args.python, PEER, "--cost", *query, *paths]))
            if numeric_skipped is None:
                tools.append(
                    Tool(NUMERIC, [args.numeric_python, NUMERIC_PEER, "--cost", *query, *paths])
                )
            hog_bytes = 2 * sum(os.path.getsize(p) for p in paths)
            tools += [
                Tool("memory hog", [sys.executable, "-c", f"x = bytes([1]) * {hog_bytes}"]),
                Tool("satroute, cold", sat_cmd, parity=0),
            ]
            if one_core:
                tools.append(Tool(ONE_THREAD + ", cold", one_core + sat_cmd, parity=1))
            launcher = Launcher()
            if not launcher.exact:
                print(
                    "warning: cannot start the programs through setsid as a child subreaper; "
                    "peak RSS figures include this Python process's own (about "
                    f"{fmt_mib(own_peak_rss())}) and are upper bounds below that",
                    file=sys.stderr,
                )
            inp = warm_up(paths)
            for i in range(runs):
                for t in tools:
                    if t.parity is not None and i % 2 != t.parity:
                        continue
                    print(
                        f"round {i + 1}/{runs}: {t.name} ...", end="", file=sys.stderr, flush=True
                    )
                    try:
                        r = launcher.run(t.cmd)
                        t.check(r)
                    except BenchError:
                        print(file=sys.stderr)
                        raise
                    t.runs.append(r)
                    print(f" {fmt_seconds(r.wall)}, {fmt_mib(r.max_rss)}", file=sys.stderr)

        counted = int(tools[1].runs[0].stdout.split()[-2])  # wc's total line
        if counted != inp.line_feeds:
            raise BenchError(f"wc counted {counted} lines, the warm-up read {inp.line_feeds}")
        tools = [t for t in tools if t.runs]
        by_name = {t.name: t for t in tools}
        for t in tools:
            if (
                t.name.startswith("satroute")
                and t.runs[0].stdout != by_name["satroute"].runs[0].stdout
            ):
                raise Failure(f"{t.name} printed something else than satroute")
        peer = by_name.get("NetworkX")
        ok, lines = check_routes(
            paths, query, by_name["satroute"].runs[0].stdout, peer.runs[0] if peer else None
        )
        if NUMERIC in by_name:
            numeric_ok, numeric_lines = check_numeric_route(
                paths, by_name["satroute"].runs[0].stdout, by_name[NUMERIC].runs[0]
            )
            ok = ok and numeric_ok
            lines += numeric_lines
        report(args.preset, query, inp, tools, skipped, args.markdown)
        if numeric_skipped:
            print(
                f"{NUMERIC} skipped: {numeric_skipped}"
                if args.markdown
                else f"  {NUMERIC} skipped: {numeric_skipped}"
            )
        for line in lines:
            print(("\n" if args.markdown else "  ") + line)
        return 0 if ok else 1
    except BenchError as e:
        print(f"run_bench: {e}", file=sys.stderr)
        return 1 if isinstance(e, Failure) else 2
    except KeyboardInterrupt:
        print("\nrun_bench: interrupted", file=sys.stderr)
        return 130


if __name__ == "__main__":
    sys.exit(main())
