#!/usr/bin/env python3
"""A best-gateway sweep over a constellation's instants, each network made in memory, against
the sweep of the same instants' written step folders (loads of their link files).

  PYTHONPATH=<prefix>/lib/python3/dist-packages python3 bench/instants_sweep_bench.py \
      --users 10000 --gateways 100 --instants 20 --rounds 3

A `small`-sized network: one 72 x 22 shell at 550 km and 53 deg, gateways and users at random
places (seeded) between 60 S and 60 N; instants 30 s apart. Both sweeps give the same rows
(checked); alternating rounds, medians.
"""
import argparse
import datetime
import os
import random
import statistics
import tempfile
import time

import satroute


def write_sites(path, users, gateways, seed):
    rng = random.Random(seed)
    with open(path, "w") as out:
        out.write("name,lat_deg,lon_deg,alt_km,role\n")
        for i in range(gateways):
            out.write(
                f"GW_{i:04d}G,{rng.uniform(-60, 60):.4f},{rng.uniform(-180, 180):.4f},0,gateway\n"
            )
        for i in range(users):
            out.write(
                f"UT_{i:06d}U,{rng.uniform(-60, 60):.4f},{rng.uniform(-180, 180):.4f},0,user\n"
            )


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--users", type=int, default=10_000)
    ap.add_argument("--gateways", type=int, default=100)
    ap.add_argument("--instants", type=int, default=20)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seed", type=int, default=1957)
    args = ap.parse_args()
    epoch = datetime.datetime(2026, 12, 18, 0, 0, 0)
    constellation = satroute.Constellation.walker(
        [satroute.Shell(550.0, 53.0, 72, 22, phasing=1)], epoch
    )
    with tempfile.TemporaryDirectory() as work:
        sites_path = os.path.join(work, "sites.csv")
        write_sites(sites_path, args.users, args.gateways, args.seed)
        sites = satroute.sites(sites_path)
        step = datetime.timedelta(seconds=30)
        instants = constellation.instants(epoch, epoch + step * (args.instants - 1), step)
        folders = []
        for k, t in enumerate(instants):
            folder = os.path.join(work, f"step-{k:05d}")
            constellation.write_link_files(t, sites, folder)
            folders.append(folder)
        times = {"instants": [], "folders": []}
        rows = {}
        for _ in range(args.rounds):
            for what in ("folders", "instants"):
                began = time.perf_counter()
                if what == "folders":
                    result = satroute.sweep(folders, satroute.BestGateway())
                else:
                    result = satroute.sweep(instants, satroute.BestGateway(), sites=sites)
                got = result.rows()
                times[what].append(time.perf_counter() - began)
                rows[what] = got
        same = all(list(rows["folders"][c]) == list(rows["instants"][c]) for c in rows["folders"])
        f = statistics.median(times["folders"])
        i = statistics.median(times["instants"])
        print(
            f"{args.instants} instants, {args.users} users, {args.gateways} gateways, "
            f"1,584 satellites; same rows: {same}"
        )
        print(f"sweep of the written folders: {f:.3f} s")
        print(f"sweep of the instants (networks in memory): {i:.3f} s ({i / f:.2f}x)")


if __name__ == "__main__":
    main()
