"""Sweeps over a series of steps: one question asked of every step's network.

A series is a list of folders, one per instant, each holding gateways.csv, satellites.csv and
users.csv (tools/gen_network.py --steps writes them). Each step is loaded and answered on its
own, in this process or on an executor's workers; the change rows are then made in step order
from the rows the steps returned.
"""

from __future__ import annotations

import os

from ._satroute import Avoid, _StepRows, _check_cost_rule, _sweep_changes, _sweep_rows, _sweep_step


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


def _answer(step: int, folder, question: tuple, routes: bool, cost: str) -> _StepRows:
    """One step, where an executor runs it: loads the folder and answers the question."""
    return _sweep_step(step, folder, question, routes, cost)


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

    def changes(self) -> dict:
        """Columns step, start, old_goal, new_goal, old_cost, new_cost, route_changed,
        goal_changed, path_changed, old_length_km, new_length_km, old_delay_ms, new_delay_ms:
        one row for each start whose goal or route differs from the
        step before (None and inf where a step has no route for it). goal_changed: the goal
        differs; path_changed: the route's names before the goal differ; both are True when one
        step has no route. route_changed is goal_changed or path_changed: True in every row.
        Routes are compared by their names, kept or not."""
        return _sweep_changes(self._steps)

    def __len__(self) -> int:
        return sum(len(step) for step in self._steps)

    def __repr__(self) -> str:
        return f"<satroute.Sweep: {self.steps} steps, {len(self)} rows>"


def sweep(
    step_dirs, question, executor=None, routes: bool = False, cost: str = "weighted"
) -> Sweep:
    """Loads each step's folder (in the order given: step 0 first) and answers `question`, a
    BestGateway or Pairs, there. `executor`: None runs the steps here, one after the other; any
    concurrent.futures.Executor (a ProcessPoolExecutor, a Dask client's get_executor()) runs
    each step as one task, which loads its own files; the folders are then given to it as
    absolute paths, which its workers must see. `routes`: keep each route's names. `cost`: the
    cost rule every step is loaded with, as load()'s (ValueError before any step is loaded for
    one that is none: the message lists the rules). The results
    are the same whichever executor runs the steps. A step that fails raises what load() or a
    route would (OSError, LoadError, NegativeLink, MemoryError), naming the step and its
    folder. An empty folder name raises ValueError before any step is loaded."""
    if not isinstance(question, (BestGateway, Pairs)):
        raise TypeError(
            "question must be a satroute.BestGateway or satroute.Pairs, not "
            f"{type(question).__name__}"
        )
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
    if executor is None:
        return Sweep(
            [_answer(i, folder, spec, routes, cost) for i, folder in enumerate(folders)], routes
        )
    futures = [
        executor.submit(_answer, i, os.path.abspath(folder), spec, routes, cost)
        for i, folder in enumerate(folders)
    ]
    try:
        return Sweep([future.result() for future in futures], routes)
    except BaseException:
        for future in futures:
            future.cancel()
        raise


# Every public name shows as the package's, where users import it from.
for _public in (BestGateway, Pairs, Sweep, sweep):
    _public.__module__ = "satroute"
