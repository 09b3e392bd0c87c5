#!/usr/bin/env python3
"""Checks of tools/gen_network.py --steps: series of instants, one folder each.

Run: python3 tools/test_gen_series.py   (exits non-zero on a failure)
"""

from __future__ import annotations

import math
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_network.py")
LINK_FILES = ("gateways.csv", "satellites.csv", "users.csv")
ALL_FILES = LINK_FILES + ("positions.csv",)
R = 6371.0

sys.path.insert(0, HERE)
from gen_checks import check, finish, load_generator  # noqa: E402

gen = load_generator()


def run(args: list[str], hash_seed: str = "0", expect_status: int = 0):
    env = dict(os.environ, PYTHONHASHSEED=hash_seed)
    p = subprocess.run([sys.executable, GEN, *args], capture_output=True, text=True, env=env)
    if p.returncode != expect_status:
        raise SystemExit(f"gen_network {' '.join(args)}: status {p.returncode}:\n{p.stderr}")
    return p


def read(folder: str, files=ALL_FILES) -> dict[str, bytes]:
    out = {}
    for f in files:
        with open(os.path.join(folder, f), "rb") as fh:
            out[f] = fh.read()
    return out


def rows(folder: str, fname: str) -> list[list[str]]:
    with open(os.path.join(folder, fname), encoding="ascii") as fh:
        return [line.rstrip("\n").split(",") for line in fh][1:]


def step(folder: str, k: int) -> str:
    return os.path.join(folder, f"step-{k:05d}")


tmp = tempfile.mkdtemp(prefix="gen_series_test_")
STEPS = 4

# --- Same arguments, same bytes; the first step is the plain generator's output. --------------
SERIES_CASES = [
    # (label, arguments, steps, seconds between steps, run twice); medium's links between
    # shells take seconds an instant to find, so it runs fewer and once
    ("example", ["--preset", "example"], STEPS, 120.0, True),
    ("medium-40", ["--preset", "medium", "--users", "40"], 2, 300.0, False),
]
for label, args, steps, seconds, twice in SERIES_CASES:
    a, b, plain = (os.path.join(tmp, f"{label}-{x}") for x in ("a", "b", "plain"))
    series = ["--steps", str(steps), "--step-seconds", str(seconds)]
    run([*args, *series, "--out", a, "--check"], hash_seed="1")
    run([*args, "--out", plain])
    check(
        sorted(os.listdir(a)) == [f"step-{k:05d}" for k in range(steps)],
        f"{label}: step folders {sorted(os.listdir(a))}",
    )
    if twice:
        run([*args, *series, "--out", b], hash_seed="2")
        for k in range(steps):
            check(read(step(a, k)) == read(step(b, k)), f"{label} step {k}: two runs differ")
    check(
        read(step(a, 0), LINK_FILES) == read(plain, LINK_FILES),
        f"{label}: the first step is not the plain generator's output",
    )
    # Links come and go: each step's user links (and, between shells, satellite links) differ
    # from the step before; a single shell keeps its +Grid links, at other ranges.
    for k in range(1, steps):
        for fname in ("satellites.csv", "users.csv"):
            before = {(s, d): r for s, d, r in rows(step(a, k - 1), fname)}
            now = {(s, d): r for s, d, r in rows(step(a, k), fname)}
            if fname == "users.csv" or len(gen.PRESETS[args[1]].shells) > 1:
                check(
                    before.keys() != now.keys(),
                    f"{label} step {k}: the links of {fname} did not change",
                )
            else:
                check(
                    before.keys() == now.keys() and before != now,
                    f"{label} step {k}: the +Grid links changed, or none of their ranges",
                )

# --- Every ground link of a later step is where positions.csv puts its ends. -----------------
# Positions are rounded to 1e-4 degrees (about 11 m) and 1 m of altitude.


def ecef(lat: float, lon: float, alt: float) -> tuple[float, float, float]:
    u = gen.ground_unit(lat, lon)
    return tuple((R + alt) * c for c in u)


