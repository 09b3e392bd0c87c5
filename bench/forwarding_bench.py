#!/usr/bin/env python3
"""A forwarding sweep (every node's next hop toward each goal, at every step) of a series,
with its time divided into the loads, the searches (with the columns a pool's worker sends
back), the fold of those columns into first-step entries and deltas, and the output (rows() of
every step, and changes()); "direct" is what sweep() does without an executor (each step
loaded, searched and folded in C++, no columns between), and "total" is direct + output. It is
held against a Python loop of one routes_to([goal]) per goal and step making the same rows (as
lists of names), the loop a user would write with the module's other calls.

    PYTHONPATH=<where satroute is installed> python3 bench/forwarding_bench.py \\
        /data/small-series [--goals 20] [--rounds 3]

--goals N takes each step's first N gateways as the goals (default: every gateway). Rounds
alternate the two ways; medians are printed, with the ratio of the loop to the sweep. The rows
of both ways are compared once (names, next hops, hops and costs).
"""

from __future__ import annotations

import argparse
import os
import statistics
import time

import satroute
from satroute._satroute import _ForwardingSweep, _forwarding_step

FILES = ("gateways.csv", "satellites.csv", "users.csv")


def step_dirs(series: str) -> list[str]:
    return sorted(os.path.join(series, d) for d in os.listdir(series) if d.startswith("step-"))


def goals_of(folder: str, count: int | None) -> list[str]:
    gateways = satroute.load(*(os.path.join(folder, f) for f in FILES)).gateways()
    return gateways if count is None else gateways[:count]


def sweep_parts(steps: list[str], goals: list[str]) -> tuple[dict, object]:
    """Seconds of each part of a forwarding sweep, done part by part as sweep() does them."""
    parts = {"loads": 0.0, "load+search": 0.0, "fold": 0.0, "output": 0.0}
    for folder in steps:
        started = time.perf_counter()
        satroute.load(*(os.path.join(folder, f) for f in FILES))
        parts["loads"] += time.perf_counter() - started
    answers = []
    started = time.perf_counter()
    for i, folder in enumerate(steps):
        answers.append(_forwarding_step(i, folder, goals))
    parts["load+search"] = time.perf_counter() - started
    started = time.perf_counter()
    swept = _ForwardingSweep()
    for answer in answers:
        swept.add(answer)
    parts["fold"] = time.perf_counter() - started
    # What sweep() does here (no executor): each step answered straight into the sweep.
    started = time.perf_counter()
    direct = _ForwardingSweep()
    for i, folder in enumerate(steps):
        direct.answer(i, folder, goals)
    parts["direct"] = time.perf_counter() - started
    started = time.perf_counter()
    rows = swept.rows()
    swept.changes()
    parts["output"] = time.perf_counter() - started
    parts["searches"] = parts["load+search"] - parts["loads"]
    parts["total"] = parts["direct"] + parts["output"]
    return parts, (swept, rows, len(rows["node"]))


def python_loop(steps: list[str], goals: list[str]) -> tuple[float, dict]:
    """The loop a user writes: per step and goal, routes_to([goal]).table() into row lists."""
    started = time.perf_counter()
    rows = {"step": [], "node": [], "goal": [], "next_hop": [], "hops": [], "cost": []}
    for i, folder in enumerate(steps):
        net = satroute.load(*(os.path.join(folder, f) for f in FILES))
        for goal in goals:
            if goal not in net:
                continue
            table = net.routes_to([goal]).table()
            n = len(table["node"])
            rows["step"].extend([i] * n)
            rows["node"].extend(table["node"])
            rows["goal"].extend(table["goal"])
            rows["next_hop"].extend(table["next_hop"])
            rows["hops"].extend(table["hops"])
            rows["cost"].extend(table["cost"])
    return time.perf_counter() - started, rows


def same_rows(swept, rows: dict, loop: dict) -> bool:
    names = swept.names
    ours = set()
    for i in range(len(rows["node"])):
        hop = int(rows["next_hop"][i])
        ours.add(
            (
                int(rows["step"][i]),
                names[rows["goal"][i]],
                names[rows["node"][i]],
                None if hop < 0 else names[hop],
                int(rows["hops"][i]),
                float(rows["cost"][i]),
            )
        )
    theirs = set(
        zip(loop["step"], loop["goal"], loop["node"], loop["next_hop"], loop["hops"], loop["cost"])
    )
    return ours == theirs


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("series")
    parser.add_argument("--goals", type=int, default=None)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    steps = step_dirs(args.series)
    goals = goals_of(steps[0], args.goals)
    sweeps, loops = [], []
    entries = 0
    for round_ in range(args.rounds):
        parts, (swept, rows, entries) = sweep_parts(steps, goals)
        sweeps.append(parts)
        seconds, loop = python_loop(steps, goals)
        loops.append(seconds)
        if round_ == 0:
            print(f"rows agree: {same_rows(swept, rows, loop)}")
            print(f"kept entries {swept.kept_entries:,} of {entries:,} rows")
        del swept, rows, loop
    print(f"{len(steps)} steps, {len(goals)} goals, {entries:,} rows")
    for name in ("loads", "searches", "fold", "direct", "output", "total"):
        print(f"  sweep {name:9s} {statistics.median(p[name] for p in sweeps):8.3f} s")
    loop_median = statistics.median(loops)
    total = statistics.median(p["total"] for p in sweeps)
    print(f"  python loop     {loop_median:8.3f} s  ({loop_median / total:.2f}x the sweep)")


if __name__ == "__main__":
    main()
