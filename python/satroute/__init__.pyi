"""Cheapest relay routes through a satellite network (the C++ library satroute)."""

import datetime
import os
from collections.abc import Iterable, Iterator, Mapping, Sequence
from typing import Any, NoReturn, overload

__version__: str
"""The package's version, as include/satroute/version.h says it."""

_Path = str | bytes | os.PathLike[str] | os.PathLike[bytes]

class LoadError(ValueError):
    """A link file has a faulty row, or reading it failed; or rows from memory make a network
    larger than one can be.

    str(error) names the file and says what is wrong, and where the file's first line shows
    the likely cause (a ";" separator, another letter case, a UTF-16 export) it adds the header
    row found and that cause; `detail` is the text the command line prints after its
    "Error Parsing ... Data.: "."""

    role: str
    """"gateway", "satellite" or "user"."""
    path: str | None
    """The file; None for rows from memory (from_rows)."""
    row: int | None
    """For rows from memory: the row's index among the rows of its role, from 0."""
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
    """No route can be given; str(error) says why, in the command line's words where it has
    them (a name that is no node is named with the network's closest names)."""

    start: str
    goal: str | None
    """The goal asked for (for routes_to, the goal that names no node); None for routes_from."""

class UnknownStart(RouteError):
    """The start names no node (or is avoided); the message names the closest names."""

class NoRoute(RouteError):
    """The goal cannot be reached from the start, or names no node (UnknownGoal)."""

class UnknownGoal(NoRoute):
    """The goal names no node, or is avoided; the message names the network's closest names
    (goal node "GW_Madird" is not in the network; the closest name in the network:
    "GW_Madrid"). A NoRoute, so that `except NoRoute` catches it."""

class NegativeLink(RouteError):
    """The search met a link of negative cost."""

    source: str
    target: str
    cost: float

class Route:
    """A route: its node names, its total cost (link costs added in route order), its length
    and its one-way propagation delay.

    A value: routes of the same names and cost are equal (a NaN cost equals a NaN cost) and
    hash alike; len(route) is its node count, iterating gives its names; routes pickle, and so
    come back from a ProcessPoolExecutor."""

    def __init__(self, nodes: Iterable[str], cost: float, length_km: float = ...) -> None:
        """The route of these names, start first, this total cost and this length (NaN when not
        given)."""
    @property
    def nodes(self) -> list[str]:
        """The names, start first, goal last."""
    @property
    def cost(self) -> float:
        """The link costs added in route order, as the search added them."""
    @property
    def length_km(self) -> float:
        """The links' Ranges added in route order, whatever the cost rule: the Ranges as the
        files (or rows) gave them, so exact to the rounding of the additions. Between two nodes
        of parallel links, the first of the cheapest counts."""
    @property
    def delay_ms(self) -> float:
        """The one-way propagation delay: length_km / 299,792.458 km/s, in milliseconds."""
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __len__(self) -> int:
        """The number of nodes, start and goal included."""
    def __iter__(self) -> Iterator[str]:
        """The names, start first."""

class Avoid:
    """What a query leaves out, as if those nodes and links were not in the network: every link
    from or to an avoided node, and every link from source to target of an avoided pair (repeated
    links included). Names the network does not have are ignored; the network is not changed.
    An Avoid pickles, at every protocol."""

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
    order the search settled the goals. Routes are made when asked for. A tree is not pickled
    (TypeError): pickle its routes, dict(tree.items())."""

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
    or memory. A tree is not pickled (TypeError): pickle tree.table()."""

    def __len__(self) -> int:
        """Nodes that reach a goal, the goals included."""
    def __contains__(self, node: object) -> bool: ...
    def route(self, node: str) -> Route:
        """The route from node to its goal.

        Raises NoRoute when node reaches no goal ("no route from ... to any of the goals") or
        names no node of the network ("node ... is not in the network")."""
    def goal(self, node: str) -> str:
        """Raises NoRoute as route() does."""
    def cost(self, node: str) -> float:
        """Raises NoRoute as route() does."""
    def hops(self, node: str) -> int:
        """Raises NoRoute as route() does."""
    def length_km(self, node: str) -> float:
        """The length of node's route (Route.length_km). Raises NoRoute as route() does."""
    def delay_ms(self, node: str) -> float:
        """The delay of node's route (Route.delay_ms). Raises NoRoute as route() does."""
    def next_hop(self, node: str) -> str | None:
        """The node after node on its route; None for a goal. Raises NoRoute as route() does."""
    def table(self) -> dict[str, list]:
        """Every node that reaches a goal as equal-length columns node, goal, cost, hops,
        next_hop (None for the goals), length_km and delay_ms: the goals first, then in the order the search took them,
        the nodes no link leads into (users) last. pandas.DataFrame(tree.table()) takes it as it
        is."""

