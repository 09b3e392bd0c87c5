"""Constellations from Python: the generator's own geometry as the reference (same nodes, links
and ranges for its presets), networks of an instant against the loads of their written files,
positions, sites from files and frames, and the refusals."""

from __future__ import annotations

import datetime
import math
import pickle
import subprocess
import sys

import pytest

from conftest import ROOT, link_files

sys.path.insert(0, str(ROOT / "tools"))
import gen_network  # noqa: E402

import satroute  # noqa: E402

FIXTURES = ROOT / "tests" / "fixtures"
EPOCH = datetime.datetime(2026, 12, 18, 6, 0, 0)
LINK_FILES = ("gateways.csv", "satellites.csv", "users.csv")


def generator_sites_file(preset_name: str, folder) -> tuple[gen_network.Preset, object]:
    """The preset's ground sites as the generator places them, in a sites file (full
    precision)."""
    preset = gen_network.PRESETS[preset_name]
    con = gen_network.Constellation(preset.shells)
    sites = gen_network.Sites(
        preset,
        gen_network.DEFAULT_SEED,
        gen_network.VisibilityIndex(con, preset.elevation_mask_deg),
    )
    path = folder / "sites.csv"
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write("name,lat_deg,lon_deg,alt_km,role\n")
        for site, _ in sites.gateways:
            f.write(f"{site.name},{site.lat!r},{site.lon!r},0,gateway\n")
        for site, _ in sites.users():
            f.write(f"{site.name},{site.lat!r},{site.lon!r},0,user\n")
    return preset, path


def generator_model(preset) -> satroute.Constellation:
    """The C++ model under the generator's options: a sphere of 6371 km, the Earth-fixed frame
    the inertial one at the epoch, two-body circular orbits."""
    shells = [
        satroute.Shell(s.altitude_km, s.inclination_deg, s.planes, s.per_plane, s.phasing)
        for s in preset.shells
    ]
    return satroute.Constellation.walker(shells, EPOCH, earth="sphere", frame="epoch")


def rows(path) -> list[tuple[str, str, float]]:
    with open(path, encoding="ascii") as f:
        assert f.readline() == "Source,Dest,Range\n"
        return [(a, b, float(r)) for a, b, r in (line.rstrip("\n").split(",") for line in f)]


def same_rows(reference, mine) -> None:
    """The same rows, ranges equal but where the generator's value lies within a rounding of a
    half metre (the two round values 1e-9 km apart the other way)."""
    assert len(reference) == len(mine)
    for want, got in zip(reference, mine):
        assert want[:2] == got[:2]
        if want[2] != got[2]:
            assert abs(want[2] - got[2]) <= 0.001 + 1e-9, (want, got)


@pytest.mark.parametrize("preset_name", ["example", "small"])
def test_the_walker_model_gives_the_generators_links(preset_name, tmp_path):
    preset, sites_path = generator_sites_file(preset_name, tmp_path)
    steps = 3
    gen_network.generate_series(
        preset, gen_network.DEFAULT_SEED, str(tmp_path / "gen"), steps, 90.0
    )
    model = generator_model(preset)
    sites = satroute.sites(sites_path)
    for step in range(steps):
        t = EPOCH + datetime.timedelta(seconds=90.0 * step)
        folder = tmp_path / "mine" / f"step-{step:05d}"
        model.write_link_files(t, sites, folder)
        for name in LINK_FILES:
            same_rows(rows(tmp_path / "gen" / f"step-{step:05d}" / name), rows(folder / name))
        # The positions the series carries, and the three columns added after them.
        model.write_positions(t, sites, folder / "positions.csv")
        with open(tmp_path / "gen" / f"step-{step:05d}" / "positions.csv") as f:
            reference = f.read().splitlines()
        with open(folder / "positions.csv") as f:
            mine = f.read().splitlines()
        assert mine[0] == reference[0] + ",role,x_km,y_km,z_km"
        assert [line.split(",")[:4] for line in mine[1:]] == [
            line.split(",") for line in reference[1:]
        ]


