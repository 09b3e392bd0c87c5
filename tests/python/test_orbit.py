"""Element sets from files and text, their read-only fields, their TEME and Earth-fixed states
at a datetime, and the errors for what cannot be read or propagated."""

from __future__ import annotations

import datetime
import errno
import math
import pickle

import pytest

import satroute
from conftest import FIXTURES

ROOT_FIXTURES = FIXTURES.parents[1] / "fixtures"
THREE_TLE = ROOT_FIXTURES / "orbit" / "three.tle"
THREE_OMM = ROOT_FIXTURES / "orbit" / "three_omm.csv"
UTC = datetime.timezone.utc


def checksummed(line: str) -> str:
    line = line[:68].ljust(68)
    total = sum(int(c) if c.isdigit() else 1 if c == "-" else 0 for c in line)
    return line + str(total % 10)


LINE1 = checksummed("1 06251U 62025E   06176.82412014  .00008885  00000-0  12808-3 0  398")
LINE2 = checksummed("2 06251  58.0579  54.0425 0030035 139.1568 221.1854 15.56387291  677")


def test_files_in_both_forms_give_the_same_sets():
    tle = satroute.read_tle(THREE_TLE)
    omm = satroute.read_omm(str(THREE_OMM))
    assert [s.name for s in tle] == ["VANGUARD 1", "DELTA 1 DEB", ""]
    assert [s.name for s in omm] == [s.name for s in tle]
    assert [s.catalog_number for s in tle] == [5, 6251, 28057]
    for a, b in zip(tle, omm):
        assert abs((a.epoch - b.epoch).total_seconds()) < 1e-5
        later = a.epoch + datetime.timedelta(hours=12)
        (pa, _), (pb, _) = a.teme_at(later), b.teme_at(later)
        assert math.dist(pa, pb) < 1e-3


def test_fields_are_read_only_values():
    (s,) = satroute.parse_tle(f"DELTA 1 DEB\n{LINE1}\n{LINE2}\n")
    assert s.name == "DELTA 1 DEB"
    assert s.epoch == datetime.datetime(2006, 6, 25, 19, 46, 43, 980096, tzinfo=UTC)
    assert (s.inclination_deg, s.raan_deg, s.eccentricity) == (58.0579, 54.0425, 0.0030035)
    assert (s.arg_perigee_deg, s.mean_anomaly_deg) == (139.1568, 221.1854)
    assert s.mean_motion_rev_per_day == 15.56387291
    assert (s.mean_motion_dot, s.mean_motion_ddot, s.bstar) == (0.00008885, 0.0, 0.12808e-3)
    with pytest.raises(AttributeError):
        s.eccentricity = 0.5
    assert "catalog_number=6251" in repr(s) and "2006-06-25T19:46:43" in repr(s)
    with pytest.raises(TypeError, match="not pickled"):
        pickle.dumps(s)
    with pytest.raises(TypeError):
        satroute.ElementSet()
    empty = satroute.ElementSet.__new__(satroute.ElementSet)
    with pytest.raises(TypeError, match="read_tle"):
        empty.teme_at(0.0)


def test_instants_naive_aware_and_minutes_agree():
    (s,) = satroute.parse_tle(f"{LINE1}\n{LINE2}")
    naive = datetime.datetime(2006, 6, 26, 1, 46, 43, 980096)
    aware = naive.replace(tzinfo=UTC).astimezone(datetime.timezone(datetime.timedelta(hours=-5)))
    minutes = (naive.replace(tzinfo=UTC) - s.epoch).total_seconds() / 60
    states = [s.teme_at(naive), s.teme_at(aware), s.teme_at(minutes)]
    for position, velocity in states[1:]:
        assert math.dist(position, states[0][0]) < 1e-5
        assert math.dist(velocity, states[0][1]) < 1e-8
    fixed, fixed_velocity = s.earth_fixed_at(naive)
    # The frames share the pole: z and the distance from the axis are the same.
    position = states[0][0]
    assert fixed[2] == position[2]
    assert math.hypot(*fixed[:2]) == pytest.approx(math.hypot(*position[:2]), abs=1e-9)
    # The Earth-fixed speed is lower for a prograde orbit: the ground turns along with it.
    assert math.hypot(*fixed_velocity) < math.hypot(*states[0][1])
    with pytest.raises(TypeError, match="datetime"):
        s.earth_fixed_at(10.0)
    with pytest.raises(TypeError, match="datetime"):
        s.teme_at("2006-06-26T00:00:00")


@pytest.mark.parametrize(
    "text, line, detail",
    [
        (f"{LINE1}\n{LINE2[:-1]}0\n", 2, "checksum in column 69"),
        (f"{LINE1}\n", 1, "not followed by its line 2"),
        (f"{LINE1}\n{checksummed(LINE2[:8] + '200.0000' + LINE2[16:])}\n", 2, "inclination"),
    ],
)
def test_faulty_text_raises_orbit_error(text, line, detail):
    with pytest.raises(satroute.OrbitError) as raised:
        satroute.parse_tle(text)
    assert isinstance(raised.value, ValueError)
    assert (raised.value.kind, raised.value.file, raised.value.line) == (
        "bad_element_set",
        None,
        line,
    )
    assert detail in raised.value.detail
    assert str(raised.value).startswith(f"line {line}: ")


def test_faulty_files_name_themselves(tmp_path):
    with pytest.raises(FileNotFoundError) as raised:
        satroute.read_tle(tmp_path / "missing.tle")
    assert raised.value.errno == errno.ENOENT
    assert raised.value.filename == str(tmp_path / "missing.tle")
    bad = tmp_path / "bad.csv"
    bad.write_text("OBJECT_NAME,EPOCH\nX,2026-12-18T00:00:00\n")
    with pytest.raises(satroute.OrbitError) as raised:
        satroute.read_omm(bad)
    assert (raised.value.file, raised.value.line) == (str(bad), 1)
    assert "no column MEAN_MOTION" in str(raised.value)


def test_propagation_failures_raise_with_their_kind():
    geostationary = checksummed(LINE2[:52] + " 1.00270000" + LINE2[63:])
    (s,) = satroute.parse_tle(f"{LINE1}\n{geostationary}")
    with pytest.raises(satroute.OrbitError) as raised:
        s.teme_at(0.0)
    assert raised.value.kind == "deep_space"
    assert "225 min" in str(raised.value)
    # A strongly dragged low orbit comes down within weeks: the model says so, it does not
    # give a position inside the Earth.
    dragged = checksummed(LINE1[:53] + " 50000-1" + LINE1[61:])
    (low,) = satroute.parse_tle(f"{dragged}\n{LINE2}")
    with pytest.raises(satroute.OrbitError) as raised:
        low.teme_at(30 * 1440.0)
    assert raised.value.kind in ("decayed", "diverged")