class Network:
    """A network, from load() or from_rows(). It never changes and may be queried from several
    threads at once.

    Names are str: a str with no UTF-8 form (a lone surrogate) raises UnicodeEncodeError, any
    other type TypeError (`in` answers False). Ctrl-C ends a long call with KeyboardInterrupt.
    A network is not pickled or copied (TypeError): load it again where it is needed.

    Every class of the module made by its __new__ alone, without __init__, is empty: its
    methods raise TypeError."""

    def __init__(self, never: NoReturn, /) -> None:
        """Networks are made by load() and from_rows(), not by Network()."""
    def route(self, start: str, goal: str, avoid: Avoid | None = None) -> Route:
        """The cheapest route from start to goal, without what avoid leaves out: the command
        line's route.

        Raises UnknownStart (also for an avoided start), NoRoute (as UnknownGoal when goal
        names no node or is avoided) or NegativeLink (MemoryError when memory runs out)."""
    def routes(self, start: str, goal: str, k: int = 3, avoid: Avoid | None = None) -> list[Route]:
        """The k cheapest loopless routes from start to goal (fewer when fewer exist), cheapest
        first, without what avoid leaves out; the first has route()'s cost and length.

        A route is a sequence of nodes, none twice: of parallel links (two rows from one node to
        the same other) it takes the cheapest, as route() does (and has its Range in length_km),
        so no two routes have the same nodes. Routes of equal cost come in the order of their nodes' indices in names(),
        compared from the start (when more routes share the k-th cost than fit, this holds as
        long as at most 64 more share it). Yen's algorithm.

        Raises ValueError when k is less than 1, and otherwise as route() does: UnknownStart,
        NoRoute, UnknownGoal, NegativeLink (MemoryError when memory runs out)."""
    def disjoint_routes(
        self,
        start: str,
        goal: str,
        k: int = 2,
        disjoint: str = "links",
        avoid: Avoid | None = None,
    ) -> list[Route]:
        """Up to k routes from start to goal that share no link (disjoint="links") or no node
        but start and goal (disjoint="nodes"), without what avoid leaves out: as many as exist,
        up to k, and of the sets of that many, one of least total cost. Each route is loopless;
        cheapest first.

        Found as a minimum-cost flow (successive shortest paths that may reroute earlier
        routes), not by removing each route's links in turn, which can find fewer routes or
        dearer ones. Parallel links are distinct links: two link-disjoint routes may each take
        one of two links from A to B (node-disjoint ones only when A and B are start and goal),
        and a route's cost and length_km are those of the links it takes. Links of infinite or
        NaN cost are not taken.

        Raises ValueError when k is less than 1 or disjoint is neither "links" nor "nodes", and
        otherwise as route() does."""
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

        Raises UnknownGoal for a goal that names no node (an avoided goal is left out), or
        NegativeLink (MemoryError when memory runs out)."""
    def gateways(self) -> list[str]:
        """The Source names of the gateway file, in the order of names()."""
    def users(self) -> list[str]:
        """The Source names of the user file, in the order of names()."""
    @overload
    def links(self) -> dict[str, list[Any]]:
        """Without a name: every link, as a dict of equal-length columns source, target and
        cost, the sources in the order of names() and each one's links in load order;
        pandas.DataFrame(net.links()) takes it as it is. With a name: that node's outgoing
        links, [(target, cost), ...] in load order.

        Raises KeyError when no node has that name."""
    @overload
    def links(self, name: str) -> list[tuple[str, float]]: ...
    def to_networkx(self) -> Any:
        """The network as a networkx.MultiDiGraph: every node in the order of names(), every
        link an edge with its cost in the attribute "cost" (parallel links stay apart).
        networkx.dijkstra_path(graph, start, goal, weight="cost") then costs what route()
        costs. NetworkX is imported only when this is called.

        Raises ImportError when NetworkX is not installed."""
    def names(self) -> list[str]:
        """Every node's name, in the order they were first met while loading."""
    @property
    def link_count(self) -> int:
        """Number of links: the rows loaded."""
    @property
    def cost(self) -> str:
        """The cost rule the network was loaded or built with: "weighted", "range", "hops" or
        "column:NAME"."""
    def __len__(self) -> int:
        """Number of nodes."""
    def __contains__(self, name: object) -> bool: ...