example_mask = gen.PRESETS["example"].elevation_mask_deg
for k in (1, STEPS - 1):
    folder = step(os.path.join(tmp, "example-a"), k)
    pos = {n: ecef(float(a), float(o), float(h)) for n, a, o, h in rows(folder, "positions.csv")}
    sats = [n for n in pos if n.startswith("SAT")]
    check(len(sats) == 288, f"example step {k}: {len(sats)} satellite positions")
    check(
        all(abs(math.dist(pos[n], (0, 0, 0)) - (R + 550.0)) < 0.01 for n in sats),
        f"example step {k}: a satellite left its altitude",
    )
    linked: dict[str, dict[str, float]] = {}
    for fname in ("gateways.csv", "users.csv"):
        for site, sat, rng in rows(folder, fname):
            linked.setdefault(site, {})[sat] = float(rng)
            check(
                abs(gen.distance(pos[site], pos[sat]) - float(rng)) < 0.05,
                f"example step {k}: {site}->{sat} range {rng} disagrees with the positions",
            )
            check(
                gen.elevation_deg(pos[site], pos[sat]) >= example_mask - 0.01,
                f"example step {k}: {site}->{sat} below the mask",
            )
    for site in (n for n in pos if not n.startswith("SAT")):
        for sat in sats:
            if gen.elevation_deg(pos[site], pos[sat]) >= example_mask + 0.01:
                check(sat in linked.get(site, {}), f"example step {k}: {site} misses {sat}")

# The ground sites stay put: the same positions.csv rows for them at every step.
ground = [
    [
        r
        for r in rows(step(os.path.join(tmp, "medium-40-a"), k), "positions.csv")
        if not r[0].startswith("SAT")
    ]
    for k in range(2)
]
check(
    len(ground[0]) == 140 and all(g == ground[0] for g in ground),
    "medium: the ground sites moved or changed between steps",
)

# --- The motion itself: circular orbits at the mean motion under the turning Earth. -----------
shells = gen.PRESETS["medium"].shells
dt = 97.0
c0, c1 = gen.Constellation(shells), gen.Constellation(shells, dt)
turn = gen.EARTH_ROTATION_RAD_S * dt
for k in (0, 1583, 1584, 3167, 3168, len(c0) - 1):
    shell = shells[c0.shell_of[k]]
    r = R + shell.altitude_km
    x, y, z = c1.pos[k]
    inertial = (x * math.cos(turn) - y * math.sin(turn), x * math.sin(turn) + y * math.cos(turn), z)
    cos_angle = sum(p * q for p, q in zip(c0.pos[k], inertial)) / (r * r)
    angle = math.acos(max(-1.0, min(1.0, cos_angle)))
    check(abs(math.dist(inertial, (0, 0, 0)) - r) < 1e-6, f"satellite {k}: radius changed")
    check(
        abs(angle - math.sqrt(gen.EARTH_MU_KM3_S2 / r**3) * dt) < 1e-9,
        f"satellite {k}: moved {angle} rad in {dt} s",
    )

# --- Command-line faults. ------------------------------------------------------------------------
ERROR_CASES = [
    (["--steps", "0"], "--steps must be at least 1"),
    (["--steps", "2", "--step-seconds", "-5"], "--step-seconds must be a positive number"),
    (["--steps", "2", "--step-seconds", "nan"], "--step-seconds must be a positive number"),
    (["--steps", "2", "--expect"], "--expect and --query route one network"),
]
for args, message in ERROR_CASES:
    p = run([*args, "--out", os.path.join(tmp, "never")], expect_status=2)
    check(message in p.stderr, f"{args}: stderr {p.stderr!r} lacks {message!r}")
    check(not os.path.exists(os.path.join(tmp, "never")), f"{args}: wrote something")

shutil.rmtree(tmp, ignore_errors=True)
finish("gen_network series")
