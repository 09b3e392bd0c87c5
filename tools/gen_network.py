#!/usr/bin/env python3
"""Generate satellite relay networks as satroute link files.

Writes three CSV files into --out, each with the header `Source,Dest,Range` and one row per
directed link, Range being the slant range in km rounded to 3 decimals:

  gateways.csv    gateway,satellite   (satroute loads these rows reversed: satellite -> gateway)
  satellites.csv  satellite,satellite (inter-satellite links, one row for each direction)
  users.csv       user,satellite

The geometry is one instant of one or more Walker-delta shells over a spherical Earth
(R = 6371 km), with the Earth-fixed frame aligned with the inertial frame at that instant.
Each satellite has +Grid links: fore and aft in its own plane, and the satellite with the same
index in each adjacent plane (planes wrap around). With several shells, each satellite of a
later shell is also linked both ways to the nearest satellite of the earlier shells, so that the
shells form one network. A ground site is linked to every satellite
that stands at least the preset's elevation mask above its local horizon.

Names follow the rule satroute's link costs depend on: satellite names end in a digit
(SAT<shell>-<plane>-<index>), gateway and user names end in a letter (GW_London, UT_Wellington,
UT_0001234X, ...).

The output depends only on the preset, the seed and --users: the same arguments give the same
bytes on every run.

  python3 tools/gen_network.py --preset example --out examples --expect
  python3 tools/gen_network.py --preset medium --out /tmp/satnet-medium

With --steps N, --out gets a series instead: N folders step-00000, step-00001, ... holding
the three link files of instants --step-seconds apart (the first is the instant above, with the
same bytes as without --steps) and positions.csv (node,lat_deg,lon_deg,alt_km) of every node.
The satellites move along their circular orbits and the Earth turns under them; gateways and
users stay where they are, so their links come and go with elevation.

  python3 tools/gen_network.py --preset small --steps 100 --step-seconds 30 --out /tmp/series

--expect prints the suggested query's route as satroute prints it (one double-quoted name per
line, the user first) on stdout, computed by a Dijkstra over the written files with satroute's
loading rules and link weights; everything else goes to stderr.
"""

from __future__ import annotations

import argparse
import bisect
import heapq
import math
import os
import random
import sys
import time
from dataclasses import dataclass

EARTH_RADIUS_KM = 6371.0
# An inter-satellite link must clear the Earth by this much (atmosphere included).
MIN_ISL_CLEARANCE_KM = 80.0
DEFAULT_SEED = 1957
HEADER = "Source,Dest,Range\n"
GATEWAYS_FILE = "gateways.csv"
SATELLITES_FILE = "satellites.csv"
USERS_FILE = "users.csv"
# Mean motion and the Earth's turning, for series of instants (--steps).
EARTH_MU_KM3_S2 = 398600.4418
EARTH_ROTATION_RAD_S = 7.2921159e-5
STEP_DIR = "step-{:05d}"
POSITIONS_FILE = "positions.csv"
POSITIONS_HEADER = "node,lat_deg,lon_deg,alt_km\n"
# Cell size, in degrees, of the latitude/longitude grid that indexes satellites for visibility.
GRID_CELL_DEG = 3.0


# Link weights, as satroute applies them: by the last character of the link's target
# (tools/link_rules.py, beside this file, however this file is loaded).
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from link_rules import link_cost  # noqa: E402


# ---------------------------------------------------------------------------------------------
# Places. Latitude and longitude in degrees (north and east positive). Names are ASCII, with
# underscores for spaces, and end in a letter.

CITIES = {
    "Accra": (5.6037, -0.1870),
    "Addis_Ababa": (8.9806, 38.7578),
    "Alice_Springs": (-23.6980, 133.8807),
    "Anchorage": (61.2181, -149.9003),
    "Athens": (37.9838, 23.7275),
    "Auckland": (-36.8485, 174.7633),
    "Bangkok": (13.7563, 100.5018),
    "Beijing": (39.9042, 116.4074),
    "Berlin": (52.5200, 13.4050),
    "Bogota": (4.7110, -74.0721),
    "Buenos_Aires": (-34.6037, -58.3816),
    "Cairo": (30.0444, 31.2357),
    "Cape_Town": (-33.9249, 18.4241),
    "Casablanca": (33.5731, -7.5898),
    "Chicago": (41.8781, -87.6298),
    "Dakar": (14.7167, -17.4677),
    "Delhi": (28.7041, 77.1025),
    "Denver": (39.7392, -104.9903),
    "Dhaka": (23.8103, 90.4125),
    "Dubai": (25.2048, 55.2708),
    "Hanga_Roa": (-27.1127, -109.3497),
    "Hobart": (-42.8821, 147.3272),
    "Hong_Kong": (22.3193, 114.1694),
    "Honolulu": (21.3069, -157.8583),
    "Istanbul": (41.0082, 28.9784),
    "Jakarta": (-6.2088, 106.8456),
    "Johannesburg": (-26.2041, 28.0473),
    "Karachi": (24.8607, 67.0011),
    "Kinshasa": (-4.4419, 15.2663),
    "Lagos": (6.5244, 3.3792),
    "Lima": (-12.0464, -77.0428),
    "Lisbon": (38.7223, -9.1393),
    "London": (51.5074, -0.1278),
    "Los_Angeles": (34.0522, -118.2437),
    "Madrid": (40.4168, -3.7038),
    "Manila": (14.5995, 120.9842),
    "Melbourne": (-37.8136, 144.9631),
    "Mexico_City": (19.4326, -99.1332),
    "Miami": (25.7617, -80.1918),
    "Moscow": (55.7558, 37.6173),
    "Mumbai": (19.0760, 72.8777),
    "Nairobi": (-1.2921, 36.8219),
    "New_York": (40.7128, -74.0060),
    "Nuuk": (64.1814, -51.6941),
    "Paris": (48.8566, 2.3522),
    "Perth": (-31.9505, 115.8605),
    "Punta_Arenas": (-53.1638, -70.9171),
    "Reykjavik": (64.1466, -21.9426),
    "Rio_de_Janeiro": (-22.9068, -43.1729),
    "Riyadh": (24.7136, 46.6753),
    "Santiago": (-33.4489, -70.6693),
    "Sao_Paulo": (-23.5505, -46.6333),
    "Seoul": (37.5665, 126.9780),
    "Singapore": (1.3521, 103.8198),
    "Stockholm": (59.3293, 18.0686),
    "Suva": (-18.1416, 178.4419),
    "Sydney": (-33.8688, 151.2093),
    "Tehran": (35.6892, 51.3890),
    "Tokyo": (35.6762, 139.6503),
    "Toronto": (43.6532, -79.3832),
    "Ushuaia": (-54.8019, -68.3030),
    "Vancouver": (49.2827, -123.1207),
    "Wellington": (-41.2865, 174.7762),
}

