#!/usr/bin/env python3
"""Every user's best gateway: the Python module's one routes_to against the NetworkX script a
user would write (one search from all gateways over the links reversed), on one network.

    PYTHONPATH=<where satroute is installed> python3 bench/best_gateway.py DIR [--check N]

DIR holds gateways.csv, satellites.csv and users.csv (bench/run_bench.py PRESET writes them
into bench/data/PRESET/). Prints, for each side, the load and the question's time, and their
ratio; --check N compares N users' gateway and cost (relative 1e-12) between the two.
"""

from __future__ import annotations

import argparse
import math
import os
import random
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import networkx_route  # noqa: E402  (the NetworkX loader, with satroute's loading rules)

import networkx as nx  # noqa: E402

import satroute  # noqa: E402


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--check", type=int, default=1000, help="users to compare (default 1000)")
    args = ap.parse_args()
    files = [os.path.join(args.dir, f) for f in ("gateways.csv", "satellites.csv", "users.csv")]

    started = time.perf_counter()
    net = satroute.load(*files)
    load_s = time.perf_counter() - started
    gateways = net.gateways()
    users = net.users()
    started = time.perf_counter()
    tree = net.routes_to(gateways)
    first_s = time.perf_counter() - started
    started = time.perf_counter()
    tree = net.routes_to(gateways)
    table = tree.table()
    again_s = time.perf_counter() - started

    started = time.perf_counter()
    graph = nx.DiGraph()
    networkx_route.load(graph, files[0], reverse=True)
    networkx_route.load(graph, files[1], reverse=False)
    networkx_route.load(graph, files[2], reverse=False)
    nx_load_s = time.perf_counter() - started
    started = time.perf_counter()
    reverse = graph.reverse(copy=False)
    costs, paths = nx.multi_source_dijkstra(reverse, set(gateways), weight="weight")
    nx_s = time.perf_counter() - started

    print(
        f"{args.dir}: {len(net)} nodes, {net.link_count} links, {len(users)} users, "
        f"{len(gateways)} gateways"
    )
    print(
        f"satroute: load {load_s:.3f} s, routes_to {first_s:.3f} s the first time, "
        f"{again_s:.3f} s after with table() ({len(table['node'])} rows)"
    )
    print(
        f"NetworkX: load {nx_load_s:.3f} s, multi-source Dijkstra over the reversed graph "
        f"{nx_s:.3f} s"
    )
    print(
        f"question alone: NetworkX / satroute = {nx_s / first_s:.1f}x (first call), "
        f"{nx_s / again_s:.1f}x (after); whole job (load + question): "
        f"{(nx_load_s + nx_s) / (load_s + first_s):.1f}x"
    )

    differ = 0
    for user in random.Random(1).sample(users, min(args.check, len(users))):
        cost = costs.get(user, math.inf)
        if cost == math.inf:
            differ += user in tree
            continue
        if user not in tree or not math.isclose(tree.cost(user), cost, rel_tol=1e-12):
            differ += 1
            print(
                f"differs: {user}: {cost} against " f"{tree.cost(user) if user in tree else None}",
                file=sys.stderr,
            )
    print(f"checked {min(args.check, len(users))} users: {differ} differ")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
