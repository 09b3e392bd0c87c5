"""Sweeps over a series of steps: one question asked of every step's network.

A series is a list of folders, one per instant, each holding gateways.csv, satellites.csv and
users.csv (tools/gen_network.py --steps writes them). Each step is loaded and answered on its
own, in this process or on an executor's workers; the change rows are then made in step order
from the rows the steps returned.
"""

from __future__ import annotations

import functools
import os
import sys
import time
from concurrent.futures import as_completed

from ._instants import Instants
from ._satroute import (
    Avoid,
    _ForwardingSweep,
    _answer_network,
    _check_cost_rule,
    _forwarding_network,
    _forwarding_step,
    _handover_summary,
    _sweep_changes,
    _sweep_rows,
    _sweep_step,
)


class BestGateway:
    """Every user's cheapest route to the nearest gateway (routes_to of the gateways), without
    what `avoid` (an Avoid) leaves out. The starts are each step's users."""

    __slots__ = ("avoid",)

    def __init__(self, avoid: Avoid | None = None):
        if avoid is not None and not isinstance(avoid, Avoid):
            raise TypeError(f"avoid must be a satroute.Avoid or None, not {type(avoid).__name__}")
        self.avoid = avoid

    def _question(self) -> tuple:
        if self.avoid is None:
            return ("best_gateway", (), ())
        return ("best_gateway", tuple(self.avoid.nodes), tuple(self.avoid.links))

    def __repr__(self) -> str:
        return f"BestGateway(avoid={self.avoid!r})"


class Pairs:
    """The cheapest route of each (start, goal) pair, one row a pair in the order given, without
    what `avoid` (an Avoid) leaves out in every pair's search. A start or goal that is not in a
    step's network, or is avoided, gives a row without a route."""

    __slots__ = ("pairs", "avoid")

    def __init__(self, pairs, avoid: Avoid | None = None):
        if isinstance(pairs, str):
            raise TypeError("pairs must be an iterable of (start, goal) pairs, not a str")
        if avoid is not None and not isinstance(avoid, Avoid):
            raise TypeError(f"avoid must be a satroute.Avoid or None, not {type(avoid).__name__}")
        checked = []
        for pair in pairs:
            if isinstance(pair, str) or len(pair) != 2:
                raise TypeError("every pair must be a (start, goal) pair of str")
            start, goal = pair
            if not isinstance(start, str) or not isinstance(goal, str):
                raise TypeError("every pair must be a (start, goal) pair of str")
            checked.append((start, goal))
        self.pairs = tuple(checked)
        self.avoid = avoid

    def _question(self) -> tuple:
        if self.avoid is None:
            return ("pairs", self.pairs, (), ())
        return ("pairs", self.pairs, tuple(self.avoid.nodes), tuple(self.avoid.links))

    def __repr__(self) -> str:
        if self.avoid is None:
            return f"Pairs({list(self.pairs)!r})"
        return f"Pairs({list(self.pairs)!r}, avoid={self.avoid!r})"


class Forwarding:
    """The forwarding state toward each goal (None: every gateway of each step): for every node
    that reaches a goal, its next hop there and the route's cost, hops, length and delay. A
    goal listed twice counts once; a goal that is not a node of a step has no entries there."""

    __slots__ = ("goals",)

    def __init__(self, goals=None):
        if goals is not None:
            if isinstance(goals, str):
                raise TypeError("goals must be an iterable of str (or None), not one str")
            goals = tuple(goals)
            for goal in goals:
                if not isinstance(goal, str):
                    raise TypeError(f"every goal must be a str, not {type(goal).__name__}")
        self.goals = goals

    def _question(self) -> tuple:
        return ("forwarding", self.goals)

    def __repr__(self) -> str:
        return "Forwarding()" if self.goals is None else f"Forwarding({list(self.goals)!r})"


def _answer_instant(step: int, instant: tuple, question: tuple, routes: bool):
    """One instant, where an executor runs it: its network made in memory from the
    constellation, then answered."""
    constellation, t, sites, rules, cost = instant
    network = constellation.network_at(t, sites, _rules_of(rules), cost)
    if question[0] == "forwarding":
        return _forwarding_network(step, network, question[1])
    return _answer_network(step, network, question, routes)


