"""Pictures of routes, service areas and sweeps, drawn with matplotlib (Debian's
python3-matplotlib), which is imported only when a picture is drawn.

    import satroute, satroute.plot
    net = satroute.load("step/gateways.csv", "step/satellites.csv", "step/users.csv")
    positions = satroute.plot.read_positions("step/positions.csv")
    satroute.plot.route_map(net.route("UT_Wellington", "GW_Madrid"), positions, path="route")
    satroute.plot.service_map(net.routes_to(net.gateways()), positions, path="service")

Maps use the plain longitude/latitude projection over the whole world with the coastline of
coastlines.json (tools/gen_coastlines.py, from Debian's python-cartopy-data) and a 30-degree
grid; cartopy is not needed. Each function returns the matplotlib Figure and, given `path`,
saves it as PNG and SVG (`path` with or without the suffix .png or .svg: both files are
written). doc/pictures.md shows each picture.
"""

from __future__ import annotations

import math
import os

from ._geo import as_positions, coastlines, read_positions, route_pieces

__all__ = ["ROUTE_COLOURS", "read_positions", "route_map", "service_map", "sweep_plots"]

# The routes' colours in the order given (matplotlib's tab10 without its grey).
ROUTE_COLOURS = (
    "#d62728",
    "#1f77b4",
    "#2ca02c",
    "#ff7f0e",
    "#9467bd",
    "#8c564b",
    "#e377c2",
    "#bcbd22",
    "#17becf",
)
COAST_COLOUR = "#9aa5b1"
GRID_COLOUR = "#e6e9ed"
SATELLITE_COLOUR = "#c4cad0"
GATEWAY_COLOUR = "#000000"
NO_ROUTE_COLOUR = "#7f7f7f"
MAP_SIZE_IN = (10.0, 5.5)
DPI = 100


def _matplotlib():
    try:
        import matplotlib
    except ImportError as error:
        raise ImportError(
            "satroute.plot draws with matplotlib, which is not installed: install Debian's "
            f"python3-matplotlib (or pip's matplotlib) ({error})"
        ) from error
    from matplotlib.figure import Figure

    return matplotlib, Figure


def _save(figure, path) -> None:
    if path is None:
        return
    path = os.fspath(path)
    stem, suffix = os.path.splitext(path)
    if suffix.lower() not in (".png", ".svg"):
        stem = path
    # A fixed date and no random ids: the same picture gives the same SVG bytes.
    import matplotlib

    with matplotlib.rc_context({"svg.hashsalt": "satroute"}):
        figure.savefig(stem + ".png", dpi=DPI)
        figure.savefig(stem + ".svg", metadata={"Date": None})


def _world_axes(title: str):
    """A figure with one axes of the whole world in longitude/latitude, coastline and grid
    drawn."""
    _, Figure = _matplotlib()
    figure = Figure(figsize=MAP_SIZE_IN, dpi=DPI)
    ax = figure.add_axes((0.05, 0.07, 0.9, 0.83))
    ax.set_xlim(-180, 180)
    ax.set_ylim(-90, 90)
    ax.set_aspect("equal")
    ax.set_xticks(range(-180, 181, 30))
    ax.set_yticks(range(-90, 91, 30))
    ax.tick_params(labelsize=8, colors="#555555")
    ax.grid(True, color=GRID_COLOUR, linewidth=0.8)
    ax.set_axisbelow(True)
    from matplotlib.collections import LineCollection

    rings = [list(zip(ring[0::2], ring[1::2])) for ring in coastlines()]
    coast = LineCollection(rings, colors=COAST_COLOUR, linewidths=0.6, zorder=1)
    coast.set_gid("coastline")
    ax.add_collection(coast)
    ax.set_title(title, fontsize=11)
    return figure, ax


def _routes_of(route) -> list:
    if isinstance(route, (list, tuple)) and route and not isinstance(route[0], str):
        return list(route)
    return [route]


def _nodes_of(route) -> list[str]:
    nodes = getattr(route, "nodes", route)
    if isinstance(nodes, str):
        raise TypeError("a route is a satroute.Route or a list of names, not a str")
    return list(nodes)


def _route_title(route) -> str:
    nodes = _nodes_of(route)
    text = f"{nodes[0]} \u2192 {nodes[-1]}" if nodes else "empty route"
    parts = []
    cost = getattr(route, "cost", None)
    if cost is not None:
        parts.append(f"cost {cost:,.1f}")
    parts.append(f"{max(len(nodes) - 1, 0)} hops")
    length = getattr(route, "length_km", None)
    if length is not None:
        parts.append(f"{length:,.0f} km")
    delay = getattr(route, "delay_ms", None)
    if delay is not None:
        parts.append(f"{delay:.1f} ms")
    return f"{text}: {', '.join(parts)}"


