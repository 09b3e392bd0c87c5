#!/usr/bin/env python3
"""k alternative routes for random user-gateway pairs: the Python module's routes(k=10) against
NetworkX's shortest_simple_paths on the same graph with the same costs, with the module's single
route() per pair as the baseline of the same run.

    PYTHONPATH=<where satroute is installed> python3 bench/alternative_routes.py DIR \\
        [--pairs 100] [--networkx-pairs 10] [--k 10] [--seed 1]

DIR holds gateways.csv, satellites.csv and users.csv. route() and routes() are timed
alternately for each pair (3 rounds, the median of each); NetworkX runs the first
--networkx-pairs pairs once each, and its routes' costs are compared with the module's.

The NetworkX graph holds every link but those of the users not in the pairs: no link leads into
a user, so no route from one user passes another, and leaving them out changes no answer while
keeping the graph within memory. Of parallel links it holds the cheapest, as routes() takes.
"""

from __future__ import annotations

import argparse
import itertools
import math
import os
import random
import statistics
import time

import networkx as nx

import satroute


def timed(call):
    started = time.perf_counter()
    result = call()
    return time.perf_counter() - started, result


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("dir")
    ap.add_argument("--pairs", type=int, default=100)
    ap.add_argument("--networkx-pairs", type=int, default=10)
    ap.add_argument("--k", type=int, default=10)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    files = [os.path.join(args.dir, f) for f in ("gateways.csv", "satellites.csv", "users.csv")]

    load_s, net = timed(lambda: satroute.load(*files))
    users, gateways = net.users(), net.gateways()
    rng = random.Random(args.seed)
    pairs = [(rng.choice(users), rng.choice(gateways)) for _ in range(args.pairs)]
    print(f"load: {load_s:.2f} s, {len(net)} nodes, {net.link_count} links; k = {args.k}")

    route_s, routes_s, found = [], [], []
    for start, goal in pairs:
        one, many = [], []
        for _ in range(args.rounds):
            one.append(timed(lambda: net.route(start, goal))[0])
            took, result = timed(lambda: net.routes(start, goal, k=args.k))
            many.append(took)
        route_s.append(statistics.median(one))
        routes_s.append(statistics.median(many))
        found.append(result)

    # The NetworkX graph: every node but the users outside the pairs, the cheapest parallel link.
    in_pairs = {start for start, _ in pairs[: args.networkx_pairs]}
    user_set = set(users)
    build_s = time.perf_counter()
    graph = nx.DiGraph()
    for name in net.names():
        if name in user_set and name not in in_pairs:
            continue
        for target, cost in net.links(name):
            if not graph.has_edge(name, target) or cost < graph[name][target]["cost"]:
                graph.add_edge(name, target, cost=cost)
    build_s = time.perf_counter() - build_s

    nx_s, same = [], 0
    for (start, goal), ours in zip(pairs[: args.networkx_pairs], found):
        took, theirs = timed(
            lambda: list(
                itertools.islice(nx.shortest_simple_paths(graph, start, goal, "cost"), args.k)
            )
        )
        nx_s.append(took)
        costs = [sum(graph[a][b]["cost"] for a, b in zip(p, p[1:])) for p in theirs]
        if len(costs) == len(ours) and all(
            math.isclose(c, r.cost, rel_tol=1e-12) for c, r in zip(costs, ours)
        ):
            same += 1

    ms = 1000.0
    route_med = statistics.median(route_s)
    routes_med = statistics.median(routes_s)
    nx_med = statistics.median(nx_s)
    print(f"route() per pair, median of {args.pairs}:        {route_med * ms:9.3f} ms")
    print(
        f"routes(k={args.k}) per pair, median of {args.pairs}:  {routes_med * ms:9.3f} ms"
        f"  ({routes_med / route_med:.1f} x route())"
    )
    print(f"NetworkX graph build (once):            {build_s * ms:9.1f} ms")
    print(
        f"NetworkX k={args.k} per pair, median of {len(nx_s)}:  {nx_med * ms:9.3f} ms"
        f"  ({nx_med / routes_med:.0f} x routes())"
    )
    print(f"pairs whose {args.k} costs agree with NetworkX: {same} of {len(nx_s)}")
    return 0 if same == len(nx_s) else 1


if __name__ == "__main__":
    raise SystemExit(main())