# Rough land boxes (lat_min, lat_max, lon_min, lon_max) for seeded synthetic sites: coarse,
# but they keep most random users and gateways on continents rather than at sea.
LAND_BOXES = (
    (25.0, 49.0, -124.0, -70.0),  # United States
    (49.0, 60.0, -128.0, -60.0),  # southern Canada
    (15.0, 25.0, -105.0, -90.0),  # Mexico
    (5.0, 12.0, -80.0, -62.0),  # northern South America
    (-35.0, 5.0, -75.0, -40.0),  # South America
    (-54.0, -35.0, -73.0, -63.0),  # Patagonia
    (36.0, 60.0, -9.0, 30.0),  # Europe
    (45.0, 60.0, 30.0, 50.0),  # eastern Europe
    (5.0, 33.0, -15.0, 35.0),  # northern Africa
    (-34.0, 5.0, 12.0, 40.0),  # southern Africa
    (15.0, 38.0, 36.0, 60.0),  # Middle East
    (8.0, 33.0, 68.0, 90.0),  # Indian subcontinent
    (35.0, 55.0, 60.0, 100.0),  # central Asia
    (50.0, 60.0, 60.0, 135.0),  # southern Siberia
    (20.0, 45.0, 100.0, 122.0),  # eastern China
    (10.0, 22.0, 98.0, 110.0),  # south-east Asia
    (-8.0, 5.0, 95.0, 120.0),  # Indonesia
    (31.0, 44.0, 130.0, 145.0),  # Japan
    (-38.0, -15.0, 115.0, 153.0),  # Australia
    (-46.0, -35.0, 167.0, 178.0),  # New Zealand
)


# ---------------------------------------------------------------------------------------------
# Presets.


@dataclass(frozen=True)
class Shell:
    altitude_km: float
    inclination_deg: float
    planes: int
    per_plane: int
    phasing: int


@dataclass(frozen=True)
class Preset:
    shells: tuple[Shell, ...]
    elevation_mask_deg: float
    gateway_cities: tuple[str, ...]
    gateway_count: int  # named gateways first, then seeded synthetic sites up to this count
    user_cities: tuple[str, ...]
    user_count: int  # named users first, then seeded synthetic users up to this count
    # In the curated example every named place must see a satellite; elsewhere a named place
    # that sees none is left out (and replaced by a synthetic one).
    strict_places: bool


STARLINK_LIKE_53 = Shell(550.0, 53.0, 72, 22, 1)
MULTI_SHELL = (
    STARLINK_LIKE_53,
    Shell(540.0, 53.2, 72, 22, 1),
    Shell(570.0, 70.0, 36, 20, 1),
    Shell(560.0, 97.6, 10, 35, 1),
)
BIG_GATEWAY_CITIES = (
    "London",
    "New_York",
    "Tokyo",
    "Sao_Paulo",
    "Sydney",
    "Johannesburg",
    "Singapore",
    "Los_Angeles",
    "Mumbai",
    "Cairo",
    "Moscow",
    "Lagos",
    "Nairobi",
    "Buenos_Aires",
    "Lima",
    "Mexico_City",
    "Chicago",
    "Madrid",
    "Dubai",
    "Delhi",
    "Beijing",
    "Hong_Kong",
    "Seoul",
    "Jakarta",
    "Perth",
    "Auckland",
    "Honolulu",
    "Anchorage",
    "Vancouver",
    "Santiago",
    "Bogota",
    "Cape_Town",
    "Istanbul",
    "Paris",
    "Berlin",
    "Stockholm",
    "Karachi",
    "Bangkok",
    "Manila",
    "Riyadh",
)
NAMED_USERS = (
    "Wellington",
    "Hanga_Roa",
    "Ushuaia",
    "Alice_Springs",
    "Stockholm",
    "Reykjavik",
    "Nuuk",
)

