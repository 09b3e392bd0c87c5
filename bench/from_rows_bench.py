#!/usr/bin/env python3
"""Rows in memory against the same rows in a file: satroute.from_rows() on a pandas DataFrame of
user rows, against satroute.load() of the same rows written as a CSV file.

  PYTHONPATH=PREFIX/lib/python3/dist-packages /usr/bin/python3 bench/from_rows_bench.py \\
      [--rows N] [--repeats R] [--seed S] [--keep DIR]

The network: the example's gateway and satellite files (examples/), and --rows (default
5,000,000) user rows, five a user, to satellites drawn with --seed, ranges with three decimals.
The rows are made once, as a DataFrame with the columns Source, Dest and Range, and written
once as users.csv (not timed; the file is in the page cache when it is loaded). Then, --repeats
times (default 3) each, in turns:

  load       satroute.load(gateways.csv, satellites.csv, users.csv)
  from_rows  satroute.from_rows(gateway rows, satellite rows, the DataFrame)

and, once, to_csv: what writing the frame out for load() costs (DataFrame.to_csv).

Prints the median of each, and from_rows / load, the figure held to at most 2. The two networks
are checked to be the same (names, link count, a route). Exit status 1 when they differ.
"""

from __future__ import annotations

import argparse
import csv
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLES = os.path.join(os.path.dirname(HERE), "examples")


def file_rows(path):
    with open(path, encoding="utf-8", newline="") as f:
        return [(r["Source"], r["Dest"], float(r["Range"])) for r in csv.DictReader(f)]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rows", type=int, default=5_000_000)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="write users.csv into this folder and keep it")
    args = parser.parse_args()

    import numpy
    import pandas
    import satroute

    gateways = file_rows(os.path.join(EXAMPLES, "gateways.csv"))
    satellites = file_rows(os.path.join(EXAMPLES, "satellites.csv"))
    targets = sorted({source for source, _, _ in satellites})
    rng = numpy.random.default_rng(args.seed)
    users = numpy.array([f"UT_{i:07d}" for i in range(args.rows // 5 + 1)], dtype=object)
    frame = pandas.DataFrame(
        {
            "Source": numpy.repeat(users, 5)[: args.rows],
            "Dest": numpy.array(targets, dtype=object)[rng.integers(0, len(targets), args.rows)],
            "Range": numpy.round(rng.uniform(400.0, 2500.0, args.rows), 3),
        }
    )

    folder = args.keep or tempfile.mkdtemp(prefix="satroute-rows-")
    os.makedirs(folder, exist_ok=True)
    users_csv = os.path.join(folder, "users.csv")
    started = time.perf_counter()
    frame.to_csv(users_csv, index=False, float_format="%.3f")
    to_csv = time.perf_counter() - started
    files = [
        os.path.join(EXAMPLES, "gateways.csv"),
        os.path.join(EXAMPLES, "satellites.csv"),
        users_csv,
    ]
    with open(users_csv, "rb") as f:  # into the page cache
        while f.read(1 << 24):
            pass

    times = {"load": [], "from_rows": []}
    for _ in range(args.repeats):
        started = time.perf_counter()
        loaded = satroute.load(*files)
        times["load"].append(time.perf_counter() - started)
        del loaded
        started = time.perf_counter()
        built = satroute.from_rows(gateways, satellites, frame)
        times["from_rows"].append(time.perf_counter() - started)
        del built

    loaded = satroute.load(*files)
    built = satroute.from_rows(gateways, satellites, frame)
    same = (
        loaded.names() == built.names()
        and loaded.link_count == built.link_count
        and loaded.route(frame["Source"][0], "GW_Madrid")
        == built.route(frame["Source"][0], "GW_Madrid")
    )
    if not args.keep:
        os.remove(users_csv)
        os.rmdir(folder)

    load_s = statistics.median(times["load"])
    rows_s = statistics.median(times["from_rows"])
    print(
        f"{args.rows:,} user rows, {len(loaded):,} nodes, {loaded.link_count:,} links; "
        f"median of {args.repeats}"
    )
    print(f"  load (CSV)           {load_s:8.3f} s")
    print(f"  from_rows (pandas)   {rows_s:8.3f} s   {rows_s / load_s:.2f}x load (at most 2)")
    print(f"  to_csv, once         {to_csv:8.3f} s   {to_csv / load_s:.2f}x load")
    if not same:
        print("the two networks differ", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