class OrbitError(ValueError):
    """An element set that cannot be read (a faulty line, field or row) or propagated (a
    deep-space orbit, one that has decayed, or one the model diverged on).

    str(error) names the file and line where there is one, and says what is wrong."""

    kind: str
    """"bad_element_set", "deep_space", "decayed" or "diverged"."""
    file: str | None
    """The file read; None for text (parse_tle) and for propagation."""
    line: int | None
    """The line (two-line sets) or the record's first line (OMM CSV), from 1."""
    detail: str
    """What is wrong, without the file and line."""

_Vec = tuple[float, float, float]

class ElementSet:
    """One satellite's mean elements, as a two-line element set or an OMM CSV row gives them;
    read-only. Get them from read_tle(), read_omm() or parse_tle().

    Its states come from the library's SGP4 (near-Earth: a period under 225 minutes), with the
    WGS-72 constants the model was fitted with. Not pickled."""

    @property
    def name(self) -> str:
        """The name line (or OBJECT_NAME), without a leading "0 "; "" when there is none."""
    @property
    def catalog_number(self) -> int:
        """The catalog (NORAD) number."""
    @property
    def epoch(self) -> datetime.datetime:
        """The epoch of the elements, an aware datetime in UTC (to the microsecond)."""
    @property
    def mean_motion_dot(self) -> float:
        """The first derivative of the mean motion divided by 2, in rev/day^2, as given."""
    @property
    def mean_motion_ddot(self) -> float:
        """The second derivative of the mean motion divided by 6, in rev/day^3, as given."""
    @property
    def bstar(self) -> float:
        """The drag term B*, in 1/earth radii."""
    @property
    def inclination_deg(self) -> float:
        """Inclination, degrees."""
    @property
    def raan_deg(self) -> float:
        """Right ascension of the ascending node, degrees."""
    @property
    def eccentricity(self) -> float:
        """Eccentricity."""
    @property
    def arg_perigee_deg(self) -> float:
        """Argument of perigee, degrees."""
    @property
    def mean_anomaly_deg(self) -> float:
        """Mean anomaly, degrees."""
    @property
    def mean_motion_rev_per_day(self) -> float:
        """Mean motion (Kozai), revolutions per day."""
    def teme_at(self, when: datetime.datetime | float) -> tuple[_Vec, _Vec]:
        """((x, y, z) km, (vx, vy, vz) km/s) in TEME, the frame of SGP4 (true equator, mean
        equinox of the instant), at `when`: a datetime (naive taken as UTC, aware converted to
        it) or minutes since the epoch.

        Raises OrbitError (kind "deep_space", "decayed" or "diverged") when the model cannot
        give the state, TypeError for a `when` of another type."""
    def earth_fixed_at(self, when: datetime.datetime) -> tuple[_Vec, _Vec]:
        """((x, y, z) km, (vx, vy, vz) km/s) in the Earth-fixed frame at `when` (a datetime,
        naive taken as UTC): the TEME state turned about the pole by Greenwich mean sidereal
        time (IAU 1982), UT1 taken as UTC and polar motion neglected; the velocity relative to
        the turning Earth.

        Raises OrbitError as teme_at() does, TypeError for a `when` that is not a datetime."""
    def __reduce__(self) -> NoReturn:
        """Raises TypeError: an ElementSet is not pickled."""

