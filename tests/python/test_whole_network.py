"""Whole-network queries: every node's route to the nearest goal, what-if exclusions, route trees
as mappings."""

from __future__ import annotations

import collections.abc
import math

import pytest

from conftest import ROOT, Reference, first_column

AVOID = ROOT / "tests" / "fixtures" / "e2e" / "avoid"


def test_gateways_and_users_come_from_the_files(example_net, example_files):
    assert example_net.gateways() == list(dict.fromkeys(first_column(example_files[0])))
    assert example_net.users() == list(dict.fromkeys(first_column(example_files[2])))


def test_every_user_gets_its_cheapest_gateway(small_net, small_files):
    gateways = small_net.gateways()
    tree = small_net.routes_to(gateways)
    reference = Reference(small_files)
    table = tree.table()
    assert set(table) == {"node", "goal", "cost", "hops", "next_hop", "length_km", "delay_ms"}
    assert all(len(column) == len(tree) for column in table.values())
    assert table["node"][: len(gateways)] == gateways  # the goals first, in the order given
    rows = {node: i for i, node in enumerate(table["node"])}
    for user in small_net.users()[:300]:
        distances = reference.distances(user)
        least = min(distances.get(gateway, math.inf) for gateway in gateways)
        if least == math.inf:
            assert user not in tree
            continue
        route = tree.route(user)
        assert route.nodes[0] == user and route.nodes[-1] == tree.goal(user)
        assert route.cost == tree.cost(user) == reference.route_cost(route.nodes)
        assert tree.cost(user) == pytest.approx(least, rel=1e-12)
        assert tree.hops(user) == len(route.nodes) - 1
        assert tree.next_hop(user) == route.nodes[1]
        row = rows[user]
        assert (table["goal"][row], table["cost"][row], table["hops"][row]) == (
            tree.goal(user),
            tree.cost(user),
            tree.hops(user),
        )
        assert table["next_hop"][row] == route.nodes[1]


def test_a_forwarding_table_toward_one_gateway(example_net):
    tree = example_net.routes_to(["GW_Madrid"])
    assert tree.next_hop("GW_Madrid") is None and tree.cost("GW_Madrid") == 0.0
    for user in example_net.users():
        single = example_net.route(user, "GW_Madrid")
        assert tree.cost(user) == pytest.approx(single.cost, rel=1e-12)
        assert tree.goal(user) == "GW_Madrid"


@pytest.mark.parametrize("node", ["nobody", "GW_Madrid"])
def test_a_node_that_reaches_no_goal_is_no_route(satroute_module, example_net, node):
    tree = example_net.routes_to(["UT_Wellington"])  # no link leads into a user
    assert node not in tree
    for query in (tree.route, tree.goal, tree.cost, tree.hops, tree.next_hop):
        with pytest.raises(satroute_module.NoRoute):
            query(node)


def test_pandas_takes_the_table(example_net):
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(example_net.routes_to(example_net.gateways()).table())
    assert list(frame.columns) == [
        "node",
        "goal",
        "cost",
        "hops",
        "next_hop",
        "length_km",
        "delay_ms",
    ]
    assert len(frame) == len(example_net)


def test_avoid_acts_as_if_the_rows_were_not_loaded(satroute_module):
    files = [AVOID / name for name in ("gateways.csv", "satellites.csv", "users.csv")]
    net = satroute_module.load(*files)
    plain = satroute_module.load(files[0], AVOID / "satellites_without.csv", files[2])
    avoid = satroute_module.Avoid(nodes=["S2", "not a node"], links=[("S1", "S3")])
    assert avoid.nodes == ("S2", "not a node") and avoid.links == (("S1", "S3"),)
    with_avoid = net.route("U", "G", avoid=avoid)
    assert with_avoid.nodes == plain.route("U", "G").nodes != net.route("U", "G").nodes
    assert with_avoid.cost == plain.route("U", "G").cost
    assert net.routes_to(["G"], avoid=avoid).table() == plain.routes_to(["G"]).table()
    assert "S2" not in net.routes_from("U", avoid=avoid)
    with pytest.raises(satroute_module.UnknownStart):
        net.route("S2", "G", avoid=avoid)


@pytest.mark.parametrize(
    "nodes,links",
    [("S1", ()), ([7], ()), ((), [("S1",)]), ((), [("S1", 3)]), ((), "ab")],
)
def test_avoid_takes_names_and_pairs_of_names(satroute_module, nodes, links):
    with pytest.raises(TypeError):
        satroute_module.Avoid(nodes=nodes, links=links)


def test_routes_from_is_a_read_only_mapping(satroute_module, example_net):
    tree = example_net.routes_from("UT_Wellington", ["GW_Madrid", "GW_Tokyo"])
    assert isinstance(tree, collections.abc.Mapping)
    assert tree.start == "UT_Wellington"
    assert set(tree) == set(tree.keys()) == {"GW_Madrid", "GW_Tokyo"}
    assert tree.get("GW_Lima") is None
    with pytest.raises(KeyError):
        tree["GW_Lima"]
    with pytest.raises(TypeError):
        tree["GW_Madrid"] = None
    assert [goal for goal, _ in tree.items()] == list(tree)
    assert [route.nodes for route in tree.values()] == [tree[goal].nodes for goal in tree]
