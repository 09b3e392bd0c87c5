"""The cost rules of load(..., cost=), from_rows(..., cost=) and sweep(..., cost=), and the
lengths and delays of routes: random networks against NetworkX, with each rule's costs worked out
here from the rows (tools/link_rules.py for weighted), and the errors of a rule or a cost column
that is not there."""

from __future__ import annotations

import math
import random

import pytest

from conftest import link_files
from link_rules import link_cost

nx = pytest.importorskip("networkx")

LIGHT_KM_PER_MS = 299.792458
RULES = ("weighted", "range", "hops", "column:Latency")


def random_rows(seed: int):
    """Gateway, satellite and user rows (source, target, range, latency) of a random network,
    each (source, target) link once, so that a route's links are its pairs of names."""
    chooser = random.Random(seed)
    satellites = [f"SAT{i}" for i in range(chooser.randint(8, 40))]
    seen = set()

    def rows(sources, targets, count):
        made = []
        while len(made) < count:
            source, target = chooser.choice(sources), chooser.choice(targets)
            if source == target or (source, target) in seen:
                continue
            seen.add((source, target))
            made.append((source, target, chooser.uniform(1, 5000), float(chooser.randint(1, 40))))
        return made

    gateways = [f"GW_{i}" for i in range(4)]
    users = [f"UT_{i}" for i in range(10)]
    # A gateway row reads backwards: the link runs from the satellite to the gateway.
    gateway_rows = [(g, s, r, v) for s, g, r, v in rows(satellites, gateways, 12)]
    satellite_rows = rows(satellites, satellites, 4 * len(satellites))
    user_rows = rows(users, satellites, 25)
    return gateway_rows, satellite_rows, user_rows


def as_given(rows, rule: str):
    """The rows as from_rows takes them: (source, target, range) tuples, and the cost fourth
    under a cost column."""
    if rule.startswith("column:"):
        return rows
    return tuple([row[:3] for row in part] for part in rows)


def reference_graph(rows, rule: str):
    """The network as NetworkX sees it, each link's weight by `rule`."""
    gateway_rows, satellite_rows, user_rows = rows
    links = [(s, g, r, v) for g, s, r, v in gateway_rows] + satellite_rows + user_rows
    graph = nx.DiGraph()
    for source, target, link_range, latency in links:
        weight = {
            "weighted": link_cost(link_range, target),
            "range": link_range,
            "hops": 1,
            "column:Latency": latency,
        }[rule]
        graph.add_edge(source, target, weight=weight, km=link_range)
    return graph


def length_along(graph, nodes) -> float:
    """The Ranges of the route's links, added in route order."""
    total = 0.0
    for source, target in zip(nodes, nodes[1:]):
        total += graph[source][target]["km"]
    return total


@pytest.mark.parametrize("rule", RULES)
@pytest.mark.parametrize("seed", range(6))
def test_random_networks_route_as_networkx_by_each_rule(satroute_module, rule, seed):
    rows = random_rows(seed)
    graph = reference_graph(rows, rule)
    net = satroute_module.from_rows(*as_given(rows, rule), cost=rule)
    assert net.cost == rule
    gateways = net.gateways()
    tree = net.routes_to(gateways)
    checked = 0
    for user in net.users():
        for gateway in gateways:
            try:
                route = net.route(user, gateway)
            except satroute_module.NoRoute:
                assert not nx.has_path(graph, user, gateway)
                continue
            checked += 1
            cheapest = nx.dijkstra_path_length(graph, user, gateway, weight="weight")
            if rule == "hops":
                assert route.cost == len(route) - 1 == cheapest  # exact integers
            else:
                assert route.cost == pytest.approx(cheapest, rel=1e-12)
            assert nx.is_path(graph, route.nodes)
            assert route.length_km == length_along(graph, route.nodes)
            assert route.delay_ms == route.length_km / LIGHT_KM_PER_MS
        if user in tree:
            best = tree.route(user)
            assert tree.length_km(user) == best.length_km == length_along(graph, best.nodes)
            assert tree.delay_ms(user) == best.delay_ms
    assert checked > 0


def write_files(folder, rows, header="Source,Dest,Range,Latency"):
    folder.mkdir(exist_ok=True)
    for name, part in zip(("gateways.csv", "satellites.csv", "users.csv"), rows):
        lines = [header] + [f"{s},{d},{r!r},{v!r}" for s, d, r, v in part]
        (folder / name).write_text("\n".join(lines) + "\n", encoding="ascii")
    return link_files(folder)


