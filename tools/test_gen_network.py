#!/usr/bin/env python3
"""Checks of tools/gen_network.py and the shipped example network.

Run: python3 tools/test_gen_network.py   (exits non-zero on a failure)
"""

from __future__ import annotations

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
GEN = os.path.join(HERE, "gen_network.py")
EXAMPLES = os.path.join(ROOT, "examples")
FILES = ("gateways.csv", "satellites.csv", "users.csv")

sys.path.insert(0, HERE)
from gen_checks import check, finish, load_generator  # noqa: E402

gen = load_generator()
from link_rules import link_cost  # noqa: E402  (beside this file, as the generator uses it)


def run(args: list[str], hash_seed: str = "0") -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONHASHSEED=hash_seed)
    p = subprocess.run([sys.executable, GEN, *args], capture_output=True, text=True, env=env)
    if p.returncode != 0:
        raise SystemExit(f"gen_network {' '.join(args)} failed:\n{p.stderr}")
    return p


def read_bytes(folder: str) -> dict[str, bytes]:
    out = {}
    for f in FILES:
        with open(os.path.join(folder, f), "rb") as fh:
            out[f] = fh.read()
    return out


def rows(folder: str, fname: str) -> list[tuple[str, str, str]]:
    with open(os.path.join(folder, fname), "rb") as fh:
        data = fh.read()
    lines = data.split(b"\n")
    check(lines[0] == b"Source,Dest,Range", f"{fname}: header {lines[0]!r}")
    check(lines[-1] == b"", f"{fname}: last row has no line feed")
    check(b"\r" not in data, f"{fname}: carriage return in file")
    out = []
    for line in lines[1:-1]:
        parts = line.decode("ascii").split(",")
        check(len(parts) == 3, f"{fname}: row {line!r} has {len(parts)} fields")
        if len(parts) == 3:
            out.append((parts[0], parts[1], parts[2]))
    return out


tmp = tempfile.mkdtemp(prefix="gen_network_test_")


def out_dir(name: str) -> str:
    return os.path.join(tmp, name)


# --- Same arguments, same bytes (whatever the hash seed); the shipped example is current. -----
DETERMINISM_CASES = [
    ("example", ["--preset", "example"]),
    ("small-300", ["--preset", "small", "--users", "300"]),
]
for label, args in DETERMINISM_CASES:
    a, b = out_dir(f"{label}-a"), out_dir(f"{label}-b")
    run([*args, "--out", a, "--check"], hash_seed="1")  # --check fails the run if unconnected
    run([*args, "--out", b], hash_seed="2")
    check(read_bytes(a) == read_bytes(b), f"{label}: two runs wrote different bytes")
check(
    read_bytes(out_dir("example-a")) == read_bytes(EXAMPLES),
    "examples/ differs from what the generator writes today: regenerate it",
)

# --- The seed moves the seeded sites and nothing else. -----------------------------------------
run(["--preset", "small", "--users", "300", "--seed", "7", "--out", out_dir("small-300-s7")])
base, other = read_bytes(out_dir("small-300-a")), read_bytes(out_dir("small-300-s7"))
for fname, same in (("satellites.csv", True), ("gateways.csv", False), ("users.csv", False)):
    check(
        (base[fname] == other[fname]) == same,
        f"seed 7 vs default: {fname} should {'not ' if not same else ''}change",
    )

