"""What the maps share: node positions read from columns or a step's positions.csv, the roles
of nodes, great-circle segments cut at the antimeridian, and the embedded coastline.

Maps are drawn in the plain longitude/latitude projection (x = longitude, y = latitude, both in
degrees, the whole world from -180 to 180 and -90 to 90), so that a place on a picture is found
from its coordinates alone.
"""

from __future__ import annotations

import csv
import functools
import json
import math
import os
import pathlib

POSITION_COLUMNS = ("node", "lat_deg", "lon_deg")
ROLES = ("satellite", "gateway", "user")


class Positions:
    """Node name -> (lat_deg, lon_deg), with each node's role ("satellite", "gateway" or
    "user") when the columns carry one (a `role` column)."""

    __slots__ = ("places", "roles")

    def __init__(self, places: dict, roles: dict):
        self.places = places
        self.roles = roles

    def __contains__(self, node) -> bool:
        return node in self.places

    def __getitem__(self, node) -> tuple[float, float]:
        return self.places[node]

    def role(self, node: str, goals=()) -> str:
        """The node's role: its `role` column when that is one of ROLES, else a name whose last
        character is a digit is a satellite (the rule of link costs), a goal is a gateway,
        anything else a user."""
        given = self.roles.get(node)
        if given in ROLES:
            return given
        if node and node[-1].isdigit() and node[-1].isascii():
            return "satellite"
        if node in goals:
            return "gateway"
        return "user"


def _column(positions, name: str, where: str) -> list:
    try:
        column = positions[name]
    except (KeyError, IndexError, TypeError):
        raise ValueError(
            f"{where} has no column {name!r}: positions need the columns node, lat_deg and "
            "lon_deg (as in a step's positions.csv)"
        ) from None
    return list(column)


def as_positions(positions, where: str = "positions") -> Positions:
    """Positions from a dict of columns, a pandas DataFrame (node, lat_deg, lon_deg and an
    optional role) or a Positions. Raises ValueError naming the row of a coordinate that is
    not a number in range."""
    if isinstance(positions, Positions):
        return positions
    if isinstance(positions, (str, bytes, os.PathLike)):
        raise TypeError(
            f"{where} must be columns (a dict or a DataFrame), not a file name: read the file "
            "with satroute.plot.read_positions(path)"
        )
    nodes, lats, lons = (_column(positions, name, where) for name in POSITION_COLUMNS)
    try:
        roles_column = list(positions["role"])
    except (KeyError, IndexError, TypeError):
        roles_column = [None] * len(nodes)
    if not len(nodes) == len(lats) == len(lons) == len(roles_column):
        raise ValueError(f"{where}: the columns node, lat_deg, lon_deg are of different lengths")
    places, roles = {}, {}
    for row, (node, lat, lon, role) in enumerate(zip(nodes, lats, lons, roles_column)):
        try:
            lat, lon = float(lat), float(lon)
        except (TypeError, ValueError):
            raise ValueError(
                f"{where}, row {row} ({node!r}): lat_deg {lat!r} or lon_deg {lon!r} is not a "
                "number"
            ) from None
        if not (-90.0 <= lat <= 90.0 and -180.0 <= lon <= 360.0):
            raise ValueError(
                f"{where}, row {row} ({node!r}): ({lat}, {lon}) is not a latitude in [-90, 90] "
                "and a longitude in [-180, 360]"
            )
        places[str(node)] = (lat, lon - 360.0 if lon > 180.0 else lon)
        if isinstance(role, str) and role:
            roles[str(node)] = role.lower()
    return Positions(places, roles)


NUMBER_COLUMNS = ("lat_deg", "lon_deg", "alt_km", "x_km", "y_km", "z_km")