_RULE_FIELDS = (
    "min_elevation_deg",
    "max_ground_links",
    "max_ground_range_km",
    "grid_links",
    "seam_links",
    "cross_shell_links",
    "atmosphere_margin_km",
    "max_grid_range_km",
    "max_cross_shell_range_km",
)


def _rules_of(fields):
    """LinkRules from their fields (how they travel to a worker), or None for the default."""
    if fields is None:
        return None
    from ._satroute import LinkRules

    return LinkRules(**dict(zip(_RULE_FIELDS, fields)))


def _answer(step: int, folder, question: tuple, routes: bool, cost: str = "weighted"):
    """One step, where an executor runs it: loads the folder and answers the question."""
    if question[0] == "forwarding":
        return _forwarding_step(step, folder, question[1], cost)
    return _sweep_step(step, folder, question, routes, cost)


class _Progress:
    """Steps done, steps a second and the time left, on standard error: with tqdm when it is
    installed, as one plain line rewritten in place otherwise."""

    def __init__(self, total: int):
        self._total = total
        self._done = 0
        self._began = time.monotonic()
        try:
            from tqdm import tqdm
        except ImportError:
            self._bar = None
            self._show()
        else:
            self._bar = tqdm(total=total, unit="step", desc="satroute.sweep", file=sys.stderr)

    def step(self) -> None:
        self._done += 1
        if self._bar is not None:
            self._bar.update(1)
        else:
            self._show()

    def close(self) -> None:
        if self._bar is not None:
            self._bar.close()
        else:
            sys.stderr.write("\n")
            sys.stderr.flush()

    def _show(self) -> None:
        elapsed = time.monotonic() - self._began
        rate = self._done / elapsed if elapsed > 0 and self._done else 0.0
        left = f"{(self._total - self._done) / rate:.0f} s left" if rate else "time left unknown"
        sys.stderr.write(
            f"\rsatroute.sweep: {self._done}/{self._total} steps, {rate:.2f} steps/s, {left}"
        )
        sys.stderr.flush()


class Sweep:
    """The answers of a sweep: rows() and changes(), each a dict of equal-length columns that
    pandas.DataFrame takes as it is."""

    __slots__ = ("_steps", "_routes")

    def __init__(self, steps: list, routes: bool):
        self._steps = steps
        self._routes = routes

    @property
    def steps(self) -> int:
        """Number of steps swept."""
        return len(self._steps)

    def rows(self) -> dict:
        """Columns step, start, goal, cost, hops (and route, the list of names, when the sweep
        kept routes), length_km, delay_ms: one row per start and step, in step order. A start
        without a route in a step has goal None, cost, length_km and delay_ms inf and hops None
        (and route [])."""
        return _sweep_rows(self._steps, self._routes)

    def changes(self, handovers: bool = False) -> dict:
        """Columns step, start, old_goal, new_goal, old_cost, new_cost, route_changed,
        goal_changed, path_changed, old_length_km, new_length_km, old_delay_ms, new_delay_ms
        (and kind, with handovers=True): one row for each start
        whose goal or route differs from the step before (None and inf where a step has no
        route for it). goal_changed: the goal differs; path_changed: the route's names before
        the goal differ; both are True when one step has no route. route_changed is
        goal_changed or path_changed: True in every row. Routes are compared by their names,
        kept or not. kind says which part changed, the first that applies: "found" (a route
        again), "lost" (no route now), "first_satellite" (the route's second node), "gateway"
        (the goal, not the first satellite), "path" (only the nodes between)."""
        return _sweep_changes(self._steps, bool(handovers))

    def handovers(self) -> dict:
        """One row per start (and, for a start of several pairs, per pair: occurrence counts
        them from 0), in order of first appearance: columns start, occurrence, found, lost,
        first_satellite, gateway, path, unknown (its change rows by kind), longest_steps and
        longest_satellite (its longest run of consecutive steps on one first satellite, and
        that satellite; 0 and None when it never had one)."""
        return _handover_summary(self._steps)

    def __len__(self) -> int:
        return sum(len(step) for step in self._steps)

    def __repr__(self) -> str:
        return f"<satroute.Sweep: {self.steps} steps, {len(self)} rows>"