def network_and_load(model, t, sites, rules, folder, cost="weighted"):
    net = model.network_at(t, sites, rules, cost=cost)
    model.write_link_files(t, sites, folder, rules)
    return net, satroute.load(*link_files(folder), cost=cost)


@pytest.mark.parametrize(
    "earth,rules",
    [
        ("wgs84", None),
        ("sphere", satroute.LinkRules(min_elevation_deg=10.0, max_ground_links=2)),
        ("wgs84", satroute.LinkRules(cross_shell_links=False, atmosphere_margin_km=200.0)),
    ],
)
def test_a_network_of_an_instant_is_the_load_of_its_link_files(earth, rules, tmp_path):
    shells = [
        satroute.Shell(550, 53, 12, 10, 1),
        satroute.Shell(1100, 86.4, 6, 11, 0, spread_deg=180.0, name="POLAR"),
    ]
    model = satroute.Constellation.walker(shells, EPOCH, j2=True, earth=earth)
    sites = satroute.sites(FIXTURES / "constellation" / "sites.csv")
    t = EPOCH + datetime.timedelta(minutes=17)
    net, loaded = network_and_load(model, t, sites, rules, tmp_path)
    assert net.names() == loaded.names()
    assert net.links() == loaded.links()
    assert net.gateways() == loaded.gateways() and net.users() == loaded.users()
    assert net.routes_to(net.gateways()).table() == loaded.routes_to(loaded.gateways()).table()
    assert net.link_count > 0 and net.users()


@pytest.mark.parametrize("cost", ["weighted", "range", "hops", "column:Range"])
def test_a_network_of_an_instant_by_each_cost_rule_is_the_load_by_that_rule(cost, tmp_path):
    model = satroute.Constellation.walker([satroute.Shell(550, 53, 12, 10, 1)], EPOCH)
    sites = satroute.sites(FIXTURES / "constellation" / "sites.csv")
    net, loaded = network_and_load(model, EPOCH, sites, None, tmp_path, cost)
    assert net.cost == loaded.cost == cost
    assert net.links() == loaded.links()
    table = net.routes_to(net.gateways()).table()
    assert table == loaded.routes_to(loaded.gateways()).table()
    user = net.users()[0]
    goal = table["goal"][table["node"].index(user)]
    mine, theirs = net.route(user, goal), loaded.route(user, goal)
    assert (mine.nodes, mine.cost, mine.length_km) == (theirs.nodes, theirs.cost, theirs.length_km)
    # Whatever the rule, the lengths are the Ranges: kept, not NaN.
    assert math.isfinite(mine.length_km) and mine.length_km > 0
    if cost == "hops":
        assert mine.cost == len(mine.nodes) - 1
    if cost in ("range", "column:Range"):
        assert mine.cost == mine.length_km


def test_names_that_need_quotes_come_back_from_the_files(tmp_path):
    path = tmp_path / "sites.csv"
    path.write_text(
        'name,lat_deg,lon_deg,alt_km,role\n"GW, ""Quoted""",40,-3,0,gateway\n'
        '"""UT first quote",40.5,-3.5,0,user\n"UT_two\nlines",41,-3,0,user\n'
    )
    model = satroute.Constellation.walker([satroute.Shell(550, 53, 24, 20, 1)], EPOCH)
    sites = satroute.sites(path)
    for minutes in range(0, 60, 5):
        t = EPOCH + datetime.timedelta(minutes=minutes)
        net, loaded = network_and_load(model, t, sites, None, tmp_path / str(minutes))
        assert net.links() == loaded.links()
    assert 'GW, "Quoted"' in sites.gateways()