def read_positions(path) -> dict:
    """A positions.csv (node,lat_deg,lon_deg,alt_km and any other columns) as a dict of
    columns: node as str, the numbers as float. Raises OSError when it cannot be read and
    ValueError, naming the file and line, for a row that does not fit."""
    path = os.fspath(path)
    with open(path, encoding="utf-8", newline="") as f:
        reader = csv.reader(f)
        header = next(reader, [])
        missing = [name for name in POSITION_COLUMNS if name not in header]
        if missing:
            raise ValueError(
                f"{path}: the header has no column {', '.join(missing)} (it needs node, "
                "lat_deg, lon_deg)"
            )
        numbers = [i for i, name in enumerate(header) if name in NUMBER_COLUMNS]
        rows = []
        for row in reader:
            if len(row) != len(header):
                if not row:
                    continue  # a blank line
                raise ValueError(
                    f"{path}, line {reader.line_num}: expected {len(header)} fields, found "
                    f"{len(row)}"
                )
            try:
                for i in numbers:
                    row[i] = float(row[i])
            except ValueError:
                bad = next(i for i in numbers if isinstance(row[i], str))
                raise ValueError(
                    f"{path}, line {reader.line_num}: {header[bad]} {row[bad]!r} is not a number"
                ) from None
            rows.append(row)
    return {name: [row[i] for row in rows] for i, name in enumerate(header)}


def _vector(lat: float, lon: float) -> tuple[float, float, float]:
    la, lo = math.radians(lat), math.radians(lon)
    return (math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la))


def great_circle(a: tuple[float, float], b: tuple[float, float], step_deg: float = 2.0) -> list:
    """Points (lat, lon) along the shorter great circle from a to b, both included, about
    step_deg apart."""
    va, vb = _vector(*a), _vector(*b)
    dot = max(-1.0, min(1.0, sum(x * y for x, y in zip(va, vb))))
    angle = math.acos(dot)
    count = max(1, math.ceil(math.degrees(angle) / step_deg))
    if angle < 1e-12 or math.pi - angle < 1e-9:
        # The same point, or antipodes (no one shorter circle): a straight piece.
        return [a, b]
    points = []
    for i in range(count + 1):
        t = i / count
        wa = math.sin((1 - t) * angle) / math.sin(angle)
        wb = math.sin(t * angle) / math.sin(angle)
        x, y, z = (wa * p + wb * q for p, q in zip(va, vb))
        points.append(
            (math.degrees(math.atan2(z, math.hypot(x, y))), math.degrees(math.atan2(y, x)))
        )
    points[0], points[-1] = a, b
    return points


def cut_at_antimeridian(points: list) -> list[list]:
    """The (lat, lon) points as pieces that never cross the antimeridian: where two points lie
    more than 180 degrees of longitude apart, the line leaves by one edge of the map and comes
    back by the other, at the latitude where it crosses."""
    pieces = [[points[0]]] if points else []
    for (lat1, lon1), (lat2, lon2) in zip(points, points[1:]):
        if abs(lon2 - lon1) > 180.0:
            edge = 180.0 if lon1 > 0 else -180.0
            shifted = lon2 + 360.0 if lon1 > 0 else lon2 - 360.0
            t = (edge - lon1) / (shifted - lon1) if shifted != lon1 else 0.5
            lat = lat1 + t * (lat2 - lat1)
            pieces[-1].append((lat, edge))
            pieces.append([(lat, -edge)])
        pieces[-1].append((lat2, lon2))
    return pieces


def route_pieces(nodes, positions: Positions) -> list[list]:
    """The pieces (lists of (lat, lon)) of a route drawn hop by hop along great circles, cut at
    the antimeridian. Nodes without a position are left out (the hop joins the nodes around
    them)."""
    placed = [positions[node] for node in nodes if node in positions]
    points = []
    for a, b in zip(placed, placed[1:]):
        segment = great_circle(a, b)
        points += segment if not points else segment[1:]
    if len(placed) == 1:
        points = placed
    return cut_at_antimeridian(points)


@functools.lru_cache(maxsize=1)
def coastlines() -> list[list[float]]:
    """The world's coastline rings, each a flat list lon, lat, lon, lat, ... (coastlines.json,
    made by tools/gen_coastlines.py from Debian's python-cartopy-data)."""
    path = pathlib.Path(__file__).resolve().parent / "coastlines.json"
    return json.loads(path.read_text(encoding="utf-8"))["lines"]