def _draw_route(ax, nodes, positions, colour: str, gid: str) -> None:
    xs, ys = [], []
    for piece in route_pieces(nodes, positions):
        if xs:
            xs.append(math.nan)
            ys.append(math.nan)
        xs += [lon for _, lon in piece]
        ys += [lat for lat, _ in piece]
    (line,) = ax.plot(xs, ys, color=colour, linewidth=2.2, zorder=3, solid_capstyle="round")
    line.set_gid(gid)
    satellites = [positions[n] for n in nodes[1:-1] if n in positions]
    if satellites:
        (marks,) = ax.plot(
            [lon for _, lon in satellites],
            [lat for lat, _ in satellites],
            linestyle="none",
            marker="o",
            markersize=4,
            markerfacecolor="white",
            markeredgecolor=colour,
            zorder=4,
        )
        marks.set_gid(gid + "-satellites")


def _draw_gateways(ax, places, colours=None, size=9.0, gid="gateways") -> None:
    if not places:
        return
    collection = ax.scatter(
        [lon for _, lon in places],
        [lat for lat, _ in places],
        marker="s",
        s=size**2,
        c=colours if colours is not None else GATEWAY_COLOUR,
        edgecolors=GATEWAY_COLOUR,
        linewidths=1.2,
        zorder=6,
    )
    collection.set_gid(gid)


def route_map(route, positions, path=None, title=None):
    """Draws a route (a satroute.Route or a list of names), or a list of routes, over a world
    map: each route along great circles from node to node, its satellites at their
    sub-satellite points (small rings), its start as a circle and its goal as a black square
    (a gateway), lines that cross the antimeridian leaving by one edge and coming back by the
    other. Route i has the colour ROUTE_COLOURS[i] (cycling) and, in the SVG, the id route-i.
    `positions`: columns node, lat_deg, lon_deg (a dict of columns, as read_positions gives,
    or a DataFrame). The title gives the start, the goal, the cost, the hops and, when the
    route carries them, length_km and delay_ms; `title` replaces it.

    Returns the matplotlib Figure; `path` saves it as PNG and SVG. Raises ValueError when a
    node of a route has no position, ImportError without matplotlib.

    Picture: doc/pictures/route_map.png."""
    places = as_positions(positions)
    routes = _routes_of(route)
    missing = [n for r in routes for n in _nodes_of(r) if n not in places]
    if missing:
        raise ValueError(
            f"no position for {missing[0]!r} (of {len(missing)} nodes of the route): positions "
            "must list every node of the route"
        )
    if title is None:
        title = "; ".join(_route_title(r) for r in routes) if len(routes) <= 2 else ""
        if not title:
            title = f"{len(routes)} routes"
    figure, ax = _world_axes(title)
    starts, goals = [], []
    for i, one in enumerate(routes):
        nodes = _nodes_of(one)
        if not nodes:
            continue
        colour = ROUTE_COLOURS[i % len(ROUTE_COLOURS)]
        _draw_route(ax, nodes, places, colour, f"route-{i}")
        starts.append((places[nodes[0]], colour))
        goals.append(places[nodes[-1]])
    if starts:
        marks = ax.scatter(
            [p[1] for p, _ in starts],
            [p[0] for p, _ in starts],
            marker="o",
            s=64,
            c=[c for _, c in starts],
            edgecolors="black",
            linewidths=1.0,
            zorder=6,
        )
        marks.set_gid("starts")
    _draw_gateways(ax, goals)
    _save(figure, path)
    return figure


