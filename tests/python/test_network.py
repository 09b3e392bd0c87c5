"""Queries of a loaded network: its nodes and links, routes_from against route, threads."""

from __future__ import annotations

import concurrent.futures
import itertools
import random

import pytest

from conftest import EXAMPLES, first_column


def test_nodes_and_links_follow_the_load_rules(tiny_net):
    assert len(tiny_net) == 7  # GW_A GW_B S3 S6 U1 U2 S9
    assert tiny_net.link_count == 7
    # Gateway rows are read backwards; a repeated pair is a second link.
    assert tiny_net.links("S3") == [("GW_A", 2 * 1999.9), ("S6", 1 * 2.718), ("S6", 0.5 * 2.718)]
    assert tiny_net.links("GW_A") == []
    assert sorted(tiny_net.names()) == ["GW_A", "GW_B", "S3", "S6", "S9", "U1", "U2"]


@pytest.mark.parametrize(
    "name,held",
    [("S3", True), ("S", False), ("S3 ", False), ("", False), (3, False), (None, False)],
)
def test_contains(tiny_net, name, held):
    assert (name in tiny_net) is held


def test_route_takes_the_cheaper_parallel_link(tiny_net):
    route = tiny_net.route("U1", "GW_B")
    assert route.nodes == ["U1", "S3", "S6", "GW_B"]
    assert route.cost == 4 * 2.718 + 0.5 * 2.718 + 1 * 1999.9
    assert tiny_net.route("U1", "U1").nodes == ["U1"]
    assert tiny_net.route("U1", "U1").cost == 0.0


def test_a_route_is_a_copy(tiny_net):
    route = tiny_net.route("U1", "GW_B")
    route.nodes.append("elsewhere")
    assert route.nodes == ["U1", "S3", "S6", "GW_B"]
    with pytest.raises(AttributeError):
        route.cost = 0.0
    with pytest.raises(AttributeError):
        tiny_net.link_count = 0


@pytest.mark.parametrize("user", first_column(EXAMPLES / "users.csv"))
def test_routes_from_agrees_with_route(example_net, user):
    tree = example_net.routes_from(user)
    settled = list(tree)
    assert settled[0] == user and tree[user].nodes == [user]
    costs = [route.cost for route in tree.values()]
    assert costs == sorted(costs)  # in the order the search settled them
    for goal in first_column(EXAMPLES / "gateways.csv"):
        assert goal in tree
    for goal, route in tree.items():
        alone = example_net.route(user, goal)
        assert (route.nodes, route.cost) == (alone.nodes, alone.cost), goal
    # The search never leads into another user.
    assert not any(name.startswith("UT_") for name in settled[1:])


GOALS = [
    (["GW_Madrid", "GW_Tokyo"], ["GW_Madrid", "GW_Tokyo"]),
    (("GW_Tokyo", "GW_Tokyo"), ["GW_Tokyo"]),
    (iter(["GW_Lima", "GW_Nowhere", "UT_Ushuaia"]), ["GW_Lima"]),
    ({"UT_Wellington"}, ["UT_Wellington"]),
    ([], []),
]


@pytest.mark.parametrize("goals,found", GOALS)
def test_routes_from_given_goals(example_net, goals, found):
    tree = example_net.routes_from("UT_Wellington", goals)
    assert sorted(tree) == sorted(found)
    for goal, route in tree.items():
        alone = example_net.route("UT_Wellington", goal)
        assert (route.nodes, route.cost) == (alone.nodes, alone.cost)


@pytest.mark.parametrize("goals", ["GW_Madrid", ["GW_Madrid", 7], 7])
def test_routes_from_rejects_goals_that_are_not_names(example_net, goals):
    with pytest.raises(TypeError):
        example_net.routes_from("UT_Wellington", goals)


def test_threads_give_the_answers_of_one(small_net, small_files):
    users = first_column(small_files[2])
    gateways = first_column(small_files[0])
    chooser = random.Random(42)
    pairs = [(chooser.choice(users), chooser.choice(gateways)) for _ in range(200)]

    def answer(pair):
        route = small_net.route(*pair)
        tree = small_net.routes_from(pair[0], [pair[1]])
        return route.nodes, route.cost, tree[pair[1]].nodes, tree[pair[1]].cost

    alone = [answer(pair) for pair in pairs]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        together = list(pool.map(answer, itertools.chain(pairs, reversed(pairs))))
    assert together == alone + alone[::-1]