@pytest.mark.parametrize("rule", RULES)
def test_files_and_rows_give_one_network_by_each_rule(satroute_module, tmp_path, rule):
    rows = random_rows(99)
    loaded = satroute_module.load(*write_files(tmp_path, rows), cost=rule)
    # Rows as columns, a mapping of them, give the same network as tuples.
    columns = [
        {
            "Source": [r[0] for r in part],
            "Dest": [r[1] for r in part],
            "Range": [r[2] for r in part],
            "Latency": [r[3] for r in part],
        }
        for part in rows
    ]
    for built in (
        satroute_module.from_rows(*as_given(rows, rule), cost=rule),
        satroute_module.from_rows(*columns, cost=rule),
    ):
        assert built.links() == loaded.links()
        a = built.routes_to(built.gateways()).table()
        b = loaded.routes_to(loaded.gateways()).table()
        assert a == b


def test_lengths_whatever_the_rule_and_range_costs_are_lengths(satroute_module, example_files):
    routes = {
        rule: satroute_module.load(*example_files, cost=rule).route("UT_Wellington", "GW_Madrid")
        for rule in ("weighted", "range", "hops")
    }
    assert routes["range"].cost == routes["range"].length_km
    assert routes["hops"].cost == len(routes["hops"]) - 1
    assert routes["range"].length_km <= routes["weighted"].length_km
    assert len(routes["hops"]) <= len(routes["weighted"])
    assert routes["weighted"].delay_ms == routes["weighted"].length_km / LIGHT_KM_PER_MS
    # A Route made by hand has no length unless given one; it pickles with it.
    import pickle

    assert math.isnan(satroute_module.Route(["a"], 0.0).length_km)
    again = pickle.loads(pickle.dumps(routes["hops"]))
    assert (again.length_km, again.delay_ms) == (routes["hops"].length_km, routes["hops"].delay_ms)


RULES_LISTED = "the rules are weighted, range, hops and column:NAME"


@pytest.mark.parametrize(
    "call",
    [
        lambda s, files: s.load(*files, cost="fastest"),
        lambda s, files: s.from_rows([], [], [], cost="Range"),
        lambda s, files: s.sweep([files[0].parent], s.BestGateway(), cost="hop"),
    ],
)
def test_an_unknown_rule_is_refused_with_the_rules_listed(satroute_module, example_files, call):
    with pytest.raises(ValueError, match=RULES_LISTED):
        call(satroute_module, example_files)


def test_a_missing_cost_column_names_what_there_is(satroute_module, example_files, tmp_path):
    with pytest.raises(satroute_module.LoadError) as raised:
        satroute_module.load(*example_files, cost="column:Latency")
    message = str(raised.value)
    assert "gateway file" in message and "gateways.csv" in message
    assert 'missing field `Latency`, the cost column; the header row is "Source,Dest,Range"' in (
        message
    )
    rows = {"Source": ["a"], "Dest": ["b"], "Range": [1.0]}
    with pytest.raises(ValueError, match=r"have no column Latency.*columns are \['Source'"):
        satroute_module.from_rows(rows, [], [], cost="column:Latency")
    with pytest.raises(TypeError, match=r"\(source, target, range, cost\) tuple"):
        satroute_module.from_rows([("a", "b", 1.0)], [], [], cost="column:Latency")
    with pytest.raises(TypeError, match="row 0: the cost must be a number, not str"):
        satroute_module.from_rows([("a", "b", 1.0, "5")], [], [], cost="column:Latency")
    with pytest.raises(TypeError, match="row 0: Latency must be a number, not str"):
        satroute_module.from_rows(dict(rows, Latency=["5"]), [], [], cost="column:Latency")
    # A value that is no number, in a file: named with its column, as a Range is.
    write_files(tmp_path, random_rows(3))
    users = tmp_path / "users.csv"
    users.write_text(users.read_text(encoding="ascii") + "UT_0,SAT1,5,soon\n", encoding="ascii")
    with pytest.raises(satroute_module.LoadError, match='invalid "Latency" at line'):
        satroute_module.load(*link_files(tmp_path), cost="column:Latency")


def test_sweep_by_a_cost_rule_is_each_steps_load_by_it(satroute_module, tmp_path):
    steps = []
    for seed in range(3):
        steps.append(tmp_path / f"step-{seed}")
        write_files(steps[-1], random_rows(seed))
    for rule in ("hops", "column:Latency"):
        swept = satroute_module.sweep(steps, satroute_module.BestGateway(), cost=rule)
        rows = swept.rows()
        at = 0
        for step, folder in enumerate(steps):
            net = satroute_module.load(*link_files(folder), cost=rule)
            tree = net.routes_to(net.gateways())
            for user in net.users():
                assert rows["step"][at] == step and rows["start"][at] == user
                if user in tree:
                    assert rows["cost"][at] == tree.cost(user)
                    assert rows["length_km"][at] == tree.length_km(user)
                    assert rows["delay_ms"][at] == tree.delay_ms(user)
                else:
                    assert rows["length_km"][at] == math.inf
                at += 1
        changes = swept.changes()
        for k in range(len(changes["step"])):
            if changes["new_goal"][k] is None:
                assert changes["new_length_km"][k] == math.inf
            else:
                assert changes["new_delay_ms"][k] == changes["new_length_km"][k] / LIGHT_KM_PER_MS