def read_tle(path: _Path) -> list[ElementSet]:
    """The element sets of a file of two-line element sets, in file order; each may have a
    name line before it (also in the three-line form "0 NAME"). Checksums are checked;
    two-digit epoch years 57-99 are 1957-1999, 00-56 are 2000-2056.

    Raises OSError (FileNotFoundError, ...) when the file cannot be read, OrbitError naming the
    line, the columns and the field of the first fault."""

def read_omm(path: _Path) -> list[ElementSet]:
    """The element sets of the CSV form of the orbit mean-elements message (as public
    catalogues publish it): a header row, then one set a row. Columns are found by name, in any
    order: EPOCH, MEAN_MOTION, ECCENTRICITY, INCLINATION, RA_OF_ASC_NODE, ARG_OF_PERICENTER,
    MEAN_ANOMALY, NORAD_CAT_ID, BSTAR, MEAN_MOTION_DOT, MEAN_MOTION_DDOT are needed,
    OBJECT_NAME is read when present, others are ignored.

    Raises OSError when the file cannot be read, OrbitError naming the line and the column of
    the first fault."""

def parse_tle(text: str) -> list[ElementSet]:
    """The element sets of two-line text, as read_tle() reads a file.

    Raises OrbitError naming the line and the field of the first fault."""

_Rows = (
    Iterable[tuple[str, str, float]]
    | Mapping[str, Sequence[Any]]
    | Any  # a pandas.DataFrame with the columns Source, Dest and Range
)

def from_rows(
    gateways: _Rows, satellites: _Rows, users: _Rows, *, cost: str = "weighted"
) -> Network:
    """The network of rows in memory, by the rules of the link files: the gateway rows first,
    each read backwards; then the satellite rows; then the user rows. The same rows in files
    give the same network (node order, links, costs, routes) through load().

    cost: the cost rule, as load()'s. Under "column:NAME" a DataFrame or mapping needs a column
    NAME of numbers (ValueError naming the columns it has otherwise), and a tuple row is
    (source, target, range, cost).

    Each argument is an iterable of (source, target, range) tuples, a pandas DataFrame with the
    columns Source, Dest and Range (others are ignored), or a mapping of those three columns:
    sequences of str and of numbers, or numpy arrays. Columns are read in C++, numbers through
    the buffer protocol. A range is read as float() reads it, but an int too large for a double
    is an infinity of its sign, as a file's 1e400 is. Should a range's __float__ or __index__
    change the rows (or columns) meanwhile, the rows read are the ones as they were when the
    call began; a signal handler that changes a list's length meanwhile raises ValueError.

    Raises TypeError for a row or column of the wrong type and ValueError for columns of
    different lengths or a missing one (each naming the role and the row), LoadError (kind
    "too_many_nodes" or "too_many_links", with role and row) when the network would pass what
    it can hold, UnicodeEncodeError for a name with no UTF-8 form, MemoryError when memory
    runs out."""

