"""A page to play a series of steps back: satroute.view() and the command satroute-view.

The page is one HTML file that holds everything it shows (the positions of every step, the
routes, the coastline and the script), so that it opens offline and fetches nothing.
"""

from __future__ import annotations

import argparse
import json
import math
import os
import pathlib
import sys

from ._geo import ROLES, as_positions, coastlines, read_positions

DEFAULT_STARTS = 10
LINK_FILES = ("gateways.csv", "satellites.csv", "users.csv")
_TEMPLATE = pathlib.Path(__file__).resolve().parent / "view.html"


def _number(value):
    return value if value is not None and math.isfinite(value) else None


def _step_data(index: int, folder: str, starts: list | None, names: dict, roles: list):
    from . import load

    where = f"step {index} ({folder!r})"
    columns = read_positions(os.path.join(folder, "positions.csv"))
    positions = as_positions(columns, where=f"{where}: positions.csv")
    net = load(*(os.path.join(folder, name) for name in LINK_FILES))
    gateways = net.gateways()
    users = net.users()
    if starts is None:
        starts = users[:DEFAULT_STARTS]
    tree = net.routes_to(gateways)
    gateway_set, user_set = set(gateways), set(users)
    for node in positions.places:
        if node not in names:
            names[node] = len(names)
            # The role column when it names one; else the network's gateways and users.
            role = positions.roles.get(node)
            if role not in ROLES:
                role = positions.role(node)
                if node in gateway_set:
                    role = "gateway"
                elif node in user_set:
                    role = "user"
            roles.append(role[0])
    routes = []
    has_delay = False
    for start in starts:
        if start not in tree:
            routes.append({"start": start, "goal": None, "nodes": [], "value": None, "hops": None})
            continue
        route = tree.route(start)
        lacking = [node for node in route.nodes if node not in positions]
        if lacking:
            raise ValueError(
                f"{where}: the route of {start!r} passes {lacking[0]!r}, which its "
                "positions.csv does not place: every node on a route needs a position"
            )
        delay = getattr(route, "delay_ms", None)
        has_delay = has_delay or delay is not None
        routes.append(
            {
                "start": start,
                "goal": route.nodes[-1],
                "nodes": [names[node] for node in route.nodes],
                "value": _number(delay if delay is not None else route.cost),
                "hops": len(route.nodes) - 1,
            }
        )
    return positions, routes, starts, has_delay


def page_data(steps, starts=()) -> dict:
    """What the page shows, as the JSON it embeds: node names and roles, each step's
    positions and the routes of the starts (each start's route to its best gateway)."""
    if isinstance(steps, (str, bytes, os.PathLike)):
        raise TypeError("steps must be an iterable of step folders, not one folder")
    if isinstance(starts, str):
        starts = [starts]
    folders = [os.fspath(folder) for folder in steps]
    if not folders:
        raise ValueError("no step folder given: name at least one")
    for i, folder in enumerate(folders):
        if not folder:
            raise ValueError(
                f"the name of step folder {i} (counted from 0) is empty: name the folder "
                "('.' for the working directory)"
            )
    chosen = list(dict.fromkeys(starts)) or None
    names: dict = {}
    roles: list = []
    answered = []
    has_delay = False
    for i, folder in enumerate(folders):
        positions, routes, chosen, delay = _step_data(i, folder, chosen, names, roles)
        has_delay = has_delay or delay
        answered.append((folder, positions, routes))
    found_anywhere = {r["start"] for _, _, routes in answered for r in routes if r["goal"]}
    # A node at the same place in every step (a ground site) is written once; the others (the
    # satellites, and any node missing from a step) once a step, in the order of `moving`.
    fixed = {}
    for node in names:
        places = {positions.places.get(node) for _, positions, _ in answered}
        if len(places) == 1 and None not in places:
            fixed[node] = places.pop()
    fixed_lat = [round(fixed[n][0], 4) if n in fixed else None for n in names]
    fixed_lon = [round(fixed[n][1], 4) if n in fixed else None for n in names]
    moving = [names[n] for n in names if n not in fixed]
    moving_names = [n for n in names if n not in fixed]
    steps_out = []
    for folder, positions, routes in answered:
        lat, lon = [], []
        for node in moving_names:
            la, lo = positions.places.get(node, (None, None))
            lat.append(None if la is None else round(la, 4))
            lon.append(None if lo is None else round(lo, 4))
        steps_out.append({"folder": folder, "lat": lat, "lon": lon, "routes": routes})
    lost = [s for s in chosen if s not in found_anywhere]
    title = f"{len(folders)} steps, {len(chosen)} starts"
    if lost:
        title += f" ({', '.join(lost)}: no route at any step)"
    return {
        "title": title,
        "value": "delay_ms" if has_delay else "cost",
        "names": list(names),
        "roles": roles,
        "starts": chosen,
        "lat": fixed_lat,
        "lon": fixed_lon,
        "moving": moving,
        "steps": steps_out,
        "coast": coastlines(),
    }


def render(data: dict) -> str:
    """The page's HTML with `data` embedded."""
    text = json.dumps(data, ensure_ascii=False, separators=(",", ":"), allow_nan=False)
    # Inside a script element nothing may look like a closing tag or a comment.
    text = text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")
    return _TEMPLATE.read_text(encoding="utf-8").replace("__SATROUTE_DATA__", text)


def view(steps, starts=(), out=None) -> str:
    """Writes one self-contained HTML page (no network needed to view it) that plays the steps
    back: a map of each step's satellites, gateways and users (from the step's positions.csv),
    the routes of `starts` (each start's cheapest route to its best gateway, from the step's
    link files), a time slider and a play button, and a chart of the routes' delay_ms (when
    routes carry it) or cost over the steps. Without `starts`, the first step's first ten users.
    `out`: the file to write; returns the HTML, also when `out` is None.

    Raises OSError for a file that cannot be read or written, satroute.LoadError for a link
    file that does not load, ValueError for a positions.csv that does not fit or a route
    through a node it does not place."""
    html = render(page_data(steps, starts))
    if out is not None:
        with open(os.fspath(out), "w", encoding="utf-8") as f:
            f.write(html)
    return html


def main(argv=None) -> int:
    """satroute-view [--start NAME]... --out FILE STEP_DIR..."""
    parser = argparse.ArgumentParser(
        prog="satroute-view",
        description="Write one self-contained HTML page that plays a series of steps back.",
    )
    parser.add_argument(
        "--start",
        action="append",
        default=[],
        metavar="NAME",
        help="a start whose route to its best gateway is drawn (repeat it); "
        f"default: the first step's first {DEFAULT_STARTS} users",
    )
    parser.add_argument("--out", required=True, metavar="FILE", help="the page to write")
    parser.add_argument(
        "steps", nargs="+", metavar="STEP_DIR", help="step folders with positions.csv and links"
    )
    args = parser.parse_args(argv)
    from . import LoadError

    try:
        view(args.steps, args.start, args.out)
    except (OSError, LoadError, ValueError) as error:
        print(f"satroute-view: {error}", file=sys.stderr)
        return 1
    return 0


# Shown as the package's, where users find it.
view.__module__ = "satroute"

if __name__ == "__main__":
    sys.exit(main())
