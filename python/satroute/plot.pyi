"""Pictures of routes, service areas and sweeps (matplotlib, imported when a picture is drawn)."""

import os
from collections.abc import Iterable, Mapping, Sequence
from typing import Any

from . import GoalTree, Route, Sweep

_Path = str | os.PathLike[str]
_Positions = Mapping[str, Sequence[Any]] | Any  # a dict of columns or a pandas DataFrame
_Figure = Any  # matplotlib.figure.Figure

ROUTE_COLOURS: tuple[str, ...]
"""The routes' colours, route i in ROUTE_COLOURS[i % len(ROUTE_COLOURS)]."""

def read_positions(path: _Path) -> dict[str, list]:
    """A positions.csv (node, lat_deg, lon_deg, alt_km, ...) as a dict of columns."""

def route_map(
    route: Route | Sequence[str] | Sequence[Route],
    positions: _Positions,
    path: _Path | None = None,
    title: str | None = None,
) -> _Figure:
    """A route, or several, over a world map; saved as PNG and SVG when path is given."""

def service_map(
    tree: GoalTree,
    positions: _Positions,
    path: _Path | None = None,
    title: str | None = None,
    legend_max: int = 12,
) -> _Figure:
    """Users coloured by the gateway that serves them, gateways marked."""

def sweep_plots(
    sweep: Sweep,
    starts: Iterable[str] | None = None,
    pairs: Iterable[tuple[str, str]] | None = None,
    value: str | None = None,
    step_seconds: float | None = None,
    path: _Path | None = None,
    gateways_max: int = 10,
) -> _Figure:
    """A sweep's value over time for chosen starts or pairs, changes per step, and the share of
    starts per gateway over time."""
