#!/usr/bin/env python3
"""Many routes through one loaded network: the Python module against the command line and NetworkX.

  PYTHONPATH=PREFIX/lib/python3/dist-packages /usr/bin/python3 bench/python_bench.py \\
      [PRESET] [--data DIR] [--queries N] [--cli-runs N] [--networkx-queries N] [--seed S]

PRESET (default medium) is one of tools/gen_network.py's presets; its link files are those of
run_bench.py (bench/data/PRESET/, generated when missing), or the three files in --data DIR.
The module is the installed one: build, then `cmake --install build/default --prefix PREFIX`.

The job: --queries (default 1,000) random user-gateway pairs, drawn with --seed from the users
and gateways of the files. Three ways to do it, one after another, with the files in the page
cache:

  module    satroute.load() once, then net.route() for every pair; then the same routes
            again from a pool of one thread per core (shown apart; the targets use one thread);
  command   the satroute binary once per pair: --cli-runs (default 5) runs, timed, the mean
            times the number of pairs;
  NetworkX  bench/networkx_route.py's loader (a DiGraph of the cheapest links) once, then
            nx.dijkstra_path() for --networkx-queries pairs (default all), extrapolated to all.

Every route of the module is checked against NetworkX's on the pairs NetworkX ran (equal total
over the graph's links, a tie of another route allowed) and against the command line's names
on the pairs it ran. Prints the times and the ratios, and whether the two targets hold: the
module's routes take less time than its load, and the whole job is at least 100 times faster
with the module than with NetworkX. Exit status 1 when a route disagrees, 2 on a setup problem.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import random
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True  # no __pycache__ in bench/

import run_bench  # noqa: E402  (the data and the binary, as the whole-process bench finds them)

FILES = run_bench.FILES


def distinct_sources(path: str) -> list[str]:
    """The distinct first fields of a link file's rows, in file order (plain generated names)."""
    names = {}
    with open(path, encoding="utf-8") as f:
        next(f, None)
        for line in f:
            names[line.split(",", 1)[0]] = None
    return list(names)