PRESETS = {
    "example": Preset(
        shells=(Shell(550.0, 53.0, 18, 16, 1),),
        elevation_mask_deg=25.0,
        gateway_cities=(
            "London",
            "New_York",
            "Tokyo",
            "Sao_Paulo",
            "Sydney",
            "Johannesburg",
            "Singapore",
            "Los_Angeles",
            "Mumbai",
            "Cairo",
            "Madrid",
            "Dubai",
            "Lima",
            "Nairobi",
            "Seoul",
            "Toronto",
            "Perth",
            "Buenos_Aires",
            "Honolulu",
            "Moscow",
        ),
        gateway_count=20,
        user_cities=NAMED_USERS[:5],
        user_count=5,
        strict_places=True,
    ),
    "small": Preset((STARLINK_LIKE_53,), 25.0, BIG_GATEWAY_CITIES, 100, NAMED_USERS, 10_000, False),
    "medium": Preset(MULTI_SHELL, 25.0, BIG_GATEWAY_CITIES, 100, NAMED_USERS, 200_000, False),
    "large": Preset(MULTI_SHELL, 25.0, BIG_GATEWAY_CITIES, 100, NAMED_USERS, 2_000_000, False),
}


# ---------------------------------------------------------------------------------------------
# Geometry.


def ground_unit(lat_deg: float, lon_deg: float) -> tuple[float, float, float]:
    lat = math.radians(lat_deg)
    lon = math.radians(lon_deg)
    return (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))


def distance(a: tuple[float, float, float], b: tuple[float, float, float]) -> float:
    dx = a[0] - b[0]
    dy = a[1] - b[1]
    dz = a[2] - b[2]
    return math.sqrt(dx * dx + dy * dy + dz * dz)


def elevation_deg(ground: tuple[float, float, float], sat: tuple[float, float, float]) -> float:
    """Elevation of `sat` above the local horizon of `ground` (both ECEF, km; spherical Earth)."""
    d = (sat[0] - ground[0], sat[1] - ground[1], sat[2] - ground[2])
    up = math.sqrt(ground[0] ** 2 + ground[1] ** 2 + ground[2] ** 2)
    s = (d[0] * ground[0] + d[1] * ground[1] + d[2] * ground[2]) / (distance(sat, ground) * up)
    return math.degrees(math.asin(max(-1.0, min(1.0, s))))


def coverage_half_angle(altitude_km: float, mask_deg: float) -> float:
    """Earth central angle (radians) between a ground point and a satellite at `altitude_km`
    that stands exactly `mask_deg` above the point's horizon. A satellite is at or above the
    mask exactly when its central angle from the point is at most this."""
    el = math.radians(mask_deg)
    return math.acos(EARTH_RADIUS_KM * math.cos(el) / (EARTH_RADIUS_KM + altitude_km)) - el


def max_slant_range(altitude_km: float, mask_deg: float) -> float:
    el = math.radians(mask_deg)
    r = EARTH_RADIUS_KM + altitude_km
    return math.sqrt(r * r - (EARTH_RADIUS_KM * math.cos(el)) ** 2) - EARTH_RADIUS_KM * math.sin(el)


def segment_clearance(a, b) -> float:
    """Smallest distance from the Earth's centre to the segment a-b, minus the Earth radius."""
    d = (b[0] - a[0], b[1] - a[1], b[2] - a[2])
    dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2]
    t = -(a[0] * d[0] + a[1] * d[1] + a[2] * d[2]) / dd
    t = max(0.0, min(1.0, t))
    p = (a[0] + t * d[0], a[1] + t * d[1], a[2] + t * d[2])
    return math.sqrt(p[0] ** 2 + p[1] ** 2 + p[2] ** 2) - EARTH_RADIUS_KM


def fmt_range(km: float) -> str:
    return f"{km:.3f}"


# ---------------------------------------------------------------------------------------------
# Constellation.


