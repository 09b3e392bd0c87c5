#!/usr/bin/env python3
"""The peer workload of a constellation sweep: a 34 x 34 Walker shell at 630 km and 51.9 deg,
100 ground stations, +Grid links, the forwarding state toward every ground station at every
instant, each instant's network made in memory from the constellation. Times a few instants
serially and on process pools of 2 and 4 workers (started before the clock, as a user keeps
one), and extrapolates the serial time to 2,000 instants.

    PYTHONPATH=<where satroute is installed> python3 bench/instants_bench.py \\
        [--instants 12] [--rounds 3] [--cost weighted]

The stations are 100 points spread by a fixed seed between 60 S and 60 N, every one a gateway
(the goals). Rounds alternate serial, 2 and 4 workers; medians are printed, with the pools'
speed-up over serial. The pools' rows are checked equal to the serial ones once.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import datetime
import os
import random
import statistics
import tempfile
import time

import satroute

EPOCH = datetime.datetime(2026, 12, 18, tzinfo=datetime.timezone.utc)


def stations(folder: str) -> satroute.Sites:
    rng = random.Random(630)
    path = os.path.join(folder, "sites.csv")
    with open(path, "w", encoding="utf-8") as out:
        out.write("name,lat_deg,lon_deg,alt_km,role\n")
        for i in range(100):
            lat, lon = rng.uniform(-60, 60), rng.uniform(-180, 180)
            out.write(f"GS_{i:03d}x,{lat:.4f},{lon:.4f},0,gateway\n")
    return satroute.sites(path)


def timed(instants, question, sites, cost, executor) -> tuple[float, dict]:
    started = time.perf_counter()
    swept = satroute.sweep(instants, question, executor=executor, sites=sites, cost=cost)
    rows = swept.rows()
    seconds = time.perf_counter() - started
    # NaN (no lengths yet) as None: NaN equals nothing, itself included.
    return seconds, {k: [None if x != x else x for x in v.tolist()] for k, v in rows.items()}


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--instants", type=int, default=12)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cost", default="weighted")
    args = parser.parse_args()
    model = satroute.Constellation.walker([satroute.Shell(630, 51.9, 34, 34, 1)], EPOCH)
    with tempfile.TemporaryDirectory() as folder:
        sites = stations(folder)
    step = datetime.timedelta(seconds=30)
    instants = model.instants(EPOCH, EPOCH + (args.instants - 1) * step, step)
    question = satroute.Forwarding(sites.gateways())
    pools = {n: concurrent.futures.ProcessPoolExecutor(max_workers=n) for n in (2, 4)}
    for pool in pools.values():  # the workers started and the module imported
        list(pool.map(abs, range(8)))
    times = {"serial": [], 2: [], 4: []}
    try:
        for round_ in range(args.rounds):
            seconds, serial_rows = timed(instants, question, sites, args.cost, None)
            times["serial"].append(seconds)
            for n, pool in pools.items():
                seconds, rows = timed(instants, question, sites, args.cost, pool)
                times[n].append(seconds)
                if round_ == 0:
                    assert rows == serial_rows, f"the pool of {n} gives other rows"
    finally:
        for pool in pools.values():
            pool.shutdown()
    entries = len(serial_rows["node"])
    serial = statistics.median(times["serial"])
    per_step = serial / len(instants)
    print(
        f"{len(model)} satellites, {len(sites)} stations, {len(instants)} instants, "
        f"{entries:,} rows ({entries // len(instants):,} an instant)"
    )
    print(f"  serial      {serial:7.3f} s  {per_step * 1000:7.1f} ms an instant")
    print(f"  2,000 instants serially: {per_step * 2000:6.0f} s (extrapolated)")
    for n in (2, 4):
        median = statistics.median(times[n])
        print(f"  {n} workers   {median:7.3f} s  ({serial / median:.2f}x serial)")


if __name__ == "__main__":
    main()
