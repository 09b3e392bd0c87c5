"""The module's routes are the command line's: the same names, and a cost equal to the route's
cost worked out from the files."""

from __future__ import annotations

import itertools
import random

import pytest

from conftest import EXAMPLES, Reference, cli_route, first_column, read_links

EXAMPLE_USERS = first_column(EXAMPLES / "users.csv")
EXAMPLE_GATEWAYS = first_column(EXAMPLES / "gateways.csv")


def test_example_has_its_users_and_gateways():
    assert len(EXAMPLE_USERS) == 5 and len(EXAMPLE_GATEWAYS) == 20


@pytest.fixture(scope="module")
def example_reference(example_files):
    return Reference(example_files)


@pytest.mark.parametrize("user,gateway", itertools.product(EXAMPLE_USERS, EXAMPLE_GATEWAYS))
def test_example_route_matches_command_line(
    example_net, example_files, example_reference, binary, user, gateway
):
    route = example_net.route(user, gateway)
    assert route.nodes == cli_route(binary, user, gateway, example_files)
    assert route.cost == example_reference.route_cost(route.nodes)
    cheapest = example_reference.distances(user)[gateway]
    assert route.cost == pytest.approx(cheapest, rel=1e-12)


def test_generated_network_routes_match_command_line(small_net, small_files, binary):
    reference = Reference(small_files)
    users = first_column(small_files[2])
    gateways = first_column(small_files[0])
    assert len(users) > 1000 and len(gateways) > 50
    chooser = random.Random(1957)
    sample = [(chooser.choice(users), chooser.choice(gateways)) for _ in range(25)]
    for user, gateway in sample:
        route = small_net.route(user, gateway)
        assert route.nodes == cli_route(binary, user, gateway, small_files), (user, gateway)
        assert route.cost == reference.route_cost(route.nodes), (user, gateway)
        cheapest = reference.distances(user)[gateway]
        assert route.cost == pytest.approx(cheapest, rel=1e-12), (user, gateway)


def test_network_holds_every_link_of_the_files_in_load_order(example_net, example_files):
    expected: dict[str, list[tuple[str, float]]] = {}
    for source, target, cost in read_links(example_files):
        expected.setdefault(source, []).append((target, cost))
        expected.setdefault(target, [])
    assert example_net.link_count == sum(len(links) for links in expected.values())
    assert len(example_net) == len(expected)
    assert set(example_net.names()) == set(expected)
    for name, links in expected.items():
        assert example_net.links(name) == links, name