def fmt(seconds: float) -> str:
    return f"{seconds * 1000:.1f} ms" if seconds < 10 else f"{seconds:.2f} s"


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("preset", nargs="?", default="medium")
    ap.add_argument("--data", help="folder of the three link files (default bench/data/PRESET)")
    ap.add_argument("--queries", type=int, default=1000)
    ap.add_argument("--cli-runs", type=int, default=5)
    ap.add_argument("--networkx-queries", type=int, help="NetworkX searches to time (default all)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--binary", default=run_bench.DEFAULT_BINARY)
    args = ap.parse_args()

    try:
        import satroute
    except ImportError as e:
        print(
            f"python_bench: cannot import satroute ({e}); install it and put it on PYTHONPATH:\n"
            f"  cmake --install build/default --prefix /tmp/satroute-py\n"
            f"  PYTHONPATH=/tmp/satroute-py/lib/python3/dist-packages {sys.executable} "
            f"{' '.join(sys.argv)}",
            file=sys.stderr,
        )
        return 2
    try:
        import networkx as nx
    except ImportError:
        print(
            "python_bench: NetworkX is missing (Debian: apt-get install python3-networkx)",
            file=sys.stderr,
        )
        return 2
    import networkx_route

    if args.data:
        paths = [os.path.join(args.data, name) for name in FILES]
    else:
        _, paths, _ = run_bench.prepare(args.preset)
    binary = os.path.abspath(args.binary)
    if not os.access(binary, os.X_OK):
        print(
            f"python_bench: no satroute binary at {binary}; build it first:\n  "
            f"{run_bench.BUILD_COMMAND}",
            file=sys.stderr,
        )
        return 2

    inp = run_bench.warm_up(paths)
    users = distinct_sources(paths[2])
    gateways = distinct_sources(paths[0])
    chooser = random.Random(args.seed)
    pairs = [(chooser.choice(users), chooser.choice(gateways)) for _ in range(args.queries)]
    print(
        f"{inp.rows:,} rows, {inp.bytes / 1e6:.0f} MB; {len(users):,} users, "
        f"{len(gateways):,} gateways; {len(pairs):,} random pairs (seed {args.seed})"
    )
    print(f"module: {satroute.__file__}\ninterpreter: {sys.executable}")

    # The module: one load, then every route.
    t0 = time.perf_counter()
    net = satroute.load(*paths)
    module_load = time.perf_counter() - t0
    t0 = time.perf_counter()
    routes = [net.route(user, gateway) for user, gateway in pairs]
    module_routes = time.perf_counter() - t0
    # The same routes from a thread per core: the module searches without Python's lock.
    threads = os.cpu_count() or 1
    with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
        t0 = time.perf_counter()
        route = net.route
        threaded = list(pool.map(lambda pair: route(*pair), pairs))
        module_threaded = time.perf_counter() - t0
    if [r.nodes for r in threaded] != [r.nodes for r in routes]:
        print(
            "DISAGREEMENT: routes found from several threads differ from those found from one",
            file=sys.stderr,
        )
        return 1
    del net

    # The command line, once per pair: a few runs, extrapolated.
    cli_times = []
    for (user, gateway), route in zip(pairs[: args.cli_runs], routes):
        t0 = time.perf_counter()
        done = subprocess.run([binary, user, gateway, *paths], capture_output=True)
        cli_times.append(time.perf_counter() - t0)
        printed = [line[1:-1] for line in done.stdout.decode("utf-8").splitlines()]
        if done.returncode != 0 or printed != route.nodes:
            print(
                f"DISAGREEMENT: the command line on {user} {gateway} printed {printed}, "
                f"the module gave {route.nodes}",
                file=sys.stderr,
            )
            return 1
    cli_each = statistics.mean(cli_times)

    # NetworkX: one load, then its searches.
    graph = nx.DiGraph()
    t0 = time.perf_counter()
    networkx_route.load(graph, paths[0], reverse=True)
    networkx_route.load(graph, paths[1], reverse=False)
    networkx_route.load(graph, paths[2], reverse=False)
    nx_load = time.perf_counter() - t0
    nx_count = min(args.networkx_queries or len(pairs), len(pairs))
    t0 = time.perf_counter()
    nx_paths = [
        nx.dijkstra_path(graph, user, gateway, weight="weight")
        for user, gateway in pairs[:nx_count]
    ]
    nx_routes_timed = time.perf_counter() - t0
    nx_routes = nx_routes_timed * len(pairs) / nx_count

    def total(path):
        cost = 0.0
        for a, b in zip(path, path[1:]):
            cost += graph[a][b]["weight"]
        return cost

    for (user, gateway), route, nx_path in zip(pairs, routes, nx_paths):
        if not (route.cost == total(route.nodes) == total(nx_path)):
            print(
                f"DISAGREEMENT on {user} {gateway}: module {route.cost!r} "
                f"(its links {total(route.nodes)!r}), NetworkX {total(nx_path)!r}",
                file=sys.stderr,
            )
            return 1

    n = len(pairs)
    module_job = module_load + module_routes
    cli_job = cli_each * n
    nx_job = nx_load + nx_routes
    print()
    print(f"| way | load | {n:,} routes | whole job |")
    print("|---|--:|--:|--:|")
    print(
        f"| module | {fmt(module_load)} | {fmt(module_routes)} ({module_routes / n * 1e6:.0f} us "
        f"each) | {fmt(module_job)} |"
    )
    print(
        f"| module, {threads} threads | {fmt(module_load)} | {fmt(module_threaded)} | "
        f"{fmt(module_load + module_threaded)} |"
    )
    print(
        f"| command line | | | {fmt(cli_job)} ({fmt(cli_each)} a run, mean of {len(cli_times)}, "
        f"times {n:,}) |"
    )
    extrapolated = "" if nx_count == n else f", {nx_count:,} timed and extrapolated"
    print(
        f"| NetworkX | {fmt(nx_load)} | {fmt(nx_routes)} ({nx_routes / n * 1e3:.1f} ms "
        f"each{extrapolated}) | {fmt(nx_job)} |"
    )
    print()
    print(
        f"module: {n:,} routes / one load = {module_routes / module_load:.3f} "
        f"(target < 1: {'met' if module_routes < module_load else 'NOT met'})"
    )
    print(f"command line / module, whole job = {cli_job / module_job:.0f}x")
    print(
        f"NetworkX / module, whole job = {nx_job / module_job:.0f}x "
        f"(target >= 100x: {'met' if nx_job >= 100 * module_job else 'NOT met'})"
    )
    print(f"NetworkX / module, routes alone = {nx_routes / module_routes:.0f}x")
    print(
        f"routes checked: {nx_count:,} against NetworkX's, {len(cli_times)} against the "
        f"command line's: agree"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main())