# --- File format, name classes, link structure. ---------------------------------------------
run(["--preset", "medium", "--users", "40", "--out", out_dir("medium-40"), "--check"])
RANGE_RE = re.compile(r"\d+\.\d{3}")
# (file, source class, dest class): satellites end in a digit, gateways and users in a letter.
ROLES = (
    ("gateways.csv", "GW_", "SAT"),
    ("satellites.csv", "SAT", "SAT"),
    ("users.csv", "UT_", "SAT"),
)
STRUCTURE_CASES = [
    # (folder, preset name, users expected)
    (out_dir("example-a"), "example", 5),
    (out_dir("small-300-a"), "small", 300),
    (out_dir("medium-40"), "medium", 40),
]
for folder, preset_name, n_users in STRUCTURE_CASES:
    preset = gen.PRESETS[preset_name]
    sats: set[str] = set()
    for fname, src_kind, dst_kind in ROLES:
        for src, dst, rng in rows(folder, fname):
            check(RANGE_RE.fullmatch(rng) is not None, f"{preset_name} {fname}: range {rng!r}")
            for name, kind in ((src, src_kind), (dst, dst_kind)):
                ok = (
                    name[-1:].isdigit()
                    if kind == "SAT"
                    else name.startswith(kind) and name[-1:].isalpha()
                )
                check(ok, f"{preset_name} {fname}: {name!r} breaks the name rule for {kind}")
                if kind == "SAT":
                    sats.add(name)
    expected_sats = sum(s.planes * s.per_plane for s in preset.shells)
    check(
        len(sats) == expected_sats,
        f"{preset_name}: {len(sats)} distinct satellite names, expected {expected_sats}",
    )
    check(
        len({r[0] for r in rows(folder, "gateways.csv")}) == preset.gateway_count,
        f"{preset_name}: wrong number of gateways",
    )
    check(
        len({r[0] for r in rows(folder, "users.csv")}) == n_users,
        f"{preset_name}: wrong number of users",
    )

    isl = {(a, b): r for a, b, r in rows(folder, "satellites.csv")}
    check(len(isl) == len(rows(folder, "satellites.csv")), f"{preset_name}: duplicate ISL rows")
    out_degree: dict[str, int] = {}
    for (a, b), r in isl.items():
        check(a != b, f"{preset_name}: self link at {a}")
        check(isl.get((b, a)) == r, f"{preset_name}: {a}->{b} has no reverse of the same range")
        out_degree[a] = out_degree.get(a, 0) + 1
    lo = min(out_degree.values())
    check(lo == 4, f"{preset_name}: a satellite has {lo} links, +Grid gives each at least 4")
    if len(preset.shells) == 1:
        check(max(out_degree.values()) == 4, f"{preset_name}: single shell, more than 4 links")

# In-plane neighbours are one slot apart on a circle: range = 2 r sin(pi / per_plane).
ex_isl = {(a, b): float(r) for a, b, r in rows(EXAMPLES, "satellites.csv")}
ex_shell = gen.PRESETS["example"].shells[0]
chord = 2 * (6371.0 + ex_shell.altitude_km) * math.sin(math.pi / ex_shell.per_plane)
for a, b in (
    ("SAT1-00-00", "SAT1-00-01"),
    ("SAT1-07-15", "SAT1-07-00"),
    ("SAT1-17-08", "SAT1-17-07"),
):
    check(abs(ex_isl.get((a, b), -1.0) - chord) < 0.0015, f"example {a}->{b}: not {chord:.3f} km")

# --- Geometry: known configurations. ------------------------------------------------------------
R = 6371.0
for h, mask in ((550.0, 25.0), (540.0, 10.0), (1200.0, 40.0), (560.0, 0.0)):
    g = (R, 0.0, 0.0)
    overhead = (R + h, 0.0, 0.0)
    check(abs(gen.elevation_deg(g, overhead) - 90.0) < 1e-6, f"h={h}: overhead not at 90 deg")
    check(abs(gen.distance(g, overhead) - h) < 1e-9, f"h={h}: overhead range is not h")
    lam = gen.coverage_half_angle(h, mask)
    edge = ((R + h) * math.cos(lam), (R + h) * math.sin(lam), 0.0)
    check(
        abs(gen.elevation_deg(g, edge) - mask) < 1e-6,
        f"h={h} mask={mask}: coverage edge at {gen.elevation_deg(g, edge)} deg",
    )
    check(
        abs(gen.distance(g, edge) - gen.max_slant_range(h, mask)) < 1e-6,
        f"h={h} mask={mask}: max slant range disagrees with the coverage edge",
    )

# --- The satellite index finds exactly what testing every satellite finds. ------------------
con = gen.Constellation(gen.PRESETS["medium"].shells)
POINTS = [
    (89.9, 0.0),
    (-89.9, 179.0),
    (0.0, 179.99),
    (0.0, -180.0),
    (53.0, 179.5),
    (60.0, -179.9),
    (-71.3, 12.0),
    (64.1466, -21.9426),
    (1.5, 1.5),
    (-45.0, 90.0),
]
for mask in (25.0, 10.0):
    index = gen.VisibilityIndex(con, mask)
    for lat, lon in POINTS:
        gpos = tuple(R * c for c in gen.ground_unit(lat, lon))
        brute = {k for k, p in enumerate(con.pos) if gen.elevation_deg(gpos, p) >= mask}
        found = index.visible(lat, lon)
        check(
            {k for k, _ in found} == brute,
            f"mask {mask} at ({lat}, {lon}): index finds {len(found)}, brute force {len(brute)}",
        )
        for k, rng_km in found:
            check(abs(rng_km - gen.distance(gpos, con.pos[k])) < 1e-6, f"({lat}, {lon}): range")

