"""satroute.plot's pictures checked by what they show, not by their bytes: on the hand-made
network of tests/fixtures/map, whose places are known, the pixels along each hop carry the
route's colour, the markers sit where the positions put them, a hop across the antimeridian
leaves by the map's edges, and the SVG holds one path per route. The example network and the
fixture series give the three pictures as users make them."""

from __future__ import annotations

import math
import subprocess
import sys
import xml.etree.ElementTree as ET

import pytest

from conftest import ROOT, link_files

MAP = ROOT / "tests" / "fixtures" / "map"
SERIES = ROOT / "tests" / "fixtures" / "series"
STEPS = sorted(SERIES.glob("step-*"))


def _need_matplotlib():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        pytest.skip("satroute.plot needs matplotlib: install Debian's python3-matplotlib")


@pytest.fixture(scope="module")
def plot(satroute_module):
    _need_matplotlib()
    import satroute.plot

    return satroute.plot


@pytest.fixture(scope="module")
def positions(plot):
    return plot.read_positions(MAP / "positions.csv")


@pytest.fixture(scope="module")
def map_net(satroute_module):
    return satroute_module.load(*link_files(MAP))


def hex_rgb(colour: str) -> tuple[int, int, int]:
    return tuple(int(colour[i : i + 2], 16) for i in (1, 3, 5))


class Raster:
    """A saved PNG with the figure's mapping from longitude/latitude to its pixels."""

    def __init__(self, figure, png_path):
        import matplotlib.image

        self.pixels = (matplotlib.image.imread(str(png_path))[:, :, :3] * 255).round()
        self.height = self.pixels.shape[0]
        self.ax = figure.axes[0]

    def at(self, lat: float, lon: float) -> tuple[int, int]:
        x, y = self.ax.transData.transform((lon, lat))
        return int(round(x)), int(round(self.height - y))

    def near(self, lat, lon, colour, radius=3, tolerance=40) -> bool:
        """Whether a pixel within `radius` of the place has about this colour."""
        want = hex_rgb(colour)
        x, y = self.at(lat, lon)
        for dy in range(-radius, radius + 1):
            for dx in range(-radius, radius + 1):
                got = self.pixels[y + dy, x + dx]
                if max(abs(int(got[i]) - want[i]) for i in range(3)) <= tolerance:
                    return True
        return False


def on_arc(a, b, t: float) -> tuple[float, float]:
    """A point of the shorter great circle from a to b (lat, lon in degrees): the normalised
    weighted sum of their unit vectors, which lies on that arc for any weight in (0, 1)."""

    def vector(lat, lon):
        la, lo = math.radians(lat), math.radians(lon)
        return (math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la))

    va, vb = vector(*a), vector(*b)
    x, y, z = ((1 - t) * p + t * q for p, q in zip(va, vb))
    return math.degrees(math.atan2(z, math.hypot(x, y))), math.degrees(math.atan2(y, x))


def place(positions, node):
    i = positions["node"].index(node)
    return positions["lat_deg"][i], positions["lon_deg"][i]


def test_the_route_is_drawn_along_its_hops_in_its_colour(plot, positions, map_net, tmp_path):
    route = map_net.route("UT_West", "GW_East")
    assert route.nodes == ["UT_West", "SAT-1", "SAT-3", "SAT-6", "GW_East"]
    figure = plot.route_map(route, positions, path=tmp_path / "route")
    raster = Raster(figure, tmp_path / "route.png")
    colour = plot.ROUTE_COLOURS[0]
    for a, b in zip(route.nodes, route.nodes[1:]):
        for t in (0.3, 0.5, 0.7):
            lat, lon = on_arc(place(positions, a), place(positions, b), t)
            if abs(abs(lon) - 180) < 3:
                continue  # at the map's edge
            assert raster.near(lat, lon, colour), (a, b, t, lat, lon)
    # The hop from 172 W to 168 E crosses the antimeridian: no line across the whole map.
    for lon in (-90, 0, 90):
        assert not raster.near(24.0, lon, colour, radius=4), lon
    # The start in the route's colour, the gateway a black square, where the positions say.
    assert raster.near(*place(positions, "UT_West"), colour, radius=1)
    assert raster.near(*place(positions, "GW_East"), "#000000", radius=1, tolerance=30)
    assert not raster.near(*place(positions, "GW_South"), "#000000", radius=2, tolerance=30)
    title = figure.axes[0].get_title()
    assert title.startswith("UT_West \u2192 GW_East: cost ")
    assert f"{route.cost:,.1f}" in title and "4 hops" in title


