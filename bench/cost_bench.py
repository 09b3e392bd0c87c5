#!/usr/bin/env python3
"""Cost rules and route lengths against a baseline build, in one run.

    python3 bench/cost_bench.py --base BASE_BUILD --base-python BASE_PY \\
        --build build/default --python NEW_PY DATA_DIR [--runs N] [--markdown]

BASE_BUILD and --build are build folders holding `satroute` (the baseline: main's, built with
the same preset); BASE_PY and NEW_PY the folders to put on PYTHONPATH for each build's Python
module (an install prefix's lib/python3/dist-packages). DATA_DIR holds gateways.csv,
satellites.csv and users.csv.

Each round runs, alternating which build goes first, each measurement in a fresh process under
/usr/bin/time (a small parent, so that the peak RSS is the measured process's own):

- the plain command, `satroute USER GATEWAY ...` (a user and a gateway of the files): wall time
  and peak RSS;
- a Python load of the files, then one routes_to() of every gateway: the load's and the
  search's own times (perf_counter inside the process) and the process's peak RSS; for the new
  build under every rule (weighted keeps each link's Range beside its cost; range keeps none).

Figures are medians over the rounds (peak RSS: the largest); ratios are new / base.
"""

from __future__ import annotations

import argparse
import csv
import json
import os
import pathlib
import statistics
import subprocess
import sys

WORKER = r"""
import json, sys, time
import satroute
files = sys.argv[1:4]
rule = sys.argv[4]
kwargs = {} if rule == "-" else {"cost": rule}
start = time.perf_counter()
net = satroute.load(*files, **kwargs)
loaded = time.perf_counter()
tree = net.routes_to(net.gateways())
searched = time.perf_counter()
print(json.dumps({"load": loaded - start, "routes_to": searched - loaded, "rows": len(tree)}))
"""


def timed(argv: list[str], env: dict | None = None) -> tuple[float, int, str]:
    """Runs argv under /usr/bin/time: wall seconds, peak RSS in KiB, standard output."""
    read, write = os.pipe()
    process = subprocess.Popen(
        ["/usr/bin/time", "-f", "%e %M", "-o", f"/dev/fd/{write}", *argv],
        env=env,
        pass_fds=(write,),
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    os.close(write)
    out, err = process.communicate()
    with os.fdopen(read) as figures:
        wall, rss = figures.read().split()[-2:]
    if process.returncode != 0:
        raise SystemExit(f"{argv[0]} failed ({process.returncode}): {err}")
    return float(wall), int(rss), out


def first_field(path: pathlib.Path, column: str) -> str:
    with open(path, newline="", encoding="utf-8") as f:
        return next(csv.DictReader(f))[column]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--base", required=True, type=pathlib.Path)
    parser.add_argument("--base-python", required=True)
    parser.add_argument("--build", required=True, type=pathlib.Path)
    parser.add_argument("--python", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rules", default="weighted,range,hops")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("data", type=pathlib.Path)
    args = parser.parse_args()

    files = [str(args.data / name) for name in ("gateways.csv", "satellites.csv", "users.csv")]
    user = first_field(args.data / "users.csv", "Source")
    gateway = first_field(args.data / "gateways.csv", "Source")
    builds = {"base": (args.base, args.base_python), "new": (args.build, args.python)}
    rules = args.rules.split(",")
    samples: dict[str, list] = {}

    def note(key: str, value) -> None:
        samples.setdefault(key, []).append(value)

    for round_number in range(args.runs):
        order = ["base", "new"] if round_number % 2 == 0 else ["new", "base"]
        for name in order:
            folder, python_path = builds[name]
            wall, rss, out = timed([str(folder / "satroute"), user, gateway, *files])
            note(f"{name} command wall", wall)
            note(f"{name} command rss", rss)
            env = dict(os.environ, PYTHONPATH=python_path)
            for rule in ["-"] if name == "base" else rules:
                _, rss, out = timed([sys.executable, "-c", WORKER, *files, rule], env)
                figures = json.loads(out)
                label = f"{name} python {'weighted' if rule == '-' else rule}"
                note(f"{label} load", figures["load"])
                note(f"{label} routes_to", figures["routes_to"])
                note(f"{label} rss", rss)
        print(f"round {round_number + 1} of {args.runs} done", file=sys.stderr)

    def median(key: str) -> float:
        return statistics.median(samples[key])

    def peak(key: str) -> int:
        return max(samples[key])

    rows = [
        ("satroute command, wall s", median("base command wall"), median("new command wall")),
        (
            "satroute command, peak RSS MiB",
            peak("base command rss") / 1024,
            peak("new command rss") / 1024,
        ),
        (
            "Python load (weighted), s",
            median("base python weighted load"),
            median("new python weighted load"),
        ),
        (
            "routes_to(gateways), s",
            median("base python weighted routes_to"),
            median("new python weighted routes_to"),
        ),
        (
            "Python load + routes_to, peak RSS MiB",
            peak("base python weighted rss") / 1024,
            peak("new python weighted rss") / 1024,
        ),
    ]
    for rule in rules:
        if rule == "weighted":
            continue
        rows.append(
            (
                f"Python load ({rule}) against new weighted, s",
                median("new python weighted load"),
                median(f"new python {rule} load"),
            )
        )
        rows.append(
            (
                f"Python load ({rule}) + routes_to, peak RSS MiB",
                peak("base python weighted rss") / 1024,
                peak(f"new python {rule} rss") / 1024,
            )
        )
    if args.markdown:
        print(f"| {args.data} ({args.runs} rounds) | base | new | new / base |")
        print("|---|---|---|---|")
        for label, base, new in rows:
            print(f"| {label} | {base:.3f} | {new:.3f} | {new / base:.3f} |")
    else:
        for label, base, new in rows:
            print(f"{label:48} {base:10.3f} {new:10.3f} {new / base:7.3f}")


if __name__ == "__main__":
    main()
