#!/usr/bin/env python3
"""The cheapest relay route with pandas and SciPy: what a numeric Python user would write instead.

  scipy_route.py [--cost] USER GATEWAY GATEWAY_FILE SATELLITE_FILE USERS_FILE

The three files read with pandas' `read_csv` (columns by the header names Source, Dest and
Range, names kept as text), the gateway file's links turned around, every name numbered with
`factorize` in order of first appearance, a link's cost its range times the weight of its
target's class (last character of the name), the cheapest of parallel links kept in a CSR
matrix, and `scipy.sparse.csgraph.dijkstra` from the user with its predecessors.

Prints the route on stdout, one "name" per line, start first, quoted as satroute quotes plain
names (`"` and `\\` escaped); with --cost, `cost: TOTAL` on stderr (the sum of the route's link
costs from 0 in route order, repr of the double).

Exit status: 0 on success, 1 on an unknown start or goal, or no route.
"""

from __future__ import annotations

import argparse
import os
import sys

import numpy as np
import pandas as pd
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import dijkstra

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from link_rules import link_weight  # noqa: E402

# The weight of a link by its target's last character, as a table pandas can map a column by.
WEIGHTS = {digit: link_weight(digit) for digit in "0123456789"}
OTHER_WEIGHT = link_weight("")


def read_links(path: str, reverse: bool) -> pd.DataFrame:
    frame = pd.read_csv(
        path,
        usecols=["Source", "Dest", "Range"],
        dtype={"Source": str, "Dest": str, "Range": np.float64},
        keep_default_na=False,
        encoding="utf-8-sig",
    )
    if reverse:
        frame = frame.rename(columns={"Source": "Dest", "Dest": "Source"})
    return frame[["Source", "Dest", "Range"]]


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cost", action="store_true", help="print the route's cost on stderr")
    ap.add_argument("user")
    ap.add_argument("gateway")
    ap.add_argument("gateway_file")
    ap.add_argument("satellite_file")
    ap.add_argument("users_file")
    args = ap.parse_args()

    links = pd.concat(
        [
            read_links(args.gateway_file, True),
            read_links(args.satellite_file, False),
            read_links(args.users_file, False),
        ],
        ignore_index=True,
    )
    # Node numbers in order of first appearance, source before target in each row.
    ends = np.empty(2 * len(links), dtype=object)
    ends[0::2] = links["Source"].to_numpy()
    ends[1::2] = links["Dest"].to_numpy()
    codes, names = pd.factorize(ends)
    source, target = codes[0::2], codes[1::2]
    weight = links["Dest"].str[-1].map(WEIGHTS).fillna(OTHER_WEIGHT).to_numpy()
    cost = links["Range"].to_numpy() * weight

    # The cheapest of parallel links: sorted by (source, target, cost), the first of each pair.
    order = np.lexsort((cost, target, source))
    source, target, cost = source[order], target[order], cost[order]
    first = np.ones(len(source), dtype=bool)
    first[1:] = (source[1:] != source[:-1]) | (target[1:] != target[:-1])
    n = len(names)
    graph = csr_matrix((cost[first], (source[first], target[first])), shape=(n, n))

    where = pd.Index(names)
    try:
        start, goal = where.get_loc(args.user), where.get_loc(args.gateway)
    except KeyError as missing:
        print(f"{missing} is not in the network", file=sys.stderr)
        return 1
    distances, predecessors = dijkstra(graph, indices=start, return_predecessors=True)
    if not np.isfinite(distances[goal]):
        print(f"no route from {args.user!r} to {args.gateway!r}", file=sys.stderr)
        return 1
    path = [goal]
    while path[-1] != start:
        path.append(predecessors[path[-1]])
    path.reverse()
    route = [names[i] for i in path]
    total = 0.0
    for a, b in zip(path, path[1:]):
        total += graph[a, b]
    sys.stdout.write(
        "".join('"' + r.replace("\\", "\\\\").replace('"', '\\"') + '"\n' for r in route)
    )
    sys.stdout.flush()
    if args.cost:
        print(f"cost: {total!r}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
