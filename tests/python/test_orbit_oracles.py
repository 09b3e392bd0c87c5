"""The library's SGP4 and Earth-fixed frame against independent programs run as oracles:
Debian's python3-sgp4 on random near-Earth element sets over a day, and python3-skyfield's
TEME to ITRS rotation. Each test is skipped when its package is not installed."""

from __future__ import annotations

import datetime
import math
import pathlib
import random

import pytest

import satroute

THREE_TLE = pathlib.Path(__file__).resolve().parents[1] / "fixtures" / "orbit" / "three.tle"
UTC = datetime.timezone.utc


def checksummed(line: str) -> str:
    total = sum(int(c) if c.isdigit() else 1 if c == "-" else 0 for c in line[:68])
    return line[:68] + str(total % 10)


def exponent_field(rng: random.Random, exponents: range) -> str:
    """A random assumed-decimal field of eight columns: '-11606-4' is -0.11606e-4."""
    sign = rng.choice(" -")
    return f"{sign}{rng.randrange(100000):05d}-{rng.choice(exponents)}"


def random_leo(rng: random.Random, catalog: int) -> tuple[str, str]:
    """Two lines of a random low-Earth-orbit element set: 11 to 16.4 rev/day, small
    eccentricity, any orientation, drag from none to strong."""
    year, day = rng.choice([(6, 176.0), (19, 1.0), (26, 352.0)])
    day += rng.random()
    ndot = rng.uniform(-1e-5, 1e-3)
    line1 = (
        f"1 {catalog:05d}U 26001A   {year:02d}{day:012.8f} "
        f"{'-' if ndot < 0 else ' '}.{round(abs(ndot) * 1e8):08d} "
        f"{rng.choice([' 00000-0', exponent_field(rng, range(5, 10))])} "
        f"{exponent_field(rng, range(3, 6))} 0  999"
    )
    eccentricity = rng.choice([0.0, rng.uniform(0.0, 0.002), rng.uniform(0.0, 0.03)])
    line2 = (
        f"2 {catalog:05d} {rng.uniform(0, 180):8.4f} {rng.uniform(0, 360):8.4f} "
        f"{round(eccentricity * 1e7):07d} {rng.uniform(0, 360):8.4f} {rng.uniform(0, 360):8.4f} "
        f"{rng.uniform(11.0, 16.4):11.8f}{rng.randrange(100000):5d}"
    )
    return checksummed(line1 + "0"), checksummed(line2 + "0")


def test_sgp4_agrees_with_python_sgp4_on_random_leo_sets_over_a_day():
    api = pytest.importorskip("sgp4.api", reason="python3-sgp4 is not installed")
    rng = random.Random(20261218)
    compared = failed_alike = 0
    worst_km = 0.0
    for catalog in range(1, 301):
        line1, line2 = random_leo(rng, catalog)
        oracle = api.Satrec.twoline2rv(line1, line2, api.WGS72)
        (ours,) = satroute.parse_tle(f"{line1}\n{line2}\n")
        for minutes in range(0, 1441, 60):
            error, position, velocity = oracle.sgp4_tsince(float(minutes))
            if error != 0:
                with pytest.raises(satroute.OrbitError):
                    ours.teme_at(float(minutes))
                failed_alike += 1
                break
            got_position, got_velocity = ours.teme_at(float(minutes))
            off = math.dist(got_position, position)
            worst_km = max(worst_km, off)
            assert off < 1e-6, (line1, line2, minutes)
            assert math.dist(got_velocity, velocity) < 1e-9, (line1, line2, minutes)
            compared += 1
    assert compared > 6000
    print(f"{compared} states within {worst_km * 1e6:.4f} mm; {failed_alike} sets failed alike")


def test_instants_agree_with_python_sgp4_at_a_datetime():
    api = pytest.importorskip("sgp4.api", reason="python3-sgp4 is not installed")
    rng = random.Random(7)
    for catalog in range(1, 21):
        line1, line2 = random_leo(rng, catalog)
        oracle = api.Satrec.twoline2rv(line1, line2, api.WGS72)
        (ours,) = satroute.parse_tle(f"{line1}\n{line2}\n")
        when = ours.epoch.replace(microsecond=0) + datetime.timedelta(hours=rng.uniform(1, 23))
        jd, fraction = api.jday(
            when.year,
            when.month,
            when.day,
            when.hour,
            when.minute,
            when.second + when.microsecond / 1e6,
        )
        error, position, _ = oracle.sgp4(jd, fraction)
        assert error == 0
        got, _ = ours.teme_at(when.replace(tzinfo=None))
        # Seconds since 1970 in a double carry about 0.2 us here: some millimetres of track.
        assert math.dist(got, position) < 1e-5


def test_earth_fixed_frame_is_skyfields_teme_to_itrs_with_ut1_as_utc():
    sgp4lib = pytest.importorskip("skyfield.sgp4lib", reason="python3-skyfield is not installed")
    numpy = pytest.importorskip("numpy")
    ours = satroute.read_tle(THREE_TLE)[1]
    start = datetime.datetime(2006, 6, 26, tzinfo=UTC)
    worst_km = worst_km_s = 0.0
    for hours in range(0, 48, 3):
        when = start + datetime.timedelta(hours=hours, seconds=0.25)
        teme_position, teme_velocity = ours.teme_at(when)
        fixed_position, fixed_velocity = ours.earth_fixed_at(when)
        # UT1 taken as UTC, as the library does; the Julian day in two parts, for precision.
        days = when.timestamp() / 86400.0
        whole = math.floor(days) + 2440587.5
        position, velocity = sgp4lib.TEME_to_ITRF(
            whole,
            numpy.array(teme_position),
            numpy.array(teme_velocity) * 86400.0,  # per day, as skyfield takes them
            fraction_ut1=days - math.floor(days),
        )
        worst_km = max(worst_km, math.dist(fixed_position, position))
        worst_km_s = max(worst_km_s, math.dist(fixed_velocity, [v / 86400.0 for v in velocity]))
    assert worst_km < 1e-6  # a millimetre
    assert worst_km_s < 1e-9  # a micrometre per second


def test_earth_fixed_frame_is_within_half_a_kilometre_of_skyfields_itrs():
    """With UT1 from the Earth-rotation tables skyfield ships, the positions differ by the
    rotation through UT1-UTC (under 0.9 s): at most about 0.46 km at 7000 km from the axis."""
    api = pytest.importorskip("skyfield.api", reason="python3-skyfield is not installed")
    from skyfield.framelib import itrs

    timescale = api.load.timescale(builtin=True)
    line1 = checksummed("1 28057U 03049A   22176.78615833  .00000060  00000-0  35940-4 0  1830")
    line2 = checksummed("2 28057  98.4283 247.6961 0000884  88.1964 271.9322 14.35478080140550")
    satellite = api.EarthSatellite(line1, line2, ts=timescale)
    (ours,) = satroute.parse_tle(f"{line1}\n{line2}")
    worst_km = 0.0
    for hours in range(0, 24, 2):
        when = ours.epoch + datetime.timedelta(hours=hours)
        t = timescale.from_datetime(when)
        theirs = satellite.at(t).frame_xyz(itrs).km
        mine, _ = ours.earth_fixed_at(when)
        worst_km = max(worst_km, math.dist(mine, theirs))
    assert worst_km < 0.5
    print(f"Earth-fixed positions within {worst_km * 1000:.1f} m of skyfield's ITRS")