def test_the_svg_holds_one_path_per_route(plot, positions, map_net, tmp_path):
    routes = [map_net.route("UT_West", "GW_East"), map_net.route("UT_South", "GW_South")]
    plot.route_map(routes, positions, path=tmp_path / "two.svg")
    assert (tmp_path / "two.png").is_file()
    tree = ET.parse(tmp_path / "two.svg")
    ns = "{http://www.w3.org/2000/svg}"
    groups = {g.get("id"): g for g in tree.iter(f"{ns}g") if g.get("id")}
    route_groups = sorted(name for name in groups if name.startswith("route-") and
                          name.count("-") == 1)  # fmt: skip
    assert route_groups == ["route-0", "route-1"]
    paths = [list(groups[name].iter(f"{ns}path")) for name in route_groups]
    assert [len(p) for p in paths] == [1, 1]
    # The first route is two pieces (it leaves by one edge and comes back by the other), the
    # second one piece.
    moves = [p[0].get("d").count("M") for p in paths]
    assert moves == [2, 1]


def test_service_map_colours_each_user_as_its_gateway(plot, positions, map_net, tmp_path):
    tree = map_net.routes_to(map_net.gateways())
    figure = plot.service_map(tree, positions, path=tmp_path / "service")
    raster = Raster(figure, tmp_path / "service.png")
    colours = {}
    for user, gateway in (("UT_West", "GW_East"), ("UT_South", "GW_South")):
        assert tree.goal(user) == gateway
        x, y = raster.at(*place(positions, gateway))
        square = tuple(int(v) for v in raster.pixels[y, x])
        ux, uy = raster.at(*place(positions, user))
        dot = tuple(int(v) for v in raster.pixels[uy, ux])
        assert max(abs(p - q) for p, q in zip(square, dot)) <= 20, (user, square, dot)
        colours[user] = dot
    assert colours["UT_West"] != colours["UT_South"]
    assert "2 users: 2 served by 2 gateways" in figure.axes[0].get_title()


def test_route_title_names_length_and_delay_when_the_route_has_them(plot, positions):
    class Measured:
        nodes = ["UT_South", "SAT-9", "GW_South"]
        cost = 2400.0
        length_km = 1234.4
        delay_ms = 4.25

    figure = plot.route_map(Measured(), positions)
    assert figure.axes[0].get_title() == (
        "UT_South \u2192 GW_South: cost 2,400.0, 2 hops, 1,234 km, 4.2 ms"
    )


def test_positions_from_a_dataframe_draw_the_same_picture(plot, positions, map_net, tmp_path):
    pandas = pytest.importorskip("pandas", reason="pandas (python3-pandas) is not installed")
    route = map_net.route("UT_West", "GW_East")
    plot.route_map(route, positions, path=tmp_path / "columns")
    plot.route_map(route, pandas.DataFrame(positions), path=tmp_path / "frame")
    import matplotlib.image

    columns = matplotlib.image.imread(str(tmp_path / "columns.png"))
    frame = matplotlib.image.imread(str(tmp_path / "frame.png"))
    assert (columns == frame).all()


@pytest.mark.parametrize(
    "change, message",
    [
        (lambda p: p.pop("lat_deg"), "has no column 'lat_deg'"),
        (lambda p: p["lat_deg"].__setitem__(2, "north"), "row 2 ('SAT-6'): lat_deg 'north'"),
        (lambda p: p["lat_deg"].__setitem__(0, 91.0), "row 0 ('SAT-1'): (91.0, -172.0) is not"),
        (lambda p: [p[k].pop(1) for k in list(p)], "no position for 'SAT-3'"),
        (lambda p: p["lon_deg"].pop(), "of different lengths"),
    ],
)
def test_positions_that_do_not_fit_are_refused(plot, positions, map_net, change, message):
    broken = {name: list(column) for name, column in positions.items()}
    change(broken)
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        plot.route_map(map_net.route("UT_West", "GW_East"), broken)


def test_read_positions_names_the_line_at_fault(plot, tmp_path):
    bad = tmp_path / "positions.csv"
    bad.write_text("node,lat_deg,lon_deg,alt_km\nSAT-1,1,2,550\nSAT-3,1,east,550\n")
    with pytest.raises(ValueError, match=r"positions.csv, line 3: lon_deg 'east' is not a number"):
        plot.read_positions(bad)
    bad.write_text("name,lat,lon\nSAT-1,1,2\n")
    with pytest.raises(ValueError, match="no column node, lat_deg, lon_deg"):
        plot.read_positions(bad)
    with pytest.raises(FileNotFoundError):
        plot.read_positions(tmp_path / "missing.csv")


