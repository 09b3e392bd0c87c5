"""Cheapest relay routes through a satellite network.

    import satroute
    net = satroute.load("gateways.csv", "satellites.csv", "users.csv")
    route = net.route("UT_Wellington", "GW_Madrid")
    route.nodes, route.cost

The module is the C++ library satroute; see doc/python.md in its sources.
"""

import collections.abc as _abc

from ._satroute import (
    Avoid,
    GoalTree,
    LoadError,
    NegativeLink,
    Network,
    NoRoute,
    Route,
    RouteError,
    RouteTree,
    UnknownGoal,
    UnknownStart,
    load,
)

# A RouteTree behaves as a read-only mapping {goal: Route}.
_abc.Mapping.register(RouteTree)

__all__ = [
    "Avoid",
    "GoalTree",
    "LoadError",
    "NegativeLink",
    "Network",
    "NoRoute",
    "Route",
    "RouteError",
    "RouteTree",
    "UnknownGoal",
    "UnknownStart",
    "load",
]