def service_map(tree, positions, path=None, title=None, legend_max: int = 12):
    """Draws every user of `positions` coloured by the gateway that serves it in `tree` (a
    GoalTree from Network.routes_to), users without a route in grey, and every gateway (each
    goal of the tree) as a square of its colour. A node is a user or a gateway by the `role`
    column when the positions have one; otherwise a name ending in a digit is a satellite
    (not drawn), a goal of the tree is a gateway, and every other node is a user. The legend
    lists the gateways when there are at most `legend_max`.

    Returns the matplotlib Figure; `path` saves it as PNG and SVG. Picture:
    doc/pictures/service_map.png."""
    places = as_positions(positions)
    table = tree.table()
    goal_of = dict(zip(table["node"], table["goal"]))
    gateways = list(dict.fromkeys(g for g in table["goal"] if g is not None))
    gateway_set = set(gateways)
    for node in places.places:
        if places.role(node, gateway_set) == "gateway" and node not in gateway_set:
            gateways.append(node)
            gateway_set.add(node)
    colour_of = {g: _gateway_colour(i) for i, g in enumerate(gateways)}
    users = [n for n in places.places if places.role(n, gateway_set) == "user"]
    served = [u for u in users if goal_of.get(u) is not None]
    lost = [u for u in users if goal_of.get(u) is None]
    if title is None:
        title = (
            f"Best gateway of {len(users)} users: {len(served)} served by "
            f"{_count(len({goal_of[u] for u in served}), 'gateway')}"
            + (f", {len(lost)} without a route" if lost else "")
        )
    figure, ax = _world_axes(title)
    if served:
        dots = ax.scatter(
            [places[u][1] for u in served],
            [places[u][0] for u in served],
            s=30,
            c=[colour_of[goal_of[u]] for u in served],
            edgecolors="#333333",
            linewidths=0.5,
            zorder=4,
        )
        dots.set_gid("users")
    if lost:
        grey = ax.scatter(
            [places[u][1] for u in lost],
            [places[u][0] for u in lost],
            s=30,
            marker="x",
            c=NO_ROUTE_COLOUR,
            linewidths=1.0,
            zorder=4,
        )
        grey.set_gid("users-without-route")
    placed = [g for g in gateways if g in places]
    _draw_gateways(ax, [places[g] for g in placed], [colour_of[g] for g in placed], size=10)
    if 0 < len(placed) <= legend_max:
        from matplotlib.lines import Line2D

        handles = [
            Line2D(
                [],
                [],
                marker="s",
                linestyle="none",
                markerfacecolor=colour_of[g],
                markeredgecolor=GATEWAY_COLOUR,
                label=g,
            )
            for g in placed
        ]
        ax.legend(handles=handles, loc="lower left", fontsize=7, framealpha=0.9)
    _save(figure, path)
    return figure


def _count(n: int, noun: str) -> str:
    return f"{n} {noun}" if n == 1 else f"{n} {noun}s"


def _gateway_colour(i: int) -> str:
    # tab20's twenty colours, then the same again: neighbours on a map rarely share one.
    palette = (
        "#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
        "#bcbd22", "#17becf", "#aec7e8", "#ffbb78", "#98df8a", "#ff9896", "#c5b0d5",
        "#c49c94", "#f7b6d2", "#dbdb8d", "#9edae5", "#393b79", "#637939",
    )  # fmt: skip
    return palette[i % len(palette)]


def _series(rows: dict) -> list[tuple]:
    """The rows' series: (start, occurrence) -> (label goal, [(step, row index)]). A start has
    one series per row it has in a step (pairs with one start have several)."""
    series: dict = {}
    seen: dict = {}
    last_step = None
    for i, (step, start) in enumerate(zip(rows["step"], rows["start"])):
        if step != last_step:
            seen = {}
            last_step = step
        k = seen.get(start, 0)
        seen[start] = k + 1
        entry = series.setdefault((start, k), [None, []])
        if entry[0] is None and rows["goal"][i] is not None:
            entry[0] = rows["goal"][i]
        entry[1].append((step, i))
    return [(key, goal, points) for key, (goal, points) in series.items()]


