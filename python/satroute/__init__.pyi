"""Cheapest relay routes through a satellite network (the C++ library satroute)."""

import os
from collections.abc import Iterable, Iterator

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
    """The goal cannot be reached from the start, or names no node (UnknownGoal)."""

class UnknownGoal(NoRoute):
    """The goal names no node, or is avoided. A NoRoute, so that `except NoRoute` catches it."""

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

class Avoid:
    """What a query leaves out, as if those nodes and links were not in the network: every link
    from or to an avoided node, and every link from source to target of an avoided pair (repeated
    links included). Names the network does not have are ignored; the network is not changed."""

    def __init__(
        self, nodes: Iterable[str] = (), links: Iterable[tuple[str, str]] = ()
    ) -> None: ...
    @property
    def nodes(self) -> tuple[str, ...]: ...
    @property
    def links(self) -> tuple[tuple[str, str], ...]:
        """(source, target) pairs."""

class RouteTree:
    """The routes of one search from a start: a read-only mapping {goal name: Route}, in the
    order the search settled the goals. Routes are made when asked for."""

    @property
    def start(self) -> str: ...
    def __len__(self) -> int: ...
    def __getitem__(self, goal: str) -> Route:
        """Raises KeyError for a goal the tree does not hold."""
    def __contains__(self, goal: object) -> bool: ...
    def __iter__(self) -> Iterator[str]: ...
    def keys(self) -> list[str]:
        """The goals, in the order settled."""
    def values(self) -> list[Route]: ...
    def items(self) -> list[tuple[str, Route]]: ...
    def get(self, goal: str, default: Route | None = None) -> Route | None: ...

class GoalTree:
    """Every node's cheapest route to the nearest of a set of goals, from one search.

    Costs are the links' costs added from the node onwards, as Network.route adds them. Among
    routes and goals of equal cost the choice follows a fixed rule (the search takes nodes of
    equal cost in the order it reached them, from the goals in the order given): never threads
    or memory."""

    def __len__(self) -> int:
        """Nodes that reach a goal, the goals included."""
    def __contains__(self, node: object) -> bool: ...
    def route(self, node: str) -> Route:
        """The route from node to its goal.

        Raises NoRoute when node reaches no goal or names no node."""
    def goal(self, node: str) -> str:
        """Raises NoRoute as route() does."""
    def cost(self, node: str) -> float:
        """Raises NoRoute as route() does."""
    def hops(self, node: str) -> int:
        """Raises NoRoute as route() does."""
    def next_hop(self, node: str) -> str | None:
        """The node after node on its route; None for a goal. Raises NoRoute as route() does."""
    def table(self) -> dict[str, list]:
        """Every node that reaches a goal as equal-length columns node, goal, cost, hops and
        next_hop (None for the goals): the goals first, then in the order the search took them,
        the nodes no link leads into (users) last. pandas.DataFrame(tree.table()) takes it as it
        is."""

class Network:
    """A loaded network. It never changes and may be queried from several threads at once.

    Names are str: a str with no UTF-8 form (a lone surrogate) raises UnicodeEncodeError, any
    other type TypeError (`in` answers False). Ctrl-C ends a long call with KeyboardInterrupt."""

    def route(self, start: str, goal: str, avoid: Avoid | None = None) -> Route:
        """The cheapest route from start to goal, without what avoid leaves out: the command
        line's route.

        Raises UnknownStart (also for an avoided start), NoRoute or NegativeLink (MemoryError
        when memory runs out)."""
    def routes_from(
        self, start: str, goals: Iterable[str] | None = None, avoid: Avoid | None = None
    ) -> RouteTree:
        """One search from start: a Route to every node it settles, keyed by the node's name,
        in the order it settles them (the start first). With goals, the search ends once they
        are all settled and only their routes are given (one that cannot be reached, or names
        no node, is left out).

        Raises UnknownStart or NegativeLink (MemoryError when memory runs out)."""
    def routes_to(self, goals: Iterable[str], avoid: Avoid | None = None) -> GoalTree:
        """One search toward goals from every node at once: each node's cheapest route to the
        nearest goal. routes_to(net.gateways()) gives every user's best gateway;
        routes_to([gateway]) a forwarding table toward one gateway.

        Raises NegativeLink (MemoryError when memory runs out)."""
    def gateways(self) -> list[str]:
        """The Source names of the gateway file, in the order of names()."""
    def users(self) -> list[str]:
        """The Source names of the user file, in the order of names()."""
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