def load(
    gateway_file: _Path,
    satellite_file: _Path,
    users_file: _Path,
    *,
    threads: int | None = None,
    cost: str = "weighted",
) -> Network:
    """Loads the three link files with the command line's rules: the gateway file first, each
    row read backwards; then the satellite file; then the user file.

    cost: what a link costs, the same for every query on the network. "weighted" (the command
    line's): the Range times the weight of the target's class; "range": the Range as it stands;
    "hops": 1 a link; "column:NAME": the number in the column NAME of the files, read as the
    Range is (LoadError naming the file and its header when a file lacks it). Any other text
    raises ValueError listing the rules. Every route's length_km and delay_ms come from the
    Ranges whatever the rule: the network keeps each link's Range (8 bytes a link) but under
    "range", whose costs are the Ranges.

    threads: how many threads may load a large file (a regular file of 8 MiB or more), each a
    part of it; None takes the cores the process may run on (at most 8), 1 loads on the calling
    thread alone. The network, or the error, is the same whatever the count. ValueError for a
    count below 1.

    Raises OSError (FileNotFoundError, PermissionError, ...) when a file cannot be opened, with
    errno and filename; LoadError for a faulty row or a failed read; MemoryError when memory runs
    out, naming the file and the row."""

class BestGateway:
    """Every user's cheapest route to the nearest gateway, at each step of a sweep, without what
    avoid leaves out."""

    def __init__(self, avoid: Avoid | None = None) -> None: ...
    @property
    def avoid(self) -> Avoid | None: ...

class Pairs:
    """The cheapest route of each (start, goal), at each step of a sweep, one row a pair, without
    what avoid leaves out (in every pair's search)."""

    def __init__(self, pairs: Iterable[tuple[str, str]], avoid: Avoid | None = None) -> None: ...
    @property
    def pairs(self) -> tuple[tuple[str, str], ...]: ...
    @property
    def avoid(self) -> Avoid | None: ...

class Sweep:
    """The answers of a sweep, as dicts of equal-length columns for pandas.DataFrame."""

    @property
    def steps(self) -> int: ...
    def rows(self) -> dict[str, list]:
        """step, start, goal (None: no route), cost (inf: no route), hops (None: no route),
        length_km and delay_ms (Route's; inf: no route), and route (lists of names) when the
        sweep kept routes."""
    def changes(self, handovers: bool = False) -> dict[str, list]:
        """step, start, old_goal, new_goal, old_cost, new_cost, route_changed, goal_changed,
        path_changed, old_length_km, new_length_km, old_delay_ms, new_delay_ms: each start whose
        goal or route differs from the step before. goal_changed: the goal differs;
        path_changed: the names before the goal differ (both True when one step has no route);
        route_changed: either, so True in every row. With handovers=True, also kind: "found",
        "lost", "first_satellite" (the route's second node changed), "gateway" (the goal, not
        the first satellite) or "path" (only the nodes between), the first that applies."""
    def handovers(self) -> dict[str, list]:
        """One row per start (per pair for a start of several: occurrence counts them): start,
        occurrence, found, lost, first_satellite, gateway, path, unknown (its change rows by
        kind), longest_steps and longest_satellite (its longest run of consecutive steps on one
        first satellite; 0 and None when it never had one)."""
    def __len__(self) -> int: ...

class Forwarding:
    """The forwarding state toward each goal (None: every gateway of each step): for every node
    that reaches a goal, its next hop there and the route's cost, hops, length and delay. A goal
    listed twice counts once; one that is not a node of a step has no entries there."""

    def __init__(self, goals: Iterable[str] | None = None) -> None: ...
    @property
    def goals(self) -> tuple[str, ...] | None: ...

class ForwardingSweep:
    """The forwarding states of a sweep: the first step's entries and each later step's
    differences. Node, goal and next hop are int32 codes into names (-1: none), as
    pandas.Categorical.from_codes takes them; every column is a numpy array."""

    @property
    def steps(self) -> int: ...
    @property
    def names(self) -> list[str]:
        """Every name the entries use, once each."""
    @property
    def kept_entries(self) -> int:
        """Entries kept: the first step's and every later step's differences."""
    def rows(self, steps: int | Iterable[int] | None = None) -> dict[str, Any]:
        """The full state of the steps asked for (every step when None), in the order asked:
        step, node, goal, next_hop, hops, cost, length_km, delay_ms; a step's rows by goal name,
        then node name. A step not swept raises IndexError."""
    def changes(self) -> dict[str, Any]:
        """The entries whose next hop changed since the step before: step, node, goal,
        old_next_hop, next_hop, hops, cost, length_km, delay_ms, gone (an entry gone: next_hop
        -1, cost inf)."""
    def __len__(self) -> int: ...

