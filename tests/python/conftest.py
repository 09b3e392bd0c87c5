"""Shared fixtures of the Python module's tests.

CTest runs them with the module installed into a scratch prefix on PYTHONPATH (SATROUTE_PREFIX
names it) and SATROUTE_BIN naming the built command line. By hand, after a build and
`cmake --install build/default --prefix /tmp/sr`:

    SATROUTE_BIN=build/default/satroute PYTHONPATH=/tmp/sr/lib/python3/dist-packages \\
        /usr/bin/python3 -m pytest tests/python
"""

from __future__ import annotations

import csv
import heapq
import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
FIXTURES = HERE / "fixtures"
EXAMPLES = ROOT / "examples"
GENERATOR = ROOT / "tools" / "gen_network.py"
LINK_FILES = ("gateways.csv", "satellites.csv", "users.csv")  # in load order

STOP_LINE_START = "thread 'main' stopped at "


def link_files(folder: pathlib.Path) -> list[pathlib.Path]:
    return [folder / name for name in LINK_FILES]


@pytest.fixture(scope="session")
def binary() -> str:
    path = os.environ.get("SATROUTE_BIN", str(ROOT / "build" / "default" / "satroute"))
    if not os.access(path, os.X_OK):
        pytest.fail(f"no satroute binary at {path}: build it, or set SATROUTE_BIN")
    return path


def run_cli(binary: str, start: str, goal: str, files) -> subprocess.CompletedProcess:
    return subprocess.run(
        [binary, start, goal, *map(str, files)], capture_output=True, text=True, check=False
    )


def cli_route(binary: str, start: str, goal: str, files) -> list[str]:
    """The names the command line prints for a route (plain names only: no escapes)."""
    done = run_cli(binary, start, goal, files)
    assert done.returncode == 0, done.stderr
    names = []
    for line in done.stdout.splitlines():
        assert len(line) >= 2 and line[0] == line[-1] == '"' and "\\" not in line, line
        names.append(line[1:-1])
    return names


def cli_stop_message(binary: str, start: str, goal: str, files) -> str:
    """The message of the command line's stop: what follows `stopped at FILE:LINE: `."""
    done = run_cli(binary, start, goal, files)
    assert done.returncode == 101, (done.returncode, done.stdout, done.stderr)
    first = done.stderr.splitlines()[0]
    assert first.startswith(STOP_LINE_START), first
    return first.split(": ", 1)[1]


# Link costs with the command line's rules (tools/link_rules.py), worked out here from the files
# with Python's csv module, independently of the library.
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
from link_rules import link_cost  # noqa: E402


def read_links(files) -> list[tuple[str, str, float]]:
    """Every link (source, target, cost) in load order; gateway rows are read backwards."""
    links = []
    for index, path in enumerate(files):
        with open(path, encoding="utf-8", newline="") as f:
            rows = csv.DictReader(f)
            for row in rows:
                source, target = row["Source"], row["Dest"]
                if index == 0:
                    source, target = target, source
                links.append((source, target, link_cost(float(row["Range"]), target)))
    return links


class Reference:
    """The cheapest link of every pair of nodes, and Dijkstra's distances over them."""

    def __init__(self, files):
        self.cheapest: dict[tuple[str, str], float] = {}
        self.out: dict[str, list[str]] = {}
        for source, target, cost in read_links(files):
            key = (source, target)
            if key not in self.cheapest:
                self.out.setdefault(source, []).append(target)
                self.cheapest[key] = cost
            elif cost < self.cheapest[key]:
                self.cheapest[key] = cost

    def route_cost(self, nodes: list[str]) -> float:
        """The route's cost: its cheapest links added in route order, from 0."""
        total = 0.0
        for pair in zip(nodes, nodes[1:]):
            assert pair in self.cheapest, f"no link {pair[0]} -> {pair[1]} in the files"
            total += self.cheapest[pair]
        return total

    def distances(self, start: str) -> dict[str, float]:
        best = {start: 0.0}
        queue = [(0.0, start)]
        while queue:
            cost, node = heapq.heappop(queue)
            if cost > best[node]:
                continue
            for target in self.out.get(node, ()):
                through = cost + self.cheapest[(node, target)]
                if through < best.get(target, float("inf")):
                    best[target] = through
                    heapq.heappush(queue, (through, target))
        return best


def first_column(path: pathlib.Path) -> list[str]:
    """The distinct Source names of a link file, in file order."""
    with open(path, encoding="utf-8", newline="") as f:
        return list(dict.fromkeys(row["Source"] for row in csv.DictReader(f)))


@pytest.fixture(scope="session")
def satroute_module():
    import satroute

    return satroute


@pytest.fixture(scope="session")
def example_files() -> list[pathlib.Path]:
    return link_files(EXAMPLES)


@pytest.fixture(scope="session")
def example_net(satroute_module, example_files):
    return satroute_module.load(*example_files)


@pytest.fixture(scope="session")
def small_files(tmp_path_factory) -> list[pathlib.Path]:
    """The generator's `small` network: some 1,600 satellites, 100 gateways, 10,000 users."""
    folder = tmp_path_factory.mktemp("small")
    subprocess.run(
        [sys.executable, str(GENERATOR), "--preset", "small", "--out", str(folder)],
        check=True,
        capture_output=True,
    )
    return link_files(folder)


@pytest.fixture(scope="session")
def small_net(satroute_module, small_files):
    return satroute_module.load(*small_files)


@pytest.fixture(scope="session")
def tiny_net(satroute_module):
    """tests/python/fixtures: S3 -> GW_A, S6 -> GW_B (gateway rows backwards), S3 <-> S6 with a
    second, cheaper S3 -> S6, U1 -> S3 and U2 -> S9, a dead end."""
    return satroute_module.load(*link_files(FIXTURES))