def test_positions_are_columns_of_every_satellite_then_every_site():
    model = satroute.Constellation.walker([satroute.Shell(550, 53, 4, 5, 1)], EPOCH, earth="sphere")
    sites = satroute.sites(FIXTURES / "constellation" / "sites.csv")
    columns = model.positions(EPOCH, sites)
    assert list(columns) == [
        "node",
        "role",
        "lat_deg",
        "lon_deg",
        "alt_km",
        "x_km",
        "y_km",
        "z_km",
    ]
    assert all(len(c) == 20 + len(sites) for c in columns.values())
    assert columns["node"][:20] == model.names()
    assert columns["role"][:20] == ["satellite"] * 20
    assert columns["node"][20:] == sites.names()
    for k in range(20):
        r = math.hypot(columns["x_km"][k], columns["y_km"][k], columns["z_km"][k])
        assert r == pytest.approx(6371 + 550, abs=1e-9)
        assert columns["alt_km"][k] == pytest.approx(550, abs=1e-9)
        assert math.degrees(math.asin(columns["z_km"][k] / r)) == pytest.approx(
            columns["lat_deg"][k], abs=1e-9
        )
    assert len(model.positions(EPOCH)["node"]) == 20


def test_instants_are_utc_datetimes():
    model = satroute.Constellation.walker([satroute.Shell(550, 53, 4, 5, 1)], EPOCH)
    naive = model.positions(EPOCH)
    aware = model.positions(EPOCH.replace(tzinfo=datetime.timezone.utc))
    shifted = model.positions(
        (EPOCH + datetime.timedelta(hours=2)).replace(
            tzinfo=datetime.timezone(datetime.timedelta(hours=2))
        )
    )
    assert naive == aware == shifted
    with pytest.raises(TypeError, match="datetime"):
        model.positions(1.8e9)


def test_a_constellation_pickles_as_its_description():
    shells = [satroute.Shell(550, 53, 6, 5, 1), satroute.Shell(600, 70, 4, 4, name="B")]
    model = satroute.Constellation.walker(shells, EPOCH, j2=True, earth="sphere", frame="epoch")
    again = pickle.loads(pickle.dumps(model))
    t = EPOCH + datetime.timedelta(hours=5)
    assert again.names() == model.names()
    assert again.positions(t) == model.positions(t)
    assert again.shells[1] == satroute.Shell(600, 70, 4, 4, name="B")
    tle = satroute.Constellation.from_tle(FIXTURES / "orbit" / "three.tle")
    near_epochs = datetime.datetime(2000, 6, 28)
    assert pickle.loads(pickle.dumps(tle)).positions(near_epochs) == tle.positions(near_epochs)


def test_element_sets_make_bent_pipe_networks(tmp_path):
    tle = satroute.Constellation.from_tle(FIXTURES / "orbit" / "three.tle")
    omm = satroute.Constellation.from_omm(FIXTURES / "orbit" / "three_omm.csv")
    assert len(tle) == 3 and tle.names() == omm.names()
    sets = satroute.read_tle(FIXTURES / "orbit" / "three.tle")
    again = satroute.Constellation.from_element_sets(sets[::-1])
    assert again.names() == tle.names()[::-1]
    with pytest.raises(satroute.ConstellationError, match="earlier one"):
        satroute.Constellation.from_element_sets(sets + sets[:1])
    sites = satroute.sites(FIXTURES / "constellation" / "sites.csv")
    t = datetime.datetime(2000, 6, 28)  # near the sets' epochs
    net, loaded = network_and_load(tle, t, sites, satroute.LinkRules(min_elevation_deg=0), tmp_path)
    assert net.links() == loaded.links()
    assert not any(name in tle.names() for name in net.users() + net.gateways())