class Instants(Sequence[datetime.datetime]):
    """The instants start, start + step, ... up to stop (included when it falls on a step) of a
    constellation, as datetime.datetime values: what satroute.sweep() takes instead of step
    folders, each instant's network made from the constellation on the worker that answers
    it."""

    def __init__(
        self,
        constellation: Constellation,
        start: datetime.datetime,
        stop: datetime.datetime,
        step: datetime.timedelta,
    ) -> None: ...
    @property
    def constellation(self) -> Constellation:
        """The constellation whose instants these are."""
    @property
    def start(self) -> datetime.datetime:
        """The first instant."""
    @property
    def step(self) -> datetime.timedelta:
        """The time between two instants."""
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> datetime.datetime: ...
    @overload
    def __getitem__(self, index: slice) -> list[datetime.datetime]: ...
    def index(self, value: Any, start: int = 0, stop: int = ...) -> int: ...
    def count(self, value: Any) -> int: ...

@overload
def sweep(
    step_dirs: Iterable[_Path] | Instants,
    question: BestGateway | Pairs,
    executor: object | None = None,
    routes: bool = False,
    cost: str = "weighted",
    progress: bool = False,
    *,
    sites: Sites | None = None,
    rules: LinkRules | None = None,
) -> Sweep:
    """Loads each step's folder (gateways.csv, satellites.csv, users.csv), step 0 first, and
    answers question there; executor: None (here) or a concurrent.futures.Executor (a process
    pool, a Dask client's get_executor()), which runs each step as one task. cost: the cost
    rule of every step's network, as load()'s. An empty folder name, or a cost that names no
    rule, raises ValueError before any step is loaded. progress: show the steps done, steps a
    second and the time left on standard error (with tqdm when installed, a plain line
    otherwise). step_dirs may instead be a constellation's Instants: each instant's network is
    then made in memory from the constellation with sites, rules and cost (as network_at()) on
    the worker that answers it."""

@overload
def sweep(
    step_dirs: Iterable[_Path] | Instants,
    question: Forwarding,
    executor: object | None = None,
    routes: bool = False,
    cost: str = "weighted",
    progress: bool = False,
    *,
    sites: Sites | None = None,
    rules: LinkRules | None = None,
) -> ForwardingSweep: ...
def view(
    steps: Iterable[str | os.PathLike[str]],
    starts: Iterable[str] = (),
    out: str | os.PathLike[str] | None = None,
) -> str:
    """Writes one self-contained HTML page (nothing fetched to view it) that plays the steps
    back: each step's satellites, gateways and users (its positions.csv), the routes of starts
    to their best gateways (its link files), a slider, a play button and a chart of the routes'
    delay or cost. Without starts, the first step's first ten users. Returns the HTML; out
    names the file to write."""

class ConstellationError(ValueError):
    """A constellation, sites file, shells file or network of an instant that cannot be made:
    the message names the file, line, column and value where they apply, also kept as the
    attributes file, line, column and value (None where none applies)."""

    file: str | None
    line: int | None
    column: str | None
    value: str | None