class ForwardingSweep:
    """The forwarding states of a sweep: the first step's entries and, for each later step, the
    entries that differ from the step before; rows() rebuilds any step's full state. Node, goal
    and next hop are int32 codes into `names` (-1: none), as pandas.Categorical.from_codes
    takes them."""

    __slots__ = ("_sweep",)

    def __init__(self, swept: _ForwardingSweep):
        self._sweep = swept

    @property
    def steps(self) -> int:
        """Number of steps swept."""
        return len(self._sweep.steps)

    @property
    def names(self) -> list:
        """Every name the entries use, once each: codes index it."""
        return self._sweep.names

    @property
    def kept_entries(self) -> int:
        """Entries kept: the first step's and every later step's differences."""
        return self._sweep.kept_entries

    def rows(self, steps=None) -> dict:
        """The full state of each step asked for (every step when None), in the order asked,
        as numpy columns step, node, goal, next_hop, hops, cost, length_km, delay_ms; a step's
        rows by goal name, then node name. A goal's own entry has next_hop -1, hops 0 and cost 0.
        length_km (the route's Ranges added) and delay_ms (its light time) are NaN only for a
        network that keeps no Ranges."""
        if steps is not None:
            if isinstance(steps, int):
                steps = [steps]
            steps = [int(step) for step in steps]
            for step in steps:
                if step < 0 or step >= self.steps:
                    raise IndexError(f"step {step} is not among the {self.steps} steps swept")
        return self._sweep.rows(steps)

    def changes(self) -> dict:
        """The entries whose next hop changed since the step before (the deltas a simulator
        installs), in step order: numpy columns step, node, goal, old_next_hop, next_hop, hops,
        cost, length_km, delay_ms, gone. A new entry has old_next_hop -1; an entry gone has
        gone True, next_hop -1, hops 0, cost inf and NaN length and delay."""
        return self._sweep.changes()

    def __len__(self) -> int:
        return self._sweep.kept_entries

    def __repr__(self) -> str:
        return f"<satroute.ForwardingSweep: {self.steps} steps, {len(self.names)} names>"


def sweep(
    step_dirs,
    question,
    executor=None,
    routes: bool = False,
    cost: str = "weighted",
    progress: bool = False,
    *,
    sites=None,
    rules=None,
) -> Sweep | ForwardingSweep:
    """Loads each step's folder (in the order given: step 0 first) and answers `question`, a
    BestGateway, Pairs (a Sweep) or Forwarding (a ForwardingSweep), there. `executor`: None
    runs the steps here, one after the other; any concurrent.futures.Executor (a
    ProcessPoolExecutor, a Dask client's get_executor()) runs each step as one task, which
    loads its own files; the folders are then given to it as absolute paths, which its workers
    must see. `routes`: keep each route's names. `cost`: the cost rule every step is loaded
    with, as load()'s (ValueError before any step is loaded for one that is none: the message
    lists the rules). The results are the same whichever executor
    runs the steps. A step that fails raises what load() or a route would (OSError, LoadError,
    NegativeLink, MemoryError), naming the step and its folder. An empty folder name raises
    ValueError before any step is loaded. `progress`: show the steps done, steps a second and
    the time left on standard error while it works (with tqdm when it is installed, a plain
    line otherwise).

    `step_dirs` may instead be a constellation's instants (Constellation.instants(start, stop,
    step)): each instant's network is then made in memory from the constellation with
    `sites`, `rules` (a LinkRules, None for the default) and `cost`, as network_at() makes it,
    on the worker that answers it; the rows and changes are those of the folders
    write_link_files() writes for the same instants."""
    if not isinstance(question, (BestGateway, Pairs, Forwarding)):
        raise TypeError(
            "question must be a satroute.BestGateway, satroute.Pairs or satroute.Forwarding, not "
            f"{type(question).__name__}"
        )
    if isinstance(step_dirs, Instants):
        return _sweep_instants(step_dirs, question, executor, routes, progress, sites, rules, cost)
    if sites is not None or rules is not None:
        raise TypeError("sites and rules go with a constellation's instants, not folders")
    if isinstance(step_dirs, (str, bytes, os.PathLike)):
        raise TypeError("step_dirs must be an iterable of folders, not one folder")
    folders = [os.fspath(folder) for folder in step_dirs]
    for i, folder in enumerate(folders):
        # An empty name would be read as the working directory (and, for an executor, made
        # into its absolute path).
        if not folder:
            raise ValueError(
                f"the name of step folder {i} (counted from 0) is empty: name the "
                "folder ('.' for the working directory)"
            )
    if not isinstance(cost, str):
        raise TypeError(f"cost must be a str, not {type(cost).__name__}")
    _check_cost_rule(cost)
    spec = question._question()
    routes = bool(routes)
    shown = _Progress(len(folders)) if progress else None
    try:
        if spec[0] == "forwarding" and executor is None:
            # Each step straight into the sweep, without its columns in between.
            swept = _ForwardingSweep()
            for i, folder in enumerate(folders):
                swept.answer(i, folder, spec[1], cost)
                if shown is not None:
                    shown.step()
            return ForwardingSweep(swept)
        steps = _run(folders, spec, routes, executor, shown, functools.partial(_answer, cost=cost))
    finally:
        if shown is not None:
            shown.close()
    return _swept(steps, spec, routes)


