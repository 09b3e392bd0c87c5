"""Cheapest relay routes through a satellite network.

    import satroute
    net = satroute.load("gateways.csv", "satellites.csv", "users.csv")
    route = net.route("UT_Wellington", "GW_Madrid")
    route.nodes, route.cost

The module is the C++ library satroute; see doc/python.md in its sources.
"""

import collections.abc as _abc


def _built_for_another_python(error: ImportError) -> ImportError:
    """The error to raise when the compiled module cannot be imported: when it is there but was
    built for another Python, one that says so and how to rebuild it."""
    import pathlib
    import re
    import sys

    here = pathlib.Path(__file__).resolve().parent
    built = sorted(path.name for path in here.glob("_satroute*.so"))
    if not built:
        return error
    found = (re.search(r"cpython-(\d)(\d+)", name) for name in built)
    versions = ", ".join(sorted({f"{m.group(1)}.{m.group(2)}" for m in found if m}))
    versions = versions or "another Python"
    this = f"{sys.version_info.major}.{sys.version_info.minor}"
    return ImportError(
        f"satroute's compiled module ({', '.join(built)} in {here}) was built for Python "
        f"{versions}, not for this Python {this} ({sys.executable}), or cannot be loaded: "
        f"{error}. Rebuild it for this Python, from satroute's sources: "
        f"{sys.executable} -m pip install . "
        f"(or cmake -B build -DPython_EXECUTABLE={sys.executable} && cmake --build build && "
        f"cmake --install build)"
    )


try:
    from ._satroute import (  # noqa: F401  (__version__ is the package's, not in __all__)
        Avoid,
        Constellation,
        ConstellationError,
        ElementSet,
        GoalTree,
        LinkRules,
        LoadError,
        NegativeLink,
        Network,
        NoRoute,
        OrbitError,
        Route,
        RouteError,
        RouteTree,
        Shell,
        Sites,
        UnknownGoal,
        UnknownStart,
        __version__,
        from_rows,
        load,
        parse_tle,
        read_omm,
        read_shells,
        read_tle,
    )
except ImportError as _error:
    raise _built_for_another_python(_error) from _error
from ._sweep import BestGateway, Pairs, Sweep, sweep  # noqa: E402  (after the module's import)
from ._view import view  # noqa: E402
from . import plot  # noqa: E402,F401  (matplotlib is imported only when a picture is drawn)
from ._constellation import sites  # noqa: E402

# A RouteTree behaves as a read-only mapping {goal: Route}.
_abc.Mapping.register(RouteTree)

__all__ = [
    "Avoid",
    "BestGateway",
    "Constellation",
    "ConstellationError",
    "ElementSet",
    "GoalTree",
    "LinkRules",
    "LoadError",
    "NegativeLink",
    "Network",
    "NoRoute",
    "OrbitError",
    "Pairs",
    "Route",
    "RouteError",
    "RouteTree",
    "Shell",
    "Sites",
    "Sweep",
    "UnknownGoal",
    "UnknownStart",
    "from_rows",
    "load",
    "parse_tle",
    "read_omm",
    "read_shells",
    "read_tle",
    "sites",
    "sweep",
    "view",
]
