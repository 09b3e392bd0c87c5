#!/usr/bin/env python3
"""satroute.view over a series of steps against the sweep of the same steps (the loads and one
routes_to each, what the page must do at least), in alternating rounds, medians printed: where
the page's time goes beyond the library's work (reading positions.csv, the JSON), and its size.

    python3 tools/gen_network.py --preset small --steps 20 --step-seconds 30 \\
        --out bench/data/series-small-20
    PYTHONPATH=<where satroute is installed> python3 bench/view_bench.py \\
        bench/data/series-small-20 [--rounds 5] [--starts 10]
"""

from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import sys
import tempfile
import time


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("series", type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--starts", type=int, default=10)
    args = parser.parse_args()
    import satroute

    steps = sorted(args.series.glob("step-*"))
    if not steps:
        print(f"no step-* folders in {args.series}", file=sys.stderr)
        return 1
    first = satroute.load(*(steps[0] / n for n in ("gateways.csv", "satellites.csv", "users.csv")))
    starts = first.users()[: args.starts]
    times = {"sweep": [], "view": []}
    with tempfile.TemporaryDirectory() as scratch:
        page = os.path.join(scratch, "page.html")
        for _ in range(args.rounds):
            begin = time.perf_counter()
            satroute.sweep(steps, satroute.BestGateway())
            times["sweep"].append(time.perf_counter() - begin)
            begin = time.perf_counter()
            satroute.view(steps, starts, out=page)
            times["view"].append(time.perf_counter() - begin)
        size = os.path.getsize(page)
    sweep, view = (statistics.median(times[k]) for k in ("sweep", "view"))
    print(f"{len(steps)} steps, {len(starts)} starts, {args.rounds} rounds (medians)")
    print(f"sweep (loads + routes_to): {sweep:.3f} s")
    print(f"view (the page):           {view:.3f} s  ({view / sweep:.1f}x the sweep)")
    print(f"page: {size / 1e6:.2f} MB ({size / len(steps) / 1e3:.0f} KB a step)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
