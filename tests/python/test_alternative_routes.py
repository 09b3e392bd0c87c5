"""Several routes for one pair: routes() against NetworkX's shortest_simple_paths on random
networks and against every simple path on small ones (ties and parallel links included);
disjoint_routes() against the best set of every simple path's combinations; the failures."""

from __future__ import annotations

import itertools
import math
import random

import pytest

import satroute

networkx = pytest.importorskip("networkx")


def random_rows(rng: random.Random, nodes: int, chance: float, ranges, parallel: bool):
    """Satellite rows between nodes N0..N{nodes-1}; with `parallel`, some rows twice or with
    another range."""
    rows = []
    for a, b in itertools.permutations(range(nodes), 2):
        if rng.random() < chance:
            rows.append((f"N{a}", f"N{b}", ranges(rng)))
            if parallel and rng.random() < 0.25:
                rows.append((f"N{a}", f"N{b}", rng.choice([rows[-1][2], ranges(rng)])))
    return rows


def network_of(rows):
    return satroute.from_rows([], rows, [])


def link_costs(net) -> dict[tuple[str, str], list[float]]:
    """Every (source, target) with the costs of its links, in load order."""
    links = net.links()
    costs: dict[tuple[str, str], list[float]] = {}
    for source, target, cost in zip(links["source"], links["target"], links["cost"]):
        costs.setdefault((source, target), []).append(cost)
    return costs


def route_cost(costs, nodes) -> float:
    """The cheapest link of each hop, added in route order from 0.0, as a search adds them."""
    total = 0.0
    for hop in zip(nodes, nodes[1:]):
        total += min(costs[hop])
    return total


def simple_paths(costs, start, goal, avoid_nodes=(), avoid_links=()):
    """Every loopless node sequence from start to goal over the links not avoided."""
    out: dict[str, list[str]] = {}
    for source, target in costs:
        if (source, target) in avoid_links or {source, target} & set(avoid_nodes):
            continue
        out.setdefault(source, []).append(target)
    found = []

    def walk(path):
        if path[-1] == goal:
            found.append(list(path))
            return
        for nxt in out.get(path[-1], []):
            if nxt not in path:
                path.append(nxt)
                walk(path)
                path.pop()

    if start not in avoid_nodes:
        walk([start])
    return found


@pytest.mark.parametrize("seed", range(30))
def test_routes_are_networkx_shortest_simple_paths(seed):
    """Random costs (no ties), no parallel links, an avoid of one node and one link in every
    other case: the same routes in the same order, with costs added in route order."""
    rng = random.Random(seed)
    rows = random_rows(rng, rng.randint(6, 16), 0.3, lambda r: r.uniform(1.0, 1000.0), False)
    net = network_of(rows)
    costs = link_costs(net)
    names = net.names()
    avoid = None
    graph = networkx.DiGraph()
    graph.add_nodes_from(names)
    for (source, target), link in costs.items():
        graph.add_edge(source, target, cost=link[0])
    if seed % 2 and len(names) > 3:
        node = rng.choice(names)
        link = rng.choice(list(costs))
        avoid = satroute.Avoid(nodes=[node], links=[link])
        graph.remove_node(node)
        if graph.has_edge(*link):
            graph.remove_edge(*link)
    for _ in range(6):
        start, goal = rng.sample(names, 2)
        k = rng.choice([1, 2, 5, 12])
        if start not in graph or goal not in graph:
            continue
        try:
            expected = list(
                itertools.islice(networkx.shortest_simple_paths(graph, start, goal, "cost"), k)
            )
        except networkx.NetworkXNoPath:
            with pytest.raises(satroute.NoRoute):
                net.routes(start, goal, k=k, avoid=avoid)
            continue
        got = net.routes(start, goal, k=k, avoid=avoid)
        assert [r.nodes for r in got] == expected
        assert [r.cost for r in got] == [route_cost(costs, p) for p in expected]
        single = net.route(start, goal, avoid=avoid)
        assert (got[0].cost, got[0].length_km) == (single.cost, single.length_km)