# Every named site's links in the example: right range, above the mask, none missing.
ex_con = gen.Constellation(gen.PRESETS["example"].shells)
mask = gen.PRESETS["example"].elevation_mask_deg
by_name = {n: k for k, n in enumerate(ex_con.names)}
links: dict[str, dict[str, float]] = {}
for fname in ("gateways.csv", "users.csv"):
    for site, sat, rng in rows(EXAMPLES, fname):
        links.setdefault(site, {})[sat] = float(rng)
for site, sat_ranges in links.items():
    lat, lon = gen.CITIES[site[3:]]
    gpos = tuple(R * c for c in gen.ground_unit(lat, lon))
    for sat, rng in sat_ranges.items():
        pos = ex_con.pos[by_name[sat]]
        check(abs(gen.distance(gpos, pos) - rng) <= 0.0005, f"{site}->{sat}: range {rng}")
        check(gen.elevation_deg(gpos, pos) >= mask - 1e-9, f"{site}->{sat}: below the mask")
    for k, pos in enumerate(ex_con.pos):
        if gen.elevation_deg(gpos, pos) >= mask + 1e-6:
            check(ex_con.names[k] in sat_ranges, f"{site}: visible {ex_con.names[k]} not linked")

# --- The expected route: what README shows, and cheapest by an independent Bellman-Ford. ----


edges = []
for src, dst, rng in rows(EXAMPLES, "gateways.csv"):
    edges.append((dst, src, link_cost(float(rng), src)))  # loaded reversed
for fname in ("satellites.csv", "users.csv"):
    for src, dst, rng in rows(EXAMPLES, fname):
        edges.append((src, dst, link_cost(float(rng), dst)))

p = run(["--preset", "example", "--out", out_dir("example-expect"), "--expect"])
route = [line.strip('"') for line in p.stdout.splitlines()]
with open(os.path.join(EXAMPLES, "README.md"), encoding="utf-8") as fh:
    readme_route = [line.strip('"') for line in fh.read().splitlines() if line.startswith('"')]
check(route == readme_route, f"--expect prints {route}, README shows {readme_route}")
check(
    all(line.startswith('"') and line.endswith('"') for line in p.stdout.splitlines()),
    "--expect stdout holds something else than quoted names",
)
m = re.search(r"query: satroute (\S+) (\S+) ", p.stderr)
check(
    m is not None and route[:1] == [m.group(1)] and route[-1:] == [m.group(2)],
    "route does not run from the suggested user to the suggested gateway",
)
check(sum(1 for n in route if n.startswith("SAT")) >= 5, "suggested route crosses few satellites")


def bellman_ford(start: str) -> dict[str, float]:
    dist = {start: 0.0}
    for _ in range(len({e[0] for e in edges} | {e[1] for e in edges})):
        changed = False
        for u, v, w in edges:
            if u in dist and (v not in dist or dist[u] + w < dist[v]):
                dist[v] = dist[u] + w
                changed = True
        if not changed:
            break
    return dist


dist = bellman_ford(route[0])
cost = {(u, v): w for u, v, w in edges}
total = 0.0
for a, b in zip(route, route[1:]):
    check((a, b) in cost, f"route step {a}->{b} is not a link")
    total += cost.get((a, b), math.inf)
check(
    abs(total - dist.get(route[-1], math.inf)) <= 1e-6 * total,
    f"route costs {total}, the cheapest costs {dist.get(route[-1])}",
)
m = re.search(r"cost: (\S+)", p.stderr)
check(m is not None and float(m.group(1)) == total, "printed cost is not the route's cost")

# --- Every example user reaches every example gateway, at the cost the generator's routing finds.
graph = gen.Graph.load(EXAMPLES)
for user in sorted({s for s, _, _ in rows(EXAMPLES, "users.csv")}):
    best = bellman_ford(user)
    for gw in sorted({g for g, _, _ in rows(EXAMPLES, "gateways.csv")}):
        check(gw in best, f"{user} does not reach {gw}")
        if gw in best:
            _, found, _ = graph.route(user, gw)
            check(
                abs(found - best[gw]) <= 1e-9 * best[gw],
                f"{user} -> {gw}: routed at {found}, cheapest is {best[gw]}",
            )

shutil.rmtree(tmp, ignore_errors=True)
finish("gen_network")