class Constellation:
    """Satellites of all shells in a fixed order (shell, plane, index), with positions (ECEF,
    km) and the neighbours of each: its +Grid neighbours, then its cross-shell neighbours in
    satellite order."""

    def __init__(self, shells: tuple[Shell, ...], t_seconds: float = 0.0):
        self.shells = shells
        self.t_seconds = t_seconds
        # The Earth turns under the orbits: at `t_seconds` the Earth-fixed frame is the inertial
        # one turned by EARTH_ROTATION_RAD_S * t about the pole.
        turn = -EARTH_ROTATION_RAD_S * t_seconds
        cos_turn, sin_turn = math.cos(turn), math.sin(turn)
        self.names: list[str] = []
        self.pos: list[tuple[float, float, float]] = []
        self.shell_of: list[int] = []
        self.neighbours: list[list[int]] = []
        first = 0
        for s, shell in enumerate(shells):
            planes, per_plane = shell.planes, shell.per_plane
            if planes < 3 or per_plane < 3:
                raise ValueError("a +Grid shell needs at least 3 planes of 3 satellites")
            total = planes * per_plane
            r = EARTH_RADIUS_KM + shell.altitude_km
            inc = math.radians(shell.inclination_deg)
            # Circular orbits: the argument of latitude grows at the mean motion.
            advance = math.sqrt(EARTH_MU_KM3_S2 / r**3) * t_seconds
            for p in range(planes):
                raan = 2.0 * math.pi * p / planes
                for i in range(per_plane):
                    u = 2.0 * math.pi * i / per_plane + 2.0 * math.pi * shell.phasing * p / total
                    if t_seconds:
                        u += advance
                    x = r * (
                        math.cos(raan) * math.cos(u) - math.sin(raan) * math.sin(u) * math.cos(inc)
                    )
                    y = r * (
                        math.sin(raan) * math.cos(u) + math.cos(raan) * math.sin(u) * math.cos(inc)
                    )
                    z = r * math.sin(u) * math.sin(inc)
                    if t_seconds:
                        x, y = x * cos_turn - y * sin_turn, x * sin_turn + y * cos_turn
                    self.names.append(f"SAT{s + 1}-{p:02d}-{i:02d}")
                    self.pos.append((x, y, z))
                    self.shell_of.append(s)

                    def at(pp: int, ii: int) -> int:
                        return first + (pp % planes) * per_plane + (ii % per_plane)

                    self.neighbours.append([at(p, i - 1), at(p, i + 1), at(p - 1, i), at(p + 1, i)])
            if first:
                # Cross-shell links: each satellite of this shell to the nearest one before it.
                cross = []
                for k in range(first, first + total):
                    x, y, z = self.pos[k]
                    best = min(
                        range(first),
                        key=lambda j: (
                            (self.pos[j][0] - x) ** 2
                            + (self.pos[j][1] - y) ** 2
                            + (self.pos[j][2] - z) ** 2,
                            j,
                        ),
                    )
                    cross.append((k, best))
                for k, j in cross:
                    self.neighbours[k].append(j)
                    self.neighbours[j].append(k)
            first += total
        for nbs in self.neighbours:
            nbs[4:] = sorted(nbs[4:])
        if len(set(self.names)) != len(self.names):
            raise ValueError("satellite names are not unique")

    def __len__(self) -> int:
        return len(self.names)