def test_the_example_network_and_series_give_the_three_pictures(
    plot, satroute_module, example_net, tmp_path
):
    positions = plot.read_positions(STEPS[0] / "positions.csv")
    route = example_net.route("UT_Wellington", "GW_Madrid")
    plot.route_map(route, positions, path=tmp_path / "route")
    plot.service_map(example_net.routes_to(example_net.gateways()), positions, path=tmp_path / "s")
    swept = satroute_module.sweep(STEPS, satroute_module.BestGateway())
    figure = plot.sweep_plots(swept, starts=["UT_Wellington", "UT_Stockholm"], path=tmp_path / "w")
    for name in ("route", "s", "w"):
        assert (tmp_path / f"{name}.png").stat().st_size > 10_000
        assert (tmp_path / f"{name}.svg").stat().st_size > 10_000

    rows = swept.rows()
    values, changes_panel, share_panel = figure.axes
    # The value panel: one line per start, the rows' delays step by step (the rows have them).
    lines = [line for line in values.get_lines() if (line.get_gid() or "").startswith("series-")]
    assert [line.get_label() for line in lines] == ["UT_Wellington", "UT_Stockholm"]
    for line in lines:
        want = [c for s, c in zip(rows["start"], rows["delay_ms"]) if s == line.get_label()]
        assert list(line.get_ydata()) == want
    # The changes panel: the bars add up to the change rows of each step.
    changes = swept.changes()
    heights = [0.0] * swept.steps
    for patch in changes_panel.patches:
        heights[round(patch.get_x() + patch.get_width() / 2)] += patch.get_height()
    assert heights == [float(changes["step"].count(k)) for k in range(swept.steps)]
    # The share panel: every step's shares add up to one.
    tops = [0.0] * swept.steps
    for layer in share_panel.collections:
        for path in layer.get_paths():
            for x, y in path.vertices:
                k = round(x)
                if 0 <= k < swept.steps and abs(x - k) < 1e-9:
                    tops[k] = max(tops[k], y)
    assert tops == pytest.approx([1.0] * swept.steps)


@pytest.mark.parametrize(
    "arguments, message",
    [
        ({"starts": ["UT_Nobody"]}, "the sweep has no start 'UT_Nobody'"),
        ({"pairs": [("UT_Wellington", "GW_Atlantis")]}, "no route from 'UT_Wellington' to"),
        ({"value": "route"}, "value 'route' is not a numeric column"),
        ({"starts": ["UT_Wellington"], "pairs": []}, "give starts or pairs, not both"),
    ],
)
def test_sweep_plots_refuse_what_the_sweep_does_not_have(plot, satroute_module, arguments, message):
    swept = satroute_module.sweep(STEPS, satroute_module.BestGateway())
    with pytest.raises(ValueError, match=message):
        plot.sweep_plots(swept, **arguments)


def test_pairs_are_plotted_by_their_goal(plot, satroute_module):
    pairs = [("UT_Wellington", "GW_Madrid"), ("UT_Wellington", "GW_London")]
    swept = satroute_module.sweep(STEPS, satroute_module.Pairs(pairs))
    figure = plot.sweep_plots(swept, pairs=list(reversed(pairs)), step_seconds=300)
    lines = [line for line in figure.axes[0].get_lines() if line.get_gid()]
    assert [line.get_label() for line in lines] == [
        "UT_Wellington \u2192 GW_London",
        "UT_Wellington \u2192 GW_Madrid",
    ]
    rows = swept.rows()
    london = [c for g, c in zip(rows["goal"], rows["delay_ms"]) if g == "GW_London"]
    assert list(lines[0].get_ydata()) == london
    assert list(lines[0].get_xdata()) == [0, 300, 600]


def test_without_matplotlib_a_picture_says_what_to_install(satroute_module):
    code = (
        "import sys; sys.modules['matplotlib'] = None\n"
        "import satroute, satroute.plot\n"
        "try:\n"
        "    satroute.plot.route_map(['A', 'B'], {'node': ['A', 'B'], 'lat_deg': [0, 1],"
        " 'lon_deg': [0, 1]})\n"
        "except ImportError as e:\n"
        "    print(e)\n"
    )
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "install Debian's python3-matplotlib" in done.stdout


def test_a_role_column_tells_gateways_from_users(plot, positions, map_net, tmp_path):
    """Served by GW_East alone, GW_South is no goal: only a role column says it is a gateway
    (a square) rather than a user without a route (a grey cross)."""
    tree = map_net.routes_to(["GW_East"])
    roles = {"SAT": "satellite", "GW_": "Gateway", "UT_": "user"}
    with_roles = dict(positions, role=[roles[n[:3]] for n in positions["node"]])
    for name, columns, square in (("plain", positions, False), ("roles", with_roles, True)):
        figure = plot.service_map(tree, columns, path=tmp_path / name)
        raster = Raster(figure, tmp_path / f"{name}.png")
        grey = plot.NO_ROUTE_COLOUR
        assert raster.near(*place(positions, "UT_South"), grey, radius=1), name
        assert raster.near(*place(positions, "GW_South"), "#000000", radius=6) == square, name
        assert raster.near(*place(positions, "GW_South"), grey, radius=1) != square, name