@pytest.mark.parametrize("seed", range(40))
def test_routes_are_the_first_k_of_every_simple_path(seed):
    """Few range values (many ties) and parallel links: every simple path, ordered by cost and
    then by the node indices of names(), cut at k; also k beyond the paths there are."""
    rng = random.Random(1000 + seed)
    rows = random_rows(rng, rng.randint(4, 8), 0.45, lambda r: float(r.choice([1, 2, 3])), True)
    net = network_of(rows)
    costs = link_costs(net)
    names = net.names()
    index = {name: i for i, name in enumerate(names)}
    for start, goal in rng.sample(list(itertools.permutations(names, 2)), min(8, len(names))):
        every = simple_paths(costs, start, goal)
        every.sort(key=lambda p: (route_cost(costs, p), [index[n] for n in p]))
        for k in (1, 3, len(every) + 5):
            if not every:
                with pytest.raises(satroute.NoRoute):
                    net.routes(start, goal, k=k)
                continue
            got = net.routes(start, goal, k=k)
            assert [r.nodes for r in got] == every[:k]
            assert [r.cost for r in got] == [route_cost(costs, p) for p in every[:k]]


@pytest.mark.parametrize(
    "rows, k, expected",
    [
        # B is loaded before A: of the two routes of equal cost, the one through B comes first.
        (
            [("S0", "B0", 5.0), ("S0", "A0", 5.0), ("B0", "T0", 5.0), ("A0", "T0", 5.0)],
            2,
            [["S0", "B0", "T0"], ["S0", "A0", "T0"]],
        ),
        # Every link costs 0. Q is loaded before P, so S-Q-R-T comes first, though route()
        # reaches T over P first and gives S-P-T: even k = 1 looks past route()'s route.
        (
            [("S0", "Q0", 0.0), ("S0", "P0", 0.0), ("Q0", "R0", 0.0), ("R0", "T0", 0.0)]
            + [("P0", "T0", 0.0)],
            1,
            [["S0", "Q0", "R0", "T0"]],
        ),
    ],
)
def test_ties_come_in_load_order_not_name_order(rows, k, expected):
    net = network_of(rows)
    got = net.routes("S0", "T0", k=k)
    assert [r.nodes for r in got] == expected
    assert got[0].cost == net.route("S0", "T0").cost


def link_paths(costs, start, goal, avoid_nodes=(), avoid_links=()):
    """Every loopless route as links: (source, target, which parallel link) triples."""
    paths = []
    for nodes in simple_paths(costs, start, goal, avoid_nodes, avoid_links):
        choices = [range(len(costs[hop])) for hop in zip(nodes, nodes[1:])]
        for pick in itertools.product(*choices):
            hops = list(zip(nodes, nodes[1:]))
            links = [(a, b, i) for (a, b), i in zip(hops, pick)]
            cost = 0.0
            for a, b, i in links:
                cost += costs[(a, b)][i]
            paths.append((nodes, links, cost))
    return paths


def best_disjoint_set(paths, k, disjoint):
    """The most paths (up to k) that share no link (or no inner node), and their least total."""

    def clash(p, q):
        if disjoint == "links":
            return bool(set(p[1]) & set(q[1]))
        return bool(set(p[0][1:-1]) & set(q[0][1:-1])) or bool(set(p[1]) & set(q[1]))

    best = (0, 0.0)
    for size in range(1, k + 1):
        found = None
        for combo in itertools.combinations(paths, size):
            if any(clash(p, q) for p, q in itertools.combinations(combo, 2)):
                continue
            total = sum(p[2] for p in combo)
            found = total if found is None else min(found, total)
        if found is None:
            break
        best = (size, found)
    return best


