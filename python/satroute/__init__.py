"""Cheapest relay routes through a satellite network.

    import satroute
    net = satroute.load("gateways.csv", "satellites.csv", "users.csv")
    route = net.route("UT_Wellington", "GW_Madrid")
    route.nodes, route.cost

The module is the C++ library satroute; see the package's README, section "From Python".
"""

from ._satroute import (
    LoadError,
    NegativeLink,
    Network,
    NoRoute,
    Route,
    RouteError,
    UnknownStart,
    load,
)

__all__ = [
    "LoadError",
    "NegativeLink",
    "Network",
    "NoRoute",
    "Route",
    "RouteError",
    "UnknownStart",
    "load",
]