def sweep_plots(
    sweep,
    starts=None,
    pairs=None,
    value=None,
    step_seconds=None,
    path=None,
    gateways_max: int = 10,
):
    """Three panels of a satroute.Sweep, one above the other: `value` over time for the chosen
    starts (`starts`, names) or pairs (`pairs`, (start, goal) of a Pairs sweep), one line each
    with a gap where there is no route; the changes per step (users whose gateway changed, and
    those who kept it but changed path); and the share of the starts served by each gateway
    (the `gateways_max` that serve most, the others together, and those without a route).
    `value`: a numeric column of the rows, by default delay_ms when the rows have it, else
    cost. Without `starts` or `pairs`, the first five starts of the first step. `step_seconds`
    labels the time axis in seconds instead of steps.

    Returns the matplotlib Figure; `path` saves it as PNG and SVG. Raises ValueError for a
    start or pair the sweep does not have, or a `value` that is not a column. Picture:
    doc/pictures/sweep_plots.png."""
    _, Figure = _matplotlib()
    rows = sweep.rows()
    changes = sweep.changes()
    if value is None:
        value = "delay_ms" if "delay_ms" in rows else "cost"
    if value not in rows or value in ("step", "start", "goal", "route"):
        raise ValueError(
            f"value {value!r} is not a numeric column of the sweep's rows ({', '.join(rows)})"
        )
    all_series = _series(rows)
    if starts is not None and pairs is not None:
        raise ValueError("give starts or pairs, not both")
    if pairs is not None:
        chosen = []
        for start, goal in pairs:
            found = [s for s in all_series if s[0][0] == start and s[1] == goal]
            if not found:
                raise ValueError(f"the sweep has no route from {start!r} to {goal!r} in any step")
            chosen.append(found[0])
    elif starts is not None:
        if isinstance(starts, str):
            starts = [starts]
        chosen = []
        for start in starts:
            found = [s for s in all_series if s[0][0] == start]
            if not found:
                raise ValueError(f"the sweep has no start {start!r}")
            chosen += found
    else:
        chosen = all_series[:5]
    steps = sweep.steps
    scale = step_seconds if step_seconds else 1.0
    xlabel = "time (s)" if step_seconds else "step"

    figure = Figure(figsize=(10.0, 9.0), dpi=DPI)
    axes = figure.subplots(3, 1, sharex=True)
    figure.subplots_adjust(left=0.09, right=0.78, top=0.95, bottom=0.06, hspace=0.25)

    ax = axes[0]
    for i, ((start, _), goal, points) in enumerate(chosen):
        xs = [step * scale for step, _ in points]
        ys = []
        for _, row in points:
            v = rows[value][row]
            ys.append(math.nan if v is None or not math.isfinite(v) else v)
        label = start if pairs is None else f"{start} \u2192 {goal}"
        (line,) = ax.plot(
            xs, ys, marker=".", color=ROUTE_COLOURS[i % len(ROUTE_COLOURS)], label=label
        )
        line.set_gid(f"series-{i}")
    ax.set_ylabel(value.replace("_", " "))
    ax.set_title(f"{value.replace('_', ' ')} of the route over time", fontsize=10)
    if chosen:
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=7)

    ax = axes[1]
    goal_moves = [0] * steps
    path_moves = [0] * steps
    for step, goal_changed, path_changed in zip(
        changes["step"], changes["goal_changed"], changes["path_changed"]
    ):
        if goal_changed:
            goal_moves[step] += 1
        elif path_changed:
            path_moves[step] += 1
    xs = [k * scale for k in range(steps)]
    width = 0.8 * scale
    ax.bar(xs, goal_moves, width=width, color="#1f77b4", label="gateway changed")
    ax.bar(xs, path_moves, width=width, bottom=goal_moves, color="#aec7e8", label="path only")
    ax.set_ylabel("starts")
    ax.set_title("changes from the step before", fontsize=10)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=7)

    ax = axes[2]
    per_step = [dict() for _ in range(steps)]
    for step, goal in zip(rows["step"], rows["goal"]):
        per_step[step][goal] = per_step[step].get(goal, 0) + 1
    totals = [sum(counts.values()) for counts in per_step]
    overall: dict = {}
    for counts in per_step:
        for goal, n in counts.items():
            if goal is not None:
                overall[goal] = overall.get(goal, 0) + n
    top = sorted(overall, key=lambda g: (-overall[g], g))[:gateways_max]
    others = set(overall) - set(top)
    layers, labels, colours = [], [], []
    for i, goal in enumerate(top):
        layers.append([c.get(goal, 0) / t if t else 0 for c, t in zip(per_step, totals)])
        labels.append(goal)
        colours.append(_gateway_colour(i))
    if others:
        layers.append(
            [sum(c.get(g, 0) for g in others) / t if t else 0 for c, t in zip(per_step, totals)]
        )
        labels.append(f"{len(others)} others")
        colours.append("#d9d9d9")
    if any(c.get(None) for c in per_step):
        layers.append([c.get(None, 0) / t if t else 0 for c, t in zip(per_step, totals)])
        labels.append("no route")
        colours.append(NO_ROUTE_COLOUR)
    if layers:
        ax.stackplot(xs, layers, labels=labels, colors=colours, step=None)
    ax.set_ylim(0, 1)
    ax.set_ylabel("share of starts")
    ax.set_xlabel(xlabel)
    ax.set_title("starts served by each gateway", fontsize=10)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), fontsize=7)
    _save(figure, path)
    return figure
