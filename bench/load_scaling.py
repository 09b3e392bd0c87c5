#!/usr/bin/env python3
"""The whole process by thread count, for one build or several alternating.

Runs `satroute USER GATEWAY DIR/{gateways,satellites,users}.csv` pinned to the first N cores
(`taskset -c 0-(N-1)`; `default`: not pinned) under `/usr/bin/time`, the builds taking turns in
each round, and prints a Markdown table of the medians: wall, user + system CPU of all threads,
peak RSS and peak RSS per input byte. Also prints `nproc`, the load average before and after and
the read floor (`wc -l` of the three files).

    python3 bench/load_scaling.py /data/large BUILD_A/satroute BUILD_B/satroute --rounds 5
"""

import argparse
import os
import statistics
import subprocess
import time


def run_once(binary, counts, directory, user, gateway):
    files = [os.path.join(directory, name + ".csv") for name in ("gateways", "satellites", "users")]
    pin = [] if counts == "default" else ["taskset", "-c", "0-%d" % (int(counts) - 1)]
    command = ["/usr/bin/time", "-f", "%e %U %S %M"] + pin + [binary, user, gateway] + files
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    wall, user_cpu, system_cpu, rss = done.stderr.strip().splitlines()[-1].split()
    return float(wall), float(user_cpu) + float(system_cpu), int(rss) * 1024


def read_floor(directory):
    files = [os.path.join(directory, name + ".csv") for name in ("gateways", "satellites", "users")]
    start = time.perf_counter()
    subprocess.run(["wc", "-l"] + files, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("binaries", nargs="+")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--threads", default="1,2,4,8,default")
    parser.add_argument("--user", default="UT_Wellington")
    parser.add_argument("--gateway", default="GW_Madrid")
    args = parser.parse_args()

    counts = args.threads.split(",")
    input_bytes = sum(
        os.path.getsize(os.path.join(args.directory, name + ".csv"))
        for name in ("gateways", "satellites", "users")
    )
    print("nproc", os.cpu_count(), "; load average before:", os.getloadavg())
    floors = [read_floor(args.directory) for _ in range(3)]
    results = {}
    for _ in range(args.rounds):
        for count in counts:
            for binary in args.binaries:
                results.setdefault((binary, count), []).append(
                    run_once(binary, count, args.directory, args.user, args.gateway)
                )
    print("load average after:", os.getloadavg())
    print("read floor (wc -l, median of 3): %.2f s" % statistics.median(floors))
    print()
    print("| build | threads | wall | CPU | peak RSS | RSS / input |")
    print("|---|---|--:|--:|--:|--:|")
    for count in counts:
        for binary in args.binaries:
            runs = results[(binary, count)]
            wall = statistics.median(run[0] for run in runs)
            cpu = statistics.median(run[1] for run in runs)
            rss = statistics.median(run[2] for run in runs)
            print(
                "| %s | %s | %.2f s | %.2f s | %d MiB | %.2f |"
                % (binary, count, wall, cpu, rss >> 20, rss / input_bytes)
            )


if __name__ == "__main__":
    main()