def _swept(steps, spec, routes):
    """The answers of every step as the question's result: a Sweep, or a ForwardingSweep."""
    if spec[0] != "forwarding":
        return Sweep(steps, routes)
    swept = _ForwardingSweep()
    for step in steps:
        swept.add(step)
    return ForwardingSweep(swept)


def _sweep_instants(instants, question, executor, routes, progress, sites, rules, cost):
    """sweep() over a constellation's instants."""
    from ._satroute import LinkRules, Sites

    if not isinstance(sites, Sites):
        raise TypeError(
            "a sweep over instants needs sites=satroute.sites(...), not " f"{type(sites).__name__}"
        )
    if rules is not None and not isinstance(rules, LinkRules):
        raise TypeError(f"rules must be a satroute.LinkRules or None, not {type(rules).__name__}")
    if not isinstance(cost, str):
        raise TypeError(f"cost must be a str, not {type(cost).__name__}")
    _check_cost_rule(cost)
    fields = None if rules is None else tuple(getattr(rules, f) for f in _RULE_FIELDS)
    constellation = instants.constellation
    places = [(constellation, t, sites, fields, cost) for t in instants]
    spec = question._question()
    routes = bool(routes)
    shown = _Progress(len(places)) if progress else None
    try:
        steps = _run(places, spec, routes, executor, shown, _answer_instant, lambda p: p)
    finally:
        if shown is not None:
            shown.close()
    return _swept(steps, spec, routes)


def _run(
    folders: list, spec: tuple, routes: bool, executor, shown, answer=None, where=None
) -> list:
    """Every step's answer, in step order: here one after the other, or on the executor.
    `answer` answers one step (default: from its folder), `where` gives what the executor's
    task is sent of a step (default: the folder's absolute path)."""
    answer = _answer if answer is None else answer
    where = os.path.abspath if where is None else where
    if executor is None:
        answers = []
        for i, folder in enumerate(folders):
            answers.append(answer(i, folder, spec, routes))
            if shown is not None:
                shown.step()
        return answers
    futures = [
        executor.submit(answer, i, where(folder), spec, routes) for i, folder in enumerate(folders)
    ]
    try:
        if shown is not None:
            for _ in as_completed(futures):
                shown.step()
        return [future.result() for future in futures]
    except BaseException:
        for future in futures:
            future.cancel()
        raise


# Every public name shows as the package's, where users import it from.
for _public in (BestGateway, Forwarding, ForwardingSweep, Pairs, Sweep, sweep):
    _public.__module__ = "satroute"
