#!/usr/bin/env python3
"""The cheapest relay route with NetworkX: the program a user would write instead of satroute.

  networkx_route.py [--cost] USER GATEWAY GATEWAY_FILE SATELLITE_FILE USERS_FILE

Same loading rules as satroute: the files are read in the order gateway, satellite, users
(Python's csv module, columns found by the header names Source, Dest and Range); every row adds
the link Source -> Dest, reversed in the gateway file; a link costs its range times the weight
of its target's class (last character of the target's name). A DiGraph holds one edge per pair
of nodes, so of parallel links the cheapest is kept: the cheapest route costs the same.

Prints the route on stdout, one "name" per line, start first (`"` and `\\` escaped with a
backslash, control characters as \\t, \\n, \\r or \\u{hex}). With --cost, also prints
`cost: TOTAL` on stderr, TOTAL being the route's cost as NetworkX summed it (repr of the
double, so it round-trips exactly).

Exit status: 0 on success, 1 on a load error, an unknown start or goal, or no route.
"""

from __future__ import annotations

import argparse
import csv
import sys

import os

import networkx as nx

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from link_rules import link_cost  # noqa: E402


def load(graph: nx.DiGraph, path: str, reverse: bool) -> None:
    with open(path, encoding="utf-8-sig", newline="") as f:
        rows = csv.reader(f)
        header = next(rows, None)
        if header is None:
            return
        try:
            i_src, i_dst, i_rng = (header.index(c) for c in ("Source", "Dest", "Range"))
        except ValueError:
            raise SystemExit(f"{path}: the header must name Source, Dest and Range")
        for row in rows:
            if not row:
                continue  # blank line
            if len(row) != len(header):
                raise SystemExit(
                    f"{path}:{rows.line_num}: expected {len(header)} fields, " f"found {len(row)}"
                )
            src, dst = row[i_src], row[i_dst]
            if reverse:
                src, dst = dst, src
            try:
                cost = link_cost(float(row[i_rng]), dst)
            except ValueError:
                raise SystemExit(f"{path}:{rows.line_num}: {row[i_rng]!r} is not a number")
            edge = graph.get_edge_data(src, dst)
            if edge is None:
                graph.add_edge(src, dst, weight=cost)
            elif cost < edge["weight"]:
                edge["weight"] = cost


ESCAPES = {'"': '\\"', "\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}


def quoted(name: str) -> str:
    out = []
    for ch in name:
        if ch in ESCAPES:
            out.append(ESCAPES[ch])
        elif ord(ch) < 0x20 or 0x7F <= ord(ch) < 0xA0:
            out.append(f"\\u{{{ord(ch):x}}}")
        else:
            out.append(ch)
    return '"' + "".join(out) + '"'


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cost", action="store_true", help="print the route's cost on stderr")
    ap.add_argument("user")
    ap.add_argument("gateway")
    ap.add_argument("gateway_file")
    ap.add_argument("satellite_file")
    ap.add_argument("users_file")
    args = ap.parse_args()

    graph = nx.DiGraph()
    load(graph, args.gateway_file, reverse=True)
    load(graph, args.satellite_file, reverse=False)
    load(graph, args.users_file, reverse=False)
    try:
        cost, path = nx.single_source_dijkstra(graph, args.user, args.gateway, weight="weight")
    except nx.NodeNotFound:
        print(f"start node {args.user!r} is not in the network", file=sys.stderr)
        return 1
    except nx.NetworkXNoPath:
        print(f"no route from {args.user!r} to {args.gateway!r}", file=sys.stderr)
        return 1
    sys.stdout.write("".join(quoted(name) + "\n" for name in path))
    sys.stdout.flush()
    if args.cost:
        print(f"cost: {cost!r}", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