def check_disjoint(got, costs, disjoint):
    """The routes are loopless, cheapest first, and share no more of a hop than it has links
    (and, for nodes, no inner node); each cost is that of some choice of its links."""
    assert [r.cost for r in got] == sorted(r.cost for r in got)
    used: dict[tuple[str, str], int] = {}
    inner: list[str] = []
    for route in got:
        nodes = route.nodes
        assert len(set(nodes)) == len(nodes)
        hops = list(zip(nodes, nodes[1:]))
        for hop in hops:
            used[hop] = used.get(hop, 0) + 1
        inner += nodes[1:-1]
        low = sum(min(costs[h]) for h in hops)
        high = sum(max(costs[h]) for h in hops)
        assert low - 1e-9 <= route.cost <= high + 1e-9
    assert all(count <= len(costs[hop]) for hop, count in used.items())
    if disjoint == "nodes":
        assert len(set(inner)) == len(inner)


@pytest.mark.parametrize("disjoint", ["links", "nodes"])
@pytest.mark.parametrize("seed", range(25))
def test_disjoint_routes_are_the_best_set(seed, disjoint):
    """Small networks with parallel links, and in every other case an avoided node and link:
    the most routes there are (up to k) and the least total cost of that many."""
    rng = random.Random(2000 + seed)
    rows = random_rows(rng, rng.randint(4, 6), 0.5, lambda r: float(r.randint(1, 9)), True)
    net = network_of(rows)
    costs = link_costs(net)
    names = net.names()
    for start, goal in rng.sample(list(itertools.permutations(names, 2)), min(5, len(names))):
        avoid_nodes, avoid_links, avoid = (), (), None
        others = [n for n in names if n not in (start, goal)]
        if seed % 2 and others:
            avoid_nodes, avoid_links = (rng.choice(others),), (rng.choice(list(costs)),)
            avoid = satroute.Avoid(nodes=avoid_nodes, links=avoid_links)
        paths = link_paths(costs, start, goal, avoid_nodes, avoid_links)
        if len(paths) > 40:
            continue  # the brute force grows too fast
        for k in (1, 2, 4):
            size, total = best_disjoint_set(paths, k, disjoint)
            if size == 0:
                with pytest.raises(satroute.NoRoute):
                    net.disjoint_routes(start, goal, k=k, disjoint=disjoint, avoid=avoid)
                continue
            got = net.disjoint_routes(start, goal, k=k, disjoint=disjoint, avoid=avoid)
            assert len(got) == size
            assert math.isclose(sum(r.cost for r in got), total, rel_tol=1e-12)
            check_disjoint(got, costs, disjoint)
            for route in got:
                assert not set(route.nodes) & set(avoid_nodes)
                assert not set(zip(route.nodes, route.nodes[1:])) & set(avoid_links)


# The trap: the cheapest route S-A-B-T takes a link of each of the two disjoint routes S-A-T and
# S-B-T. Removing it leaves no route; the flow turns A->B around and finds both.
TRAP = [
    ("S0", "A0", 1.0),
    ("A0", "B0", 1.0),
    ("B0", "T0", 1.0),
    ("A0", "T0", 10.0),
    ("S0", "B0", 10.0),
]


@pytest.mark.parametrize(
    "rows, disjoint, expected",
    [
        (TRAP, "links", [["S0", "A0", "T0"], ["S0", "B0", "T0"]]),
        (TRAP, "nodes", [["S0", "A0", "T0"], ["S0", "B0", "T0"]]),
        # One hop through M0, two links to it and two from it: link-disjoint twice over M0,
        # node-disjoint once.
        (
            [("S0", "M0", 1.0), ("S0", "M0", 2.0), ("M0", "T0", 1.0), ("M0", "T0", 2.0)],
            "links",
            [["S0", "M0", "T0"], ["S0", "M0", "T0"]],
        ),
        (
            [("S0", "M0", 1.0), ("S0", "M0", 2.0), ("M0", "T0", 1.0), ("M0", "T0", 2.0)],
            "nodes",
            [["S0", "M0", "T0"]],
        ),
    ],
)
def test_disjoint_routes_cases(rows, disjoint, expected):
    got = network_of(rows).disjoint_routes("S0", "T0", k=3, disjoint=disjoint)
    assert [r.nodes for r in got] == expected