class Shell:
    """One Walker shell of circular orbits: planes planes of per_plane satellites, the ascending
    nodes spread evenly over spread_deg (360 for a delta pattern, 180 for a star), the satellites
    of plane p shifted along their orbits by 360 * phasing * p / (planes * per_plane) degrees.
    Its satellites are named NAME-PP-SS (plane and slot from 0, two digits at least), NAME being
    SAT<n> for the n-th shell unless name is given."""

    def __init__(
        self,
        altitude_km: float,
        inclination_deg: float,
        planes: int,
        per_plane: int,
        phasing: int = 0,
        spread_deg: float = 360.0,
        name: str | None = None,
        raan_offset_deg: float = 0.0,
    ) -> None:
        """raan_offset_deg: the right ascension of plane 0's ascending node. The numbers are
        checked when a Constellation is made of the shell."""
    @property
    def altitude_km(self) -> float: ...
    @property
    def inclination_deg(self) -> float: ...
    @property
    def planes(self) -> int: ...
    @property
    def per_plane(self) -> int: ...
    @property
    def phasing(self) -> int: ...
    @property
    def spread_deg(self) -> float: ...
    @property
    def name(self) -> str | None: ...
    @property
    def raan_offset_deg(self) -> float: ...

class LinkRules:
    """Which links exist at an instant. Ground links: every satellite at least
    min_elevation_deg over a site's horizon (a site's own min_elevation_deg first), or only the
    max_ground_links highest (0: all), within max_ground_range_km. Between satellites: +Grid in
    each shell (fore and aft in the plane, the same slot in the planes either side; seam_links
    False drops those across the seam of a star pattern), and each satellite of a later shell to
    the nearest satellite of the shells before it (cross_shell_links); each must clear the Earth
    by atmosphere_margin_km and be within its kind's range."""

    def __init__(
        self,
        *,
        min_elevation_deg: float = 25.0,
        max_ground_links: int = 0,
        max_ground_range_km: float = ...,
        grid_links: bool = True,
        seam_links: bool = True,
        cross_shell_links: bool = True,
        atmosphere_margin_km: float = 80.0,
        max_grid_range_km: float = 5000.0,
        max_cross_shell_range_km: float = 5000.0,
    ) -> None:
        """max_ground_range_km defaults to no limit (inf). ValueError for an elevation outside
        -90..90, a negative margin or a NaN range."""
    @property
    def min_elevation_deg(self) -> float: ...
    @property
    def max_ground_links(self) -> int: ...
    @property
    def max_ground_range_km(self) -> float: ...
    @property
    def grid_links(self) -> bool: ...
    @property
    def seam_links(self) -> bool: ...
    @property
    def cross_shell_links(self) -> bool: ...
    @property
    def atmosphere_margin_km(self) -> float: ...
    @property
    def max_grid_range_km(self) -> float: ...
    @property
    def max_cross_shell_range_km(self) -> float: ...

class Sites:
    """Ground sites (gateways and users) from sites(): where they are, checked."""

    def __len__(self) -> int:
        """The number of sites."""
    def names(self) -> list[str]:
        """Every site's name, in the file's order."""
    def gateways(self) -> list[str]:
        """The gateways' names, in the file's order."""
    def users(self) -> list[str]:
        """The users' names, in the file's order."""