@pytest.mark.parametrize(
    "text,line,column,value",
    [
        ("name,lat_deg,lon_deg,alt_km\nA,1,2,0\n", 1, "role", None),
        (
            "name,lat_deg,lon_deg,alt_km,role\nA,1,2,0,user\nB,1,200000,0,user\n",
            3,
            "lon_deg",
            "200000",
        ),
        ("name,lat_deg,lon_deg,alt_km,role\nA,1,2,0,router\n", 2, "role", "router"),
        ("name,lat_deg,lon_deg,alt_km,role\nA,1,2,0,user\nA,1,2,0,user\n", 3, "name", "A"),
    ],
)
def test_a_bad_sites_file_names_the_line_column_and_value(tmp_path, text, line, column, value):
    path = tmp_path / "sites.csv"
    path.write_text(text)
    with pytest.raises(satroute.ConstellationError) as raised:
        satroute.sites(path)
    error = raised.value
    assert isinstance(error, ValueError)
    assert (error.file, error.line, error.column, error.value) == (str(path), line, column, value)
    assert str(error).startswith(f"{path}:{line}: column {column}: ")


def test_sites_from_a_data_frame():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame(
        {
            "name": ["GW_A", "UT_B"],
            "lat_deg": [40.0, -33.9],
            "lon_deg": [-3.7, 18.4],
            "alt_km": [0.6, 0.0],
            "role": ["gateway", "user"],
            "min_elevation_deg": [float("nan"), 40.0],
        }
    )
    sites = satroute.sites(frame)
    assert sites.names() == ["GW_A", "UT_B"] and sites.gateways() == ["GW_A"]
    frame.loc[1, "lat_deg"] = 123.0
    with pytest.raises(satroute.ConstellationError) as raised:
        satroute.sites(frame)
    assert (raised.value.file, raised.value.line, raised.value.column) == (
        "DataFrame",
        3,
        "lat_deg",
    )


def test_the_worked_example_runs_as_documented():
    done = subprocess.run(
        [sys.executable, str(ROOT / "examples" / "constellation.py")],
        check=True,
        capture_output=True,
        text=True,
    )
    lines = done.stdout.splitlines()
    assert lines[0] == "minute,user,gateway,hops,length_km"
    assert len(lines) == 1 + 4 * 5
    # The rows the documentation quotes.
    text = (ROOT / "doc" / "constellations.md").read_text()
    for quoted in (
        "0,UT_Wellington,GW_London,10,21917.3",
        "30,UT_Ushuaia,GW_Buenos_Aires,3,3201.7",
    ):
        assert quoted in lines and quoted in text


def test_refusals():
    model = satroute.Constellation.walker([satroute.Shell(550, 53, 4, 5, 1)], EPOCH)
    sites = satroute.sites(FIXTURES / "constellation" / "sites.csv")
    with pytest.raises(ValueError, match="unknown cost rule"):
        model.network_at(EPOCH, sites, cost="fastest")
    with pytest.raises(satroute.ConstellationError, match="column:Latency") as raised:
        model.network_at(EPOCH, sites, cost="column:Latency")
    assert raised.value.column == "Latency"
    with pytest.raises(satroute.ConstellationError, match="phasing factor") as raised:
        satroute.Constellation.walker([satroute.Shell(550, 53, 4, 5, 4)], EPOCH)
    assert raised.value.column == "phasing"
    with pytest.raises(ValueError, match="earth must be"):
        satroute.Constellation.walker([satroute.Shell(550, 53, 4, 5)], EPOCH, earth="flat")
    with pytest.raises(ValueError, match="min_elevation_deg"):
        satroute.LinkRules(min_elevation_deg=91)
    with pytest.raises(FileNotFoundError):
        satroute.sites("/nonexistent/sites.csv")
    clash = satroute.Constellation.walker([satroute.Shell(550, 53, 4, 5, name="UT")], EPOCH)
    named = satroute.sites(FIXTURES / "constellation" / "clash.csv")
    with pytest.raises(satroute.ConstellationError, match="name") as raised:
        clash.network_at(EPOCH, named)
    assert raised.value.value == "UT-00-01"
