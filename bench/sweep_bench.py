#!/usr/bin/env python3
"""A sweep of every user's best gateway, with its changes, over a series of steps: against the
sum of the steps' loads, on a process pool against serially, and against a NetworkX script that
does the same per step (estimated from a few steps).

    python3 tools/gen_network.py --preset small --steps 100 --step-seconds 30 \\
        --out bench/data/series-small
    PYTHONPATH=<where satroute is installed> python3 bench/sweep_bench.py \\
        bench/data/series-small [--workers 2] [--networkx-steps 5] [--rounds 3] \\
        [--sweep-bin build/default/satroute-sweep]

Each round times, in this order: the loads alone (satroute.load of every step, serially), the
whole sweep serially (satroute.sweep(..., BestGateway()) then changes()), and the same sweep on
a ProcessPoolExecutor of --workers processes (started before the clock, as a user keeps one).
Medians of the rounds are printed, and the ratios. With --sweep-bin, the command does the same
(satroute-sweep --changes against itself with a pairs file of no pair: the loads alone). Then
the reuse figure: loading step k+1 just
after step k in the same process, against a fresh process that loads step k+1 first; and the
NetworkX estimate (load the three files into a DiGraph, one multi-source Dijkstra from the
gateways over the links reversed, per step) from the first --networkx-steps steps, scaled to the
series, whose gateways and costs are checked against the sweep's.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import csv
import math
import os
import resource
import statistics
import subprocess
import sys
import time

import satroute

HERE = os.path.dirname(os.path.abspath(__file__))
FILES = ("gateways.csv", "satellites.csv", "users.csv")


def step_dirs(series: str) -> list[str]:
    return sorted(os.path.join(series, d) for d in os.listdir(series) if d.startswith("step-"))


def time_loads(steps: list[str]) -> tuple[float, float]:
    """(wall, CPU) seconds."""
    started, cpu = time.perf_counter(), time.process_time()
    for folder in steps:
        satroute.load(*(os.path.join(folder, f) for f in FILES))
    return time.perf_counter() - started, time.process_time() - cpu


def time_sweep(steps: list[str], executor) -> tuple[tuple[float, float], satroute.Sweep, dict]:
    """((wall, CPU of this process) seconds, the sweep, its changes)."""
    started, cpu = time.perf_counter(), time.process_time()
    swept = satroute.sweep(steps, satroute.BestGateway(), executor=executor)
    changes = swept.changes()
    return (time.perf_counter() - started, time.process_time() - cpu), swept, changes


FRESH_LOAD = """
import os, sys, time, satroute
folder = sys.argv[1]
started = time.perf_counter()
satroute.load(*(os.path.join(folder, f) for f in ("gateways.csv", "satellites.csv", "users.csv")))
print(time.perf_counter() - started)
"""


def reuse_figure(steps: list[str], count: int) -> tuple[float, float]:
    """(median load of step k+1 right after step k in one process, median first load of step
    k+1 in a fresh process)."""
    after, fresh = [], []
    for k in range(min(count, len(steps) - 1)):
        previous = satroute.load(*(os.path.join(steps[k], f) for f in FILES))
        started = time.perf_counter()
        satroute.load(*(os.path.join(steps[k + 1], f) for f in FILES))
        after.append(time.perf_counter() - started)
        del previous
        done = subprocess.run(
            [sys.executable, "-c", FRESH_LOAD, steps[k + 1]],
            check=True,
            capture_output=True,
            text=True,
        )
        fresh.append(float(done.stdout))
    return statistics.median(after), statistics.median(fresh)


def sources(path: str) -> list[str]:
    """The distinct Source names of a link file, in file order."""
    with open(path, encoding="utf-8", newline="") as f:
        return list(dict.fromkeys(row["Source"] for row in csv.DictReader(f)))


def networkx_steps(steps: list[str], count: int, swept_rows: dict) -> float:
    """Seconds for the first `count` steps with NetworkX; checks them against the sweep."""
    sys.path.insert(0, HERE)
    import networkx as nx
    import networkx_route

    by_step: dict[int, dict[str, tuple]] = {}
    for step, start, goal, cost in zip(
        swept_rows["step"], swept_rows["start"], swept_rows["goal"], swept_rows["cost"]
    ):
        if step < count:
            by_step.setdefault(step, {})[start] = (goal, cost)
    started = time.perf_counter()
    results = []
    for folder in steps[:count]:
        files = [os.path.join(folder, f) for f in FILES]
        graph = nx.DiGraph()
        networkx_route.load(graph, files[0], reverse=True)
        networkx_route.load(graph, files[1], reverse=False)
        networkx_route.load(graph, files[2], reverse=False)
        gateways, users = sources(files[0]), sources(files[2])
        costs, paths = nx.multi_source_dijkstra(
            graph.reverse(copy=False), set(gateways), weight="weight"
        )
        results.append(
            [(u, paths[u][0] if u in paths else None, costs.get(u, math.inf)) for u in users]
        )
    elapsed = time.perf_counter() - started
    mismatches = 0
    for step, rows in enumerate(results):
        for user, goal, cost in rows:
            ours_goal, ours_cost = by_step[step][user]
            if not math.isclose(cost, ours_cost, rel_tol=1e-9) or (
                goal != ours_goal and not math.isclose(cost, ours_cost, rel_tol=1e-12)
            ):
                mismatches += 1
    if mismatches:
        raise SystemExit(f"NetworkX disagrees with the sweep on {mismatches} users")
    return elapsed


def command_figures(binary: str, steps: list[str], rounds: int) -> None:
    """satroute-sweep --changes over the series against satroute-sweep --pairs of no pair (which
    loads every step and answers nothing), alternating, medians."""
    import tempfile

    with tempfile.NamedTemporaryFile("w", suffix=".csv", delete=False) as empty:
        empty.write("Source,Dest\n")
    loads, whole, loads_cpu, whole_cpu = [], [], [], []
    try:
        for _ in range(rounds):
            for command, into, into_cpu in (
                ([binary, "--pairs", empty.name, *steps], loads, loads_cpu),
                ([binary, "--changes", *steps], whole, whole_cpu),
            ):
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                started = time.perf_counter()
                subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
                into.append(time.perf_counter() - started)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                into_cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    finally:
        os.unlink(empty.name)
    load_s, whole_s = statistics.median(loads), statistics.median(whole)
    load_c, whole_c = statistics.median(loads_cpu), statistics.median(whole_cpu)
    print(
        f"  satroute-sweep, loads alone  {load_s:8.3f} s (CPU {load_c:.3f} s; --pairs of no pair)"
    )
    print(
        f"  satroute-sweep --changes     {whole_s:8.3f} s (CPU {whole_c:.3f} s)   "
        f"{whole_s / load_s:.2f}x the loads ({whole_c / load_c:.2f}x in CPU time)"
    )


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("series", help="a folder of step-NNNNN folders (gen_network.py --steps)")
    ap.add_argument("--workers", type=int, default=2)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--networkx-steps", type=int, default=5)
    ap.add_argument("--reuse-steps", type=int, default=5)
    ap.add_argument(
        "--sweep-bin",
        help="a satroute-sweep binary: time it too, against itself "
        "with an empty pairs file (the loads alone)",
    )
    args = ap.parse_args()
    steps = step_dirs(args.series)
    if not steps:
        raise SystemExit(f"{args.series}: no step-NNNNN folders")

    loads, serial, pooled = [], [], []
    with concurrent.futures.ProcessPoolExecutor(max_workers=args.workers) as pool:
        # The workers start (and import satroute) before the clock.
        list(pool.map(abs, range(args.workers * 4)))
        for _ in range(args.rounds):
            loads.append(time_loads(steps))
            seconds, swept, changes = time_sweep(steps, None)
            serial.append(seconds)
            seconds, pooled_sweep, pooled_changes = time_sweep(steps, pool)
            pooled.append(seconds)
            if pooled_sweep.rows() != swept.rows() or pooled_changes != changes:
                raise SystemExit("the pool's results differ from the serial ones")
    load_s, serial_s, pooled_s = (
        statistics.median(x[0] for x in runs) for runs in (loads, serial, pooled)
    )
    load_c, serial_c = (statistics.median(x[1] for x in runs) for runs in (loads, serial))
    rows = swept.rows()
    users = len(rows["step"]) // len(steps)
    print(
        f"{args.series}: {len(steps)} steps, {users} users a step, "
        f"{len(changes['step'])} change rows; medians of {args.rounds} rounds"
    )
    print(f"  loads alone (serial)         {load_s:8.3f} s (CPU {load_c:.3f} s)")
    print(
        f"  sweep + changes, serial      {serial_s:8.3f} s (CPU {serial_c:.3f} s)   "
        f"{serial_s / load_s:.2f}x the loads ({serial_c / load_c:.2f}x in CPU time)"
    )
    print(
        f"  sweep + changes, {args.workers} processes {pooled_s:8.3f} s   "
        f"{serial_s / pooled_s:.2f}x faster than serial"
    )

    if args.sweep_bin:
        command_figures(args.sweep_bin, steps, args.rounds)

    if args.reuse_steps > 0:
        after_s, fresh_s = reuse_figure(steps, args.reuse_steps)
        print(
            f"  load of step k+1 after step k {after_s * 1e3:7.1f} ms, in a fresh process "
            f"{fresh_s * 1e3:7.1f} ms ({after_s / fresh_s:.2f}x)"
        )

    if args.networkx_steps > 0:
        nx_s = networkx_steps(steps, args.networkx_steps, rows)
        estimate = nx_s / args.networkx_steps * len(steps)
        print(
            f"  NetworkX, {args.networkx_steps} steps        {nx_s:8.3f} s   estimate for "
            f"{len(steps)} steps {estimate:.1f} s: {estimate / serial_s:.0f}x the serial "
            f"sweep"
        )
    return 0


if __name__ == "__main__":
    sys.exit(main())