class VisibilityIndex:
    """Finds the satellites a ground point sees above the elevation mask. Satellites are
    bucketed by the latitude/longitude cell of their sub-satellite point; a query looks only at
    the cells a coverage cap around the point can reach, and the candidate list of each query
    cell is kept for the next point in the same cell."""

    def __init__(self, con: Constellation, mask_deg: float, cell_deg: float = GRID_CELL_DEG):
        self.cell = cell_deg
        self.nlat = int(math.ceil(180.0 / cell_deg))
        self.nlon = int(math.ceil(360.0 / cell_deg))
        lams = [coverage_half_angle(sh.altitude_km, mask_deg) for sh in con.shells]
        self.lam_deg = math.degrees(max(lams)) + 1e-6
        self.buckets: dict[tuple[int, int], list[int]] = {}
        self.entries = []
        for k, (x, y, z) in enumerate(con.pos):
            r = math.sqrt(x * x + y * y + z * z)
            lat = math.degrees(math.asin(z / r))
            lon = math.degrees(math.atan2(y, x))
            self.entries.append((k, x / r, y / r, z / r, math.cos(lams[con.shell_of[k]]), x, y, z))
            self.buckets.setdefault(self._cell_of(lat, lon), []).append(k)
        self.cache: dict[tuple[int, int], list[tuple]] = {}

    def _cell_of(self, lat: float, lon: float) -> tuple[int, int]:
        ilat = min(max(int((lat + 90.0) // self.cell), 0), self.nlat - 1)
        ilon = int((lon + 180.0) // self.cell) % self.nlon
        return ilat, ilon

    def _candidates(self, key: tuple[int, int]) -> list[tuple]:
        ilat, ilon = key
        lat_lo = -90.0 + ilat * self.cell
        lat_hi = min(lat_lo + self.cell, 90.0)
        lam = self.lam_deg
        band_lo, band_hi = lat_lo - lam, lat_hi + lam
        lat_cells = range(
            max(int((band_lo + 90.0) // self.cell), 0),
            min(int((band_hi + 90.0) // self.cell), self.nlat - 1) + 1,
        )
        lon_cells: range | list[int] = range(self.nlon)
        worst = math.radians(max(abs(lat_lo), abs(lat_hi)))
        if band_lo > -90.0 and band_hi < 90.0 and math.cos(worst) > math.sin(math.radians(lam)):
            dlon = math.degrees(math.asin(math.sin(math.radians(lam)) / math.cos(worst)))
            lon_lo = -180.0 + ilon * self.cell - dlon
            lon_hi = -180.0 + (ilon + 1) * self.cell + dlon
            if lon_hi - lon_lo < 360.0:
                first = int((lon_lo + 180.0) // self.cell)
                last = int((lon_hi + 180.0) // self.cell)
                lon_cells = sorted({c % self.nlon for c in range(first, last + 1)})
        ks: list[int] = []
        for a in lat_cells:
            for b in lon_cells:
                ks.extend(self.buckets.get((a, b), ()))
        ks.sort()
        return [self.entries[k] for k in ks]

    def visible(self, lat_deg: float, lon_deg: float) -> list[tuple[int, float]]:
        """(satellite number, slant range km) of each satellite at or above the mask, in
        satellite order."""
        key = self._cell_of(lat_deg, lon_deg)
        cands = self.cache.get(key)
        if cands is None:
            cands = self.cache[key] = self._candidates(key)
        gx, gy, gz = ground_unit(lat_deg, lon_deg)
        px, py, pz = EARTH_RADIUS_KM * gx, EARTH_RADIUS_KM * gy, EARTH_RADIUS_KM * gz
        out = []
        for k, ux, uy, uz, cos_lam, x, y, z in cands:
            if ux * gx + uy * gy + uz * gz >= cos_lam:
                dx, dy, dz = x - px, y - py, z - pz
                out.append((k, math.sqrt(dx * dx + dy * dy + dz * dz)))
        return out


class LandSampler:
    """Seeded points spread uniformly over the area of the land boxes."""

    def __init__(self, rng: random.Random):
        self.rng = rng
        self.cum: list[float] = []
        total = 0.0
        for lat0, lat1, lon0, lon1 in LAND_BOXES:
            total += (math.sin(math.radians(lat1)) - math.sin(math.radians(lat0))) * (lon1 - lon0)
            self.cum.append(total)
        self.total = total

    def point(self) -> tuple[float, float]:
        rng = self.rng
        b = min(bisect.bisect_right(self.cum, rng.random() * self.total), len(LAND_BOXES) - 1)
        lat0, lat1, lon0, lon1 = LAND_BOXES[b]
        s0, s1 = math.sin(math.radians(lat0)), math.sin(math.radians(lat1))
        lat = math.degrees(math.asin(s0 + rng.random() * (s1 - s0)))
        lon = lon0 + rng.random() * (lon1 - lon0)
        return lat, lon


def letters(n: int, width: int) -> str:
    """`n` written in base 26 with the letters A-Z, `width` letters."""
    out = []
    for _ in range(width):
        n, d = divmod(n, 26)
        out.append(chr(ord("A") + d))
    return "".join(reversed(out))


# ---------------------------------------------------------------------------------------------
# Generation.


@dataclass
class Site:
    name: str
    lat: float
    lon: float


@dataclass
class Summary:
    satellites: int
    gateways: list[Site]
    named_users: list[Site]
    users: int
    rows: dict[str, int]
    skipped: list[str]


def write_rows(path: str, rows_iter) -> int:
    count = 0
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(HEADER)
        buf: list[str] = []
        for row in rows_iter:
            buf.append(row)
            if len(buf) >= 8192:
                f.write("".join(buf))
                count += len(buf)
                buf.clear()
        f.write("".join(buf))
        count += len(buf)
    return count


class Sites:
    """The ground sites of a preset and seed: gateways and named users placed where a satellite
    is above the mask at the instant of `index`, then seeded synthetic users drawn until as many
    see one. Each comes with the satellites it sees then."""

    def __init__(
        self, preset: Preset, seed: int, index: VisibilityIndex, user_count: int | None = None
    ):
        self.preset = preset
        self.seed = seed
        self.index = index
        self.skipped: list[str] = []
        self.gateways = self._place(
            preset.gateway_cities,
            preset.gateway_count,
            "GW_",
            random.Random(f"{seed}:gateways"),
            lambda n: f"GW_Site_{letters(n, 3)}",
        )
        self.total_users = preset.user_count if user_count is None else user_count
        self.named_users: list[Site] = []
        for city in preset.user_cities:
            if len(self.named_users) == self.total_users:
                break
            lat, lon = CITIES[city]
            if index.visible(lat, lon):
                self.named_users.append(Site("UT_" + city, lat, lon))
            elif preset.strict_places:
                raise ValueError(f"UT_{city} sees no satellite above the mask")
            else:
                self.skipped.append("UT_" + city)

    def _place(self, cities, count, prefix, rng, synth_name):
        sites: list[tuple[Site, list]] = []
        for city in cities:
            lat, lon = CITIES[city]
            vis = self.index.visible(lat, lon)
            if not vis:
                if self.preset.strict_places:
                    raise ValueError(f"{prefix}{city} sees no satellite above the mask")
                self.skipped.append(prefix + city)
                continue
            sites.append((Site(prefix + city, lat, lon), vis))
            if len(sites) == count:
                return sites
        sampler = LandSampler(rng)
        n = 0
        while len(sites) < count:
            lat, lon = sampler.point()
            vis = self.index.visible(lat, lon)
            if vis:
                sites.append((Site(synth_name(n), lat, lon), vis))
                n += 1
        return sites

    def users(self):
        """(site, satellites seen) of each user, streamed: the big presets have millions."""
        for site in self.named_users:
            yield site, self.index.visible(site.lat, site.lon)
        sampler = LandSampler(random.Random(f"{self.seed}:users"))
        n = len(self.named_users)
        while n < self.total_users:
            lat, lon = sampler.point()
            vis = self.index.visible(lat, lon)
            if vis:
                yield Site(f"UT_{n:07d}X", lat, lon), vis
                n += 1


def write_network(con: Constellation, gateways, users, out_dir: str) -> dict[str, int]:
    """Writes the three link files of `con` at its instant and of the ground sites, each given
    as (site, [(satellite number, slant range km), ...]); returns the rows of each file."""
    os.makedirs(out_dir, exist_ok=True)

    # Inter-satellite links, checked against the Earth's limb.
    def isl_rows():
        for k, nbs in enumerate(con.neighbours):
            for n in nbs:
                if segment_clearance(con.pos[k], con.pos[n]) < MIN_ISL_CLEARANCE_KM:
                    raise ValueError(f"link {con.names[k]} - {con.names[n]} grazes the Earth")
                rng_km = distance(con.pos[k], con.pos[n])
                yield f"{con.names[k]},{con.names[n]},{fmt_range(rng_km)}\n"

    def ground_rows(sites):
        for site, vis in sites:
            for k, rng_km in vis:
                yield f"{site.name},{con.names[k]},{fmt_range(rng_km)}\n"

    rows = {SATELLITES_FILE: write_rows(os.path.join(out_dir, SATELLITES_FILE), isl_rows())}
    rows[GATEWAYS_FILE] = write_rows(os.path.join(out_dir, GATEWAYS_FILE), ground_rows(gateways))
    rows[USERS_FILE] = write_rows(os.path.join(out_dir, USERS_FILE), ground_rows(users))
    return rows


def generate(preset: Preset, seed: int, out_dir: str, user_count: int | None = None) -> Summary:
    con = Constellation(preset.shells)
    sites = Sites(preset, seed, VisibilityIndex(con, preset.elevation_mask_deg), user_count)
    rows = write_network(con, sites.gateways, sites.users(), out_dir)
    return Summary(
        len(con),
        [g for g, _ in sites.gateways],
        sites.named_users,
        sites.total_users,
        rows,
        sites.skipped,
    )


def write_positions(path: str, con: Constellation, sites: list[Site]) -> None:
    """node,lat_deg,lon_deg,alt_km of every satellite (at the constellation's instant) and of
    every ground site (altitude 0)."""

    def position_rows():
        for name, (x, y, z) in zip(con.names, con.pos):
            r = math.sqrt(x * x + y * y + z * z)
            lat = math.degrees(math.asin(z / r))
            lon = math.degrees(math.atan2(y, x))
            yield f"{name},{lat:.4f},{lon:.4f},{r - EARTH_RADIUS_KM:.3f}\n"
        for site in sites:
            yield f"{site.name},{site.lat:.4f},{site.lon:.4f},0.000\n"

    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(POSITIONS_HEADER)
        f.writelines(position_rows())


def generate_series(
    preset: Preset,
    seed: int,
    out_dir: str,
    steps: int,
    step_seconds: float,
    user_count: int | None = None,
) -> list[Summary]:
    """`steps` instants `step_seconds` apart, the first the plain generator's: one folder each
    (out_dir/step-00000, ...) with the three link files and positions.csv. The ground sites are
    those of the first instant and stay put; the satellites move along their orbits under the
    turning Earth, so ground links come and go with elevation, and the links between shells
    with the nearest satellite. A site that sees no satellite at an instant has no rows then."""
    mask = preset.elevation_mask_deg
    con0 = Constellation(preset.shells)
    sites = Sites(preset, seed, VisibilityIndex(con0, mask), user_count)
    gateways = [g for g, _ in sites.gateways]
    users = [u for u, _ in sites.users()]
    summaries = []
    for k in range(steps):
        con = Constellation(preset.shells, k * step_seconds) if k else con0
        index = VisibilityIndex(con, mask) if k else sites.index
        step_dir = os.path.join(out_dir, STEP_DIR.format(k))

        def seen(ground):
            for site in ground:
                vis = index.visible(site.lat, site.lon)
                if vis:
                    yield site, vis

        rows = write_network(con, seen(gateways), seen(users), step_dir)
        write_positions(os.path.join(step_dir, POSITIONS_FILE), con, gateways + users)
        summaries.append(
            Summary(len(con), gateways, sites.named_users, len(users), rows, sites.skipped)
        )
    return summaries


def suggest_query(summary: Summary) -> tuple[str, str]:
    """The named user and gateway farthest apart on the globe (first such pair on a tie), so
    that the route between them crosses many satellites."""
    best = None
    for u in summary.named_users:
        gu = ground_unit(u.lat, u.lon)
        for g in summary.gateways:
            gg = ground_unit(g.lat, g.lon)
            dot = gu[0] * gg[0] + gu[1] * gg[1] + gu[2] * gg[2]
            if best is None or dot < best[0]:
                best = (dot, u.name, g.name)
    assert best is not None, "no named user terminal"
    return best[1], best[2]


# ---------------------------------------------------------------------------------------------
# Reading link files back with satroute's loading rules, and routing on them.


def read_links(path: str):
    """Yields (source, dest, range_text) of each row."""
    with open(path, encoding="ascii", newline="") as f:
        header = f.readline()
        if header != HEADER:
            raise ValueError(f"{path}: unexpected header {header!r}")
        for line_no, line in enumerate(f, start=2):
            if not line.endswith("\n"):
                raise ValueError(f"{path}:{line_no}: no line feed at the end")
            parts = line[:-1].split(",")
            if len(parts) != 3:
                raise ValueError(f"{path}:{line_no}: expected 3 fields")
            yield parts[0], parts[1], parts[2]


class Graph:
    """Directed links as satroute loads them: the gateway file reversed, the others as they
    are; cost = range x weight of the link's target."""

    def __init__(self):
        self.adj: dict[str, list[tuple[str, float]]] = {}

    def add(self, src: str, dst: str, range_text: str) -> None:
        self.adj.setdefault(src, []).append((dst, link_cost(float(range_text), dst)))
        self.adj.setdefault(dst, [])

    @classmethod
    def load(cls, out_dir: str, user_rows_for: set[str] | None = None) -> Graph:
        """`user_rows_for`, if given, keeps only the user-file rows whose source is in it or is
        the target of a link: no other user-file row can lie on a route from those sources."""
        g = cls()
        for src, dst, rng in read_links(os.path.join(out_dir, GATEWAYS_FILE)):
            g.add(dst, src, rng)
        for src, dst, rng in read_links(os.path.join(out_dir, SATELLITES_FILE)):
            g.add(src, dst, rng)
        users_path = os.path.join(out_dir, USERS_FILE)
        if user_rows_for is None:
            for src, dst, rng in read_links(users_path):
                g.add(src, dst, rng)
        else:
            targets = {dst for _, dst, _ in read_links(users_path)}
            keep = set(user_rows_for) | targets | {d for es in g.adj.values() for d, _ in es}
            for src, dst, rng in read_links(users_path):
                if src in keep:
                    g.add(src, dst, rng)
        return g

    def dijkstra(self, start: str) -> tuple[dict[str, float], dict[str, str]]:
        dist = {start: 0.0}
        pred: dict[str, str] = {}
        done: set[str] = set()
        heap = [(0.0, 0, start)]
        tick = 1
        while heap:
            d, _, u = heapq.heappop(heap)
            if u in done:
                continue
            done.add(u)
            for v, w in self.adj.get(u, ()):
                nd = d + w
                if v not in dist or nd < dist[v]:
                    dist[v] = nd
                    pred[v] = u
                    heapq.heappush(heap, (nd, tick, v))
                    tick += 1
        return dist, pred

    def route(self, start: str, goal: str) -> tuple[list[str], float, list[str]]:
        """Cheapest route, its cost, and the nodes on it that some other predecessor reaches at
        (nearly) the same cost: a non-empty list means the route is not the only cheapest."""
        if start not in self.adj or goal not in self.adj:
            raise ValueError(f"{start if start not in self.adj else goal} is not in the network")
        dist, pred = self.dijkstra(start)
        if goal not in dist:
            raise ValueError(f"no route from {start} to {goal}")
        path = [goal]
        while path[-1] != start:
            path.append(pred[path[-1]])
        path.reverse()
        on_path = set(path[1:])
        ties = []
        for u, edges in self.adj.items():
            if u not in dist:
                continue
            for v, w in edges:
                if v in on_path and u != pred[v] and dist[u] + w <= dist[v] * (1.0 + 1e-9):
                    ties.append(v)
        return path, dist[goal], sorted(set(ties))


def check_connected(out_dir: str) -> list[str]:
    """Problems that keep some user from reaching some gateway (empty if every user reaches
    every gateway)."""
    problems = []
    gw_in: dict[str, list[str]] = {}
    for gw, sat, _ in read_links(os.path.join(out_dir, GATEWAYS_FILE)):
        gw_in.setdefault(gw, []).append(sat)
    fwd: dict[str, list[str]] = {}
    back: dict[str, list[str]] = {}
    for a, b, _ in read_links(os.path.join(out_dir, SATELLITES_FILE)):
        fwd.setdefault(a, []).append(b)
        back.setdefault(b, []).append(a)
        fwd.setdefault(b, [])
        back.setdefault(a, [])
    sats = sorted(fwd)

    def reach(adj, root):
        seen = {root}
        stack = [root]
        while stack:
            for n in adj[stack.pop()]:
                if n not in seen:
                    seen.add(n)
                    stack.append(n)
        return seen

    # Satellites form one strongly connected component: each reaches and is reached by sats[0].
    if len(reach(fwd, sats[0])) != len(sats) or len(reach(back, sats[0])) != len(sats):
        problems.append("the satellite links are not strongly connected")
    for gw in sorted(gw_in):
        if not any(s in fwd for s in gw_in[gw]):
            problems.append(f"{gw} has no link from a known satellite")
    users_with_link = set()
    for user, sat, _ in read_links(os.path.join(out_dir, USERS_FILE)):
        if sat not in fwd:
            problems.append(f"{user} links to unknown satellite {sat}")
        users_with_link.add(user)
    if not users_with_link:
        problems.append("no user links")
    return problems


def names_by_class(out_dir: str) -> list[str]:
    """Names that break the class rule: satellites end in a digit, gateways and users in a
    letter."""
    bad = []
    roles = {
        GATEWAYS_FILE: ("letter", "digit"),
        SATELLITES_FILE: ("digit", "digit"),
        USERS_FILE: ("letter", "digit"),
    }
    for fname, (src_kind, dst_kind) in roles.items():
        for src, dst, _ in read_links(os.path.join(out_dir, fname)):
            for name, kind in ((src, src_kind), (dst, dst_kind)):
                ok = name[-1:].isdigit() if kind == "digit" else name[-1:].isalpha()
                if not ok:
                    bad.append(f"{fname}: {name} should end in a {kind}")
    return bad


# ---------------------------------------------------------------------------------------------


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--preset", choices=sorted(PRESETS), default="example")
    ap.add_argument("--seed", type=int, default=DEFAULT_SEED)
    ap.add_argument("--out", required=True, help="folder for the three link files")
    ap.add_argument("--users", type=int, help="number of users (default: the preset's)")
    ap.add_argument(
        "--expect", action="store_true", help="print the suggested query's expected route on stdout"
    )
    ap.add_argument(
        "--query",
        nargs=2,
        metavar=("USER", "GATEWAY"),
        help="route this pair with --expect instead of the suggested one",
    )
    ap.add_argument(
        "--check",
        action="store_true",
        help="check that every user reaches every gateway and the name rule",
    )
    ap.add_argument(
        "--steps",
        type=int,
        help="write a series of this many instants, one folder each "
        "(OUT/step-00000, ...), with positions.csv",
    )
    ap.add_argument(
        "--step-seconds",
        type=float,
        default=60.0,
        help="seconds between the instants of a series (default 60)",
    )
    args = ap.parse_args(argv)
    if args.users is not None and args.users < 0:
        ap.error("--users must not be negative")
    if args.steps is not None:
        if args.steps < 1:
            ap.error("--steps must be at least 1")
        if not math.isfinite(args.step_seconds) or args.step_seconds <= 0:
            ap.error("--step-seconds must be a positive number")
        if args.expect or args.query:
            ap.error("--expect and --query route one network, not a series")
        return main_series(args)

    t0 = time.perf_counter()
    summary = generate(PRESETS[args.preset], args.seed, args.out, args.users)
    elapsed = time.perf_counter() - t0
    total_bytes = 0
    for fname in (GATEWAYS_FILE, SATELLITES_FILE, USERS_FILE):
        size = os.path.getsize(os.path.join(args.out, fname))
        total_bytes += size
        print(
            f"{os.path.join(args.out, fname)}: {summary.rows[fname]} links, {size} bytes",
            file=sys.stderr,
        )
    print(
        f"{args.preset} (seed {args.seed}): {summary.satellites} satellites, "
        f"{len(summary.gateways)} gateways, {summary.users} users, {total_bytes} bytes "
        f"in {elapsed:.1f} s",
        file=sys.stderr,
    )
    if summary.skipped:
        print(
            "left out (no satellite above the mask): " + " ".join(summary.skipped), file=sys.stderr
        )

    status = 0
    if args.check:
        problems = check_connected(args.out) + names_by_class(args.out)
        if len(summary.named_users) == summary.users and summary.users <= 100:
            # Few users: route from each of them to every gateway as well.
            g = Graph.load(args.out)
            for u in summary.named_users:
                dist, _ = g.dijkstra(u.name)
                problems += [
                    f"no route from {u.name} to {gw.name}"
                    for gw in summary.gateways
                    if gw.name not in dist
                ]
        for p in problems:
            print("check: " + p, file=sys.stderr)
        print(
            f"check: {'FAILED' if problems else 'every user reaches every gateway'}",
            file=sys.stderr,
        )
        status = 1 if problems else 0

    if args.query:
        user, gateway = args.query
    elif summary.named_users:
        user, gateway = suggest_query(summary)
    else:
        print("query: none (no named user terminal)", file=sys.stderr)
        return status
    print(
        f"query: satroute {user} {gateway} {os.path.join(args.out, GATEWAYS_FILE)} "
        f"{os.path.join(args.out, SATELLITES_FILE)} {os.path.join(args.out, USERS_FILE)}",
        file=sys.stderr,
    )
    if args.expect:
        g = Graph.load(args.out, user_rows_for={user})
        path, cost, ties = g.route(user, gateway)
        sys.stdout.write("".join(f'"{name}"\n' for name in path))
        print(
            f"cost: {cost!r} ({sum(1 for n in path if n[-1:].isdigit())} satellites)",
            file=sys.stderr,
        )
        if ties:
            print(
                "expect: other routes cost (nearly) the same at " + " ".join(ties), file=sys.stderr
            )
            status = 3
    return status


def main_series(args) -> int:
    t0 = time.perf_counter()
    summaries = generate_series(
        PRESETS[args.preset], args.seed, args.out, args.steps, args.step_seconds, args.users
    )
    elapsed = time.perf_counter() - t0
    first = summaries[0]
    print(
        f"{args.preset} (seed {args.seed}): {args.steps} steps of {args.step_seconds:g} s in "
        f"{args.out}, {first.satellites} satellites, {len(first.gateways)} gateways, "
        f"{first.users} users, in {elapsed:.1f} s",
        file=sys.stderr,
    )
    if first.skipped:
        print("left out (no satellite above the mask): " + " ".join(first.skipped), file=sys.stderr)
    status = 0
    if args.check:
        for k in range(args.steps):
            step_dir = os.path.join(args.out, STEP_DIR.format(k))
            problems = check_connected(step_dir) + names_by_class(step_dir)
            for p in problems:
                print(f"check: {STEP_DIR.format(k)}: {p}", file=sys.stderr)
            status = 1 if problems else status
        print(f"check: {'FAILED' if status else 'every step connected'}", file=sys.stderr)
    return status


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ValueError as e:
        print(f"gen_network: error: {e}", file=sys.stderr)
        sys.exit(2)