def test_parallel_links_give_one_route_of_the_cheapest():
    net = network_of([("S0", "T0", 7.0), ("S0", "T0", 3.0)])
    routes = net.routes("S0", "T0", k=5)
    assert [r.nodes for r in routes] == [["S0", "T0"]]
    assert routes[0].cost == net.route("S0", "T0").cost
    assert routes[0].length_km == net.route("S0", "T0").length_km == 3.0
    disjoint = net.disjoint_routes("S0", "T0", k=5)
    assert [r.cost for r in disjoint] == [3.0 * 2.718, 7.0 * 2.718]
    # Each of the two takes its own link, and has that link's length.
    assert [r.length_km for r in disjoint] == [3.0, 7.0]


def test_start_is_goal_is_one_route_of_no_link():
    net = network_of([("S0", "T0", 1.0)])
    assert net.routes("S0", "S0") == [satroute.Route(["S0"], 0.0)]
    assert net.disjoint_routes("S0", "S0", k=3) == [satroute.Route(["S0"], 0.0)]


NET = [("S0", "A0", 1.0), ("A0", "T0", 1.0), ("X0", "S0", 1.0)]


@pytest.mark.parametrize("method", ["routes", "disjoint_routes"])
@pytest.mark.parametrize(
    "call, error, message",
    [
        (("Nobody", "T0"), satroute.UnknownStart, 'start node "Nobody" is not in the network'),
        (("S0", "Nowhere"), satroute.UnknownGoal, 'goal node "Nowhere" is not in the network'),
        (("S0", "X0"), satroute.NoRoute, 'no route from "S0" to "X0"'),
        (("S0", "T0", 0), ValueError, "k must be at least 1, not 0"),
        (("S0", "T0", -2), ValueError, "k must be at least 1, not -2"),
        (("S0", "T0", "2"), TypeError, "k must be an int, not str"),
        (("S0", "T0", True), TypeError, "k must be an int, not bool"),
    ],
)
def test_failures(method, call, error, message):
    with pytest.raises(error) as raised:
        getattr(network_of(NET), method)(*call)
    assert str(raised.value) == message
    if error is satroute.NoRoute or issubclass(error, satroute.RouteError):
        assert (raised.value.start, raised.value.goal) == call[:2]


def test_an_avoided_start_or_goal_fails_as_for_route():
    net = network_of(NET)
    for method in (net.routes, net.disjoint_routes):
        with pytest.raises(satroute.UnknownStart):
            method("S0", "T0", avoid=satroute.Avoid(nodes=["S0"]))
        with pytest.raises(satroute.UnknownGoal):
            method("S0", "T0", avoid=satroute.Avoid(nodes=["T0"]))
        with pytest.raises(satroute.NoRoute):
            method("S0", "T0", avoid=satroute.Avoid(links=[("A0", "T0")]))


@pytest.mark.parametrize("disjoint", ["edges", "", 2, None])
def test_disjoint_is_links_or_nodes(disjoint):
    with pytest.raises((ValueError, TypeError), match="disjoint must be"):
        network_of(NET).disjoint_routes("S0", "T0", disjoint=disjoint)


def test_a_negative_link_past_the_first_route_fails():
    # The first route S-A-T is found before the negative link B->T is met; the next search
    # meets it.
    net = network_of([("S0", "A0", 1.0), ("A0", "T0", 1.0), ("S0", "B0", 5.0), ("B0", "T0", -1.0)])
    assert net.route("S0", "T0").nodes == ["S0", "A0", "T0"]
    for method in (net.routes, net.disjoint_routes):
        with pytest.raises(satroute.NegativeLink) as raised:
            method("S0", "T0", k=2)
        assert (raised.value.source, raised.value.target) == ("B0", "T0")


def test_a_huge_k_gives_every_route():
    net = network_of(TRAP)
    assert len(net.routes("S0", "T0", k=2**80)) == 3
    assert len(net.disjoint_routes("S0", "T0", k=2**80)) == 2
