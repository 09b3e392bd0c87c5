#!/usr/bin/env python3
"""Positions of many element sets at one instant: the library's SGP4 (bench/orbit_bench, C++)
and the Python module, against Debian's python3-sgp4 (pure Python in Debian 12).

  PYTHONPATH=PREFIX/lib/python3/dist-packages /usr/bin/python3 bench/sgp4_bench.py \\
      [--sets N] [--rounds R] [--binary build/default/bench/orbit_bench] [--seed S]

Writes --sets (default 10,000) random low-Earth-orbit element sets (seeded) to a scratch
two-line file, then, --rounds times (default 5) in turns:

  orbit_bench     each set's SGP4 made and its Earth-fixed state at the instant, in C++
                  (the binary's own median of 7), and the state alone of sets already made
  python-sgp4     Satrec.twoline2rv() of each set and its TEME state at the instant (sgp4());
                  and the state alone of sets already made
  module          satroute.read_tle() of the file and ElementSet.earth_fixed_at() of each
                  (when the module can be imported)

Prints the median of each and the ratios python-sgp4 / orbit_bench. python3-sgp4 gives TEME
states: the library's time includes the turn into the Earth-fixed frame, a few multiplications.
"""

from __future__ import annotations

import argparse
import datetime
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INSTANT = datetime.datetime(2026, 12, 18, 6, 0, 0)


def checksummed(line: str) -> str:
    total = sum(int(c) if c.isdigit() else 1 if c == "-" else 0 for c in line[:68])
    return line[:68] + str(total % 10)


def random_set(rng: random.Random, catalog: int) -> tuple[str, str]:
    day = 350.0 + rng.random() * 2
    line1 = (
        f"1 {catalog:05d}U 26001A   26{day:012.8f}  .{rng.randrange(100000):08d}  00000-0 "
        f" {rng.randrange(100000):05d}-{rng.choice((3, 4, 5))} 0  999"
    )
    line2 = (
        f"2 {catalog:05d} {rng.uniform(0, 180):8.4f} {rng.uniform(0, 360):8.4f} "
        f"{rng.randrange(20000):07d} {rng.uniform(0, 360):8.4f} {rng.uniform(0, 360):8.4f} "
        f"{rng.uniform(11.5, 16.0):11.8f}{rng.randrange(100000):5d}"
    )
    return checksummed(line1 + "0"), checksummed(line2 + "0")


def timed(work) -> float:
    start = time.perf_counter()
    work()
    return (time.perf_counter() - start) * 1000.0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sets", type=int, default=10_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument(
        "--binary",
        default=os.path.join(os.path.dirname(HERE), "build", "default", "bench", "orbit_bench"),
    )
    args = parser.parse_args()
    try:
        from sgp4.api import WGS72, Satrec, jday
    except ImportError:
        print("python3-sgp4 is not installed: apt-get install python3-sgp4", file=sys.stderr)
        return 1
    try:
        import satroute
    except ImportError:
        satroute = None

    rng = random.Random(args.seed)
    sets = [random_set(rng, 1 + i % 99999) for i in range(args.sets)]
    results: dict[str, list[float]] = {}
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "sets.tle")
        with open(path, "w", encoding="ascii") as f:
            for line1, line2 in sets:
                f.write(f"{line1}\n{line2}\n")
        jd, fraction = jday(2026, 12, 18, 6, 0, 0.0)
        made = [Satrec.twoline2rv(a, b, WGS72) for a, b in sets]

        def python_sgp4_all():
            for a, b in sets:
                Satrec.twoline2rv(a, b, WGS72).sgp4(jd, fraction)

        def python_sgp4_state():
            for satellite in made:
                satellite.sgp4(jd, fraction)

        def module_all():
            for element_set in satroute.read_tle(path):
                try:
                    element_set.earth_fixed_at(INSTANT)
                except satroute.OrbitError:
                    pass

        for _ in range(args.rounds):
            out = subprocess.run(
                [args.binary, path, INSTANT.isoformat() + "Z"],
                check=True,
                capture_output=True,
                text=True,
            ).stdout
            figures = dict(line.split(" ", 1) for line in out.splitlines())
            results.setdefault("orbit_bench make+state", []).append(
                float(figures["make_and_state_ms"])
            )
            results.setdefault("orbit_bench state only", []).append(float(figures["state_only_ms"]))
            results.setdefault("python-sgp4 make+state", []).append(timed(python_sgp4_all))
            results.setdefault("python-sgp4 state only", []).append(timed(python_sgp4_state))
            if satroute is not None:
                results.setdefault("module read+state", []).append(timed(module_all))

    medians = {name: statistics.median(times) for name, times in results.items()}
    print(f"{args.sets} element sets at {INSTANT.isoformat()}Z, medians of {args.rounds} rounds")
    for name, value in medians.items():
        print(f"  {name:<24} {value:10.2f} ms")
    for what in ("make+state", "state only"):
        ratio = medians[f"python-sgp4 {what}"] / medians[f"orbit_bench {what}"]
        print(f"  python-sgp4 / orbit_bench, {what}: {ratio:.1f}x")
    if "module read+state" in medians:
        ratio = medians["python-sgp4 make+state"] / medians["module read+state"]
        print(f"  python-sgp4 make+state / module read+state: {ratio:.1f}x")
    return 0


if __name__ == "__main__":
    sys.exit(main())
