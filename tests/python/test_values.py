"""Routes as values: equality, hashing, repr, pickling, length and iteration."""

from __future__ import annotations

import concurrent.futures
import math
import pickle

import pytest


def test_routes_of_the_same_names_and_cost_are_equal(satroute_module, tiny_net):
    Route = satroute_module.Route
    route = tiny_net.route("U1", "GW_B")
    again = tiny_net.route("U1", "GW_B")
    assert route is not again and route == again and not route != again
    assert hash(route) == hash(again)
    assert len({route, again, tiny_net.route("U1", "GW_A")}) == 2
    cases = [
        (Route(route.nodes, route.cost), True),
        (Route(route.nodes, route.cost + 1), False),
        (Route(route.nodes[:-1], route.cost), False),
        (Route(list(reversed(route.nodes)), route.cost), False),
    ]
    for other, equal in cases:
        assert (route == other) is equal, other
    assert route != (route.nodes, route.cost) and route != None  # noqa: E711
    nan = Route(["A"], math.nan)
    assert nan == Route(["A"], math.nan) and hash(nan) == hash(Route(["A"], math.nan))
    assert Route(["A"], 0.0) == Route(["A"], -0.0)
    assert hash(Route(["A"], 0.0)) == hash(Route(["A"], -0.0))


def test_a_route_is_a_sequence_of_its_names(satroute_module, tiny_net):
    route = tiny_net.route("U1", "GW_B")
    assert len(route) == 4
    assert list(route) == route.nodes == ["U1", "S3", "S6", "GW_B"]
    assert len(tiny_net.route("U1", "U1")) == 1
    with pytest.raises(TypeError):
        satroute_module.Route("U1", 1.0)  # one name is not a list of them


def test_repr_reads_back(satroute_module, tiny_net):
    route = tiny_net.route("U1", "GW_B")
    assert repr(route).startswith("Route(nodes=['U1', ")
    assert eval(repr(route), {"Route": satroute_module.Route}) == route  # noqa: S307


def _route(files, start, goal):
    import satroute

    return satroute.load(*files).route(start, goal)


def test_routes_pickle_and_come_back_from_other_processes(satroute_module, tiny_net):
    from conftest import FIXTURES, link_files

    route = tiny_net.route("U1", "GW_B")
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        assert pickle.loads(pickle.dumps(route, protocol)) == route
    with concurrent.futures.ProcessPoolExecutor(max_workers=1) as pool:
        back = pool.submit(_route, [str(p) for p in link_files(FIXTURES)], "U1", "GW_B").result()
    assert back == route and type(back) is satroute_module.Route