class Constellation:
    """Satellites (Walker shells) and the network they make with ground sites at any instant.
    It holds its description, not positions: cheap to copy and to pickle. Instants are
    datetime.datetime values in UTC (a naive one is taken as UTC)."""

    @staticmethod
    def walker(
        shells: Iterable[Shell],
        epoch: datetime.datetime,
        *,
        j2: bool = False,
        earth: str = "wgs84",
        sphere_radius_km: float = 6371.0,
        frame: str = "sidereal",
    ) -> Constellation:
        """Walker shells placed at epoch. j2: the nodes and the arguments of latitude drift at
        J2's secular rates (otherwise two-body). earth: "wgs84" or "sphere" (of
        sphere_radius_km); altitudes are over its equatorial radius. frame: "sidereal" (right
        ascensions from the vernal equinox, the Earth turned by Greenwich mean sidereal time) or
        "epoch" (the Earth-fixed frame is the inertial one at epoch: a node's right ascension is
        its longitude then). Raises ConstellationError for a shell out of range or two shells of
        one name."""
    @staticmethod
    def from_tle(
        path: _Path, *, earth: str = "wgs84", sphere_radius_km: float = 6371.0
    ) -> Constellation:
        """The satellites of a file of two-line element sets (with or without name lines),
        propagated by SGP4 (near-Earth) into the Earth-fixed frame by Greenwich mean sidereal
        time. Each is named by its name line, or its catalogue number when it has none. They
        have no links between satellites: a route goes site, satellite, site. earth: the
        ground's model, as for walker(). Raises OSError when the file cannot be read, and
        ConstellationError for a bad or deep-space set, or two sets of one name."""
    @staticmethod
    def from_omm(
        path: _Path, *, earth: str = "wgs84", sphere_radius_km: float = 6371.0
    ) -> Constellation:
        """The same from the CSV form of the orbit mean-elements message (OBJECT_NAME, EPOCH,
        MEAN_MOTION, ECCENTRICITY, INCLINATION, RA_OF_ASC_NODE, ARG_OF_PERICENTER, MEAN_ANOMALY,
        NORAD_CAT_ID, BSTAR, ...)."""
    @staticmethod
    def from_element_sets(
        sets: Iterable[ElementSet], *, earth: str = "wgs84", sphere_radius_km: float = 6371.0
    ) -> Constellation:
        """The same from ElementSets (read_tle(), read_omm(), parse_tle()), in their order."""
    def __len__(self) -> int:
        """The number of satellites."""
    def names(self) -> list[str]:
        """The satellites' names: shell by shell, plane by plane, slot by slot."""
    @property
    def shells(self) -> list[Shell]:
        """The shells, each with its name."""
    def instants(
        self, start: datetime.datetime, stop: datetime.datetime, step: datetime.timedelta
    ) -> Instants:
        """The instants start, start + step, ... up to stop (both included when stop falls on a
        step), for satroute.sweep(instants, question, sites=...)."""
    def network_at(
        self,
        t: datetime.datetime,
        sites: Sites,
        rules: LinkRules | None = None,
        cost: str = "weighted",
    ) -> Network:
        """The network of the instant t: the network load() gives for the link files
        write_link_files() writes, loaded with the same cost (the same nodes in the same order,
        links, ranges rounded to the metre, costs, routes and their lengths). cost: a rule as
        load()'s takes ("weighted", "range", "hops"; of the column rules only "column:Range", the
        files having no other number column); another text raises ValueError. Raises
        ConstellationError when a site has a satellite's or another site's name, an element set
        cannot be propagated to t, or cost names another column."""
    def positions(self, t: datetime.datetime, sites: Sites | None = None) -> dict[str, list]:
        """Where every satellite, then every site, is at t: equal-length columns node, role
        ("satellite", "gateway", "user"), lat_deg, lon_deg, alt_km (geodetic; geocentric on a
        sphere), x_km, y_km, z_km (Earth-fixed). pandas.DataFrame takes it as it is."""
    def write_link_files(
        self, t: datetime.datetime, sites: Sites, folder: _Path, rules: LinkRules | None = None
    ) -> None:
        """Writes gateways.csv, satellites.csv and users.csv of the instant t into folder (made
        when missing), ranges in km to 3 decimals. Raises OSError when a file cannot be
        written."""
    def write_positions(self, t: datetime.datetime, sites: Sites | None, path: _Path) -> None:
        """Writes positions() as CSV: node,lat_deg,lon_deg,alt_km,role,x_km,y_km,z_km."""

def sites(source: _Path | Any) -> Sites:
    """Ground sites from a CSV file (a path) or a pandas.DataFrame, with the columns name,
    lat_deg, lon_deg, alt_km, role (gateway or user) and optionally min_elevation_deg (empty or
    NaN: the rules' default). Raises ConstellationError naming the line (the DataFrame's row + 2),
    column and value of a bad field, OSError when the file cannot be read."""

def read_shells(path: _Path) -> list[Shell]:
    """Walker shells from a CSV file with the columns altitude_km, inclination_deg, planes,
    per_plane and optionally phasing, spread_deg, name and raan_offset_deg."""
