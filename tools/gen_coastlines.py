#!/usr/bin/env python3
"""Writes python/satroute/coastlines.json, the simplified world coastline that satroute's maps
draw (satroute.plot and the page of satroute-view), from Debian's python-cartopy-data: the
crude GSHHS shoreline polygons (level 1, land against ocean) in
/usr/share/cartopy/data/shapefiles/gshhs/c/GSHHS_c_L1.shp.

    tools/gen_coastlines.py                 # rewrites python/satroute/coastlines.json
    tools/gen_coastlines.py --check         # exits 1 when it is not what the shapes give

Each ring is simplified (Douglas-Peucker, 0.25 degrees), rings smaller than a few points are
dropped, and coordinates are rounded to 0.1 degrees: about 55 KB for the whole world, small
enough to embed in every page.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import struct
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
SOURCE = pathlib.Path("/usr/share/cartopy/data/shapefiles/gshhs/c/GSHHS_c_L1.shp")
OUTPUT = ROOT / "python" / "satroute" / "coastlines.json"
TOLERANCE_DEG = 0.25
MIN_POINTS = 4
POLE_LAT = -89.0


def read_polygons(path: pathlib.Path) -> list[list[tuple[float, float]]]:
    """The rings of a polygon shapefile as lists of (lon, lat).

    Read by hand (the format's few fixed fields) because Debian's cartopy data does not bring
    pyshp along, and this script needs nothing but the shapes."""
    data = path.read_bytes()
    code, length_words = struct.unpack(">i", data[0:4])[0], struct.unpack(">i", data[24:28])[0]
    if code != 9994 or length_words * 2 != len(data):
        raise SystemExit(f"{path}: not a shapefile (file code {code}, length {len(data)})")
    rings = []
    at = 100
    while at < len(data):
        _, content_words = struct.unpack(">ii", data[at : at + 8])
        content = data[at + 8 : at + 8 + content_words * 2]
        at += 8 + content_words * 2
        (shape_type,) = struct.unpack("<i", content[0:4])
        if shape_type == 0:
            continue
        if shape_type != 5:
            raise SystemExit(f"{path}: shape type {shape_type}, not polygons (5)")
        parts_count, points_count = struct.unpack("<ii", content[36:44])
        parts = list(struct.unpack(f"<{parts_count}i", content[44 : 44 + 4 * parts_count]))
        base = 44 + 4 * parts_count
        points = [struct.unpack("<dd", content[base + 16 * i : base + 16 * i + 16]) for i in
                  range(points_count)]  # fmt: skip
        for first, end in zip(parts, parts[1:] + [points_count]):
            rings.append(points[first:end])
    return rings


def simplify(points: list[tuple[float, float]], tolerance: float) -> list[tuple[float, float]]:
    """Douglas-Peucker on the plane of lon/lat degrees, iteratively (rings have thousands of
    points)."""
    if len(points) < 3:
        return list(points)
    keep = [False] * len(points)
    keep[0] = keep[-1] = True
    stack = [(0, len(points) - 1)]
    while stack:
        first, last = stack.pop()
        (x1, y1), (x2, y2) = points[first], points[last]
        dx, dy = x2 - x1, y2 - y1
        norm = (dx * dx + dy * dy) ** 0.5
        worst, worst_at = -1.0, -1
        for i in range(first + 1, last):
            px, py = points[i]
            if norm == 0:
                d = ((px - x1) ** 2 + (py - y1) ** 2) ** 0.5
            else:
                d = abs(dy * px - dx * py + x2 * y1 - y2 * x1) / norm
            if d > worst:
                worst, worst_at = d, i
        if worst > tolerance:
            keep[worst_at] = True
            stack += [(first, worst_at), (worst_at, last)]
    return [p for p, k in zip(points, keep) if k]


def coastlines(path: pathlib.Path) -> dict:
    lines = []
    for ring in read_polygons(path):
        # Antarctica's polygon is closed through the South Pole: those edges are no coast.
        pieces = [[]]
        for lon, lat in ring:
            if lat < POLE_LAT:
                pieces.append([])
            else:
                pieces[-1].append((lon, lat))
        for piece in pieces:
            simple = simplify(piece, TOLERANCE_DEG)
            if len(simple) < MIN_POINTS:
                continue
            flat = []
            for lon, lat in simple:
                flat += [round(lon, 1), round(lat, 1)]
            lines.append(flat)
    return {
        "source": "GSHHS crude shoreline, level 1 (Debian's python-cartopy-data, "
        "/usr/share/cartopy/data/shapefiles/gshhs/c/GSHHS_c_L1.shp), simplified to "
        f"{TOLERANCE_DEG} degrees by tools/gen_coastlines.py",
        "lines": lines,
    }


def render(found: dict) -> str:
    return json.dumps(found, separators=(",", ":")) + "\n"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="exit 1 when the file is stale")
    args = parser.parse_args()
    if not SOURCE.exists():
        print(f"{SOURCE} is missing: install Debian's python-cartopy-data", file=sys.stderr)
        return 1
    text = render(coastlines(SOURCE))
    if args.check:
        if OUTPUT.read_text(encoding="utf-8") != text:
            print(f"{OUTPUT} is stale: run tools/gen_coastlines.py", file=sys.stderr)
            return 1
        return 0
    OUTPUT.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
