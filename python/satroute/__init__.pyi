"""Cheapest relay routes through a satellite network (the C++ library satroute)."""

import os
from collections.abc import Iterable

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

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

class LoadError(ValueError):
    """A link file has a faulty row, or reading it failed.

    str(error) names the file and says what is wrong; `detail` is the text the command line
    prints after its "Error Parsing ... Data.: "."""

    role: str
    """"gateway", "satellite" or "user"."""
    path: str
    kind: str
    """"read", "invalid_utf8", "field_count", "decode", "too_many_nodes" or "too_many_links"."""
    line: int | None
    """The row's first line, from 1."""
    byte: int | None
    """The row's first byte in the file, from 0."""
    record: int | None
    """The row's record number; the header row is 0."""
    field: int | None
    """The field at fault, from 0, where one is."""
    os_error: int | None
    """The system's error number of a read failure."""
    detail: str

class RouteError(Exception):
    """No route can be given; str(error) is the command line's message."""

    start: str
    goal: str | None
    """The goal asked for; None for routes_from."""

class UnknownStart(RouteError):
    """The start names no node."""

class NoRoute(RouteError):
    """The goal cannot be reached from the start, or names no node."""

class NegativeLink(RouteError):
    """The search met a link of negative cost."""

    source: str
    target: str
    cost: float

class Route:
    """A route: its node names and its total cost (link costs added in route order)."""

    @property
    def nodes(self) -> list[str]:
        """The names, start first, goal last."""
    @property
    def cost(self) -> float: ...

class Network:
    """A loaded network. It never changes and may be queried from several threads at once.

    Names are str: a str with no UTF-8 form (a lone surrogate) raises UnicodeEncodeError, any
    other type TypeError (`in` answers False). Ctrl-C ends a long call with KeyboardInterrupt."""

    def route(self, start: str, goal: str) -> Route:
        """The cheapest route from start to goal: the command line's route.

        Raises UnknownStart, NoRoute or NegativeLink (MemoryError when memory runs out)."""
    def routes_from(self, start: str, goals: Iterable[str] | None = None) -> dict[str, Route]:
        """One search from start: a Route to every node it settles, keyed by the node's name,
        in the order it settles them (the start first). With goals, the search ends once they
        are all settled and only their routes are given (one that cannot be reached, or names
        no node, is left out).

        Raises UnknownStart or NegativeLink (MemoryError when memory runs out)."""
    def links(self, name: str) -> list[tuple[str, float]]:
        """The node's outgoing links, (target, cost), in load order.

        Raises KeyError when no node has that name."""
    def names(self) -> list[str]:
        """Every node's name, in the order they were first met while loading."""
    @property
    def link_count(self) -> int:
        """Number of links: the rows loaded."""
    def __len__(self) -> int:
        """Number of nodes."""
    def __contains__(self, name: object) -> bool: ...

def load(gateway_file: _Path, satellite_file: _Path, users_file: _Path) -> Network:
    """Loads the three link files with the command line's rules: the gateway file first, each
    row read backwards; then the satellite file; then the user file.

    Raises OSError (FileNotFoundError, PermissionError, ...) when a file cannot be opened, with
    errno and filename; LoadError for a faulty row or a failed read; MemoryError when memory runs
    out, naming the file and the row."""
