"""The page that plays a series back (satroute.view, the command satroute-view): what it
embeds against each step's own routes, that it fetches nothing and survives hostile names, the
command's statuses and messages, and, in a real browser (Debian's chromium, headless), that it
loads without an error, that its slider moves the routes and that a screenshot shows each route
where the positions put it."""

from __future__ import annotations

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

from browser import Browser, BrowserMissing, find_chromium
from conftest import ROOT, link_files

SERIES = ROOT / "tests" / "fixtures" / "series"
STEPS = sorted(SERIES.glob("step-*"))
MAP = ROOT / "tests" / "fixtures" / "map"
STARTS = ["UT_Wellington", "UT_Stockholm"]
COLOURS = ["#d62728", "#1f77b4"]  # the page's first two route colours


def embedded(html: str) -> dict:
    found = re.search(
        r'<script type="application/json" id="satroute-data">(.*?)</script>', html, re.S
    )
    assert found, "no data in the page"
    return json.loads(found.group(1))


def test_the_page_embeds_each_steps_positions_and_routes(satroute_module):
    data = embedded(satroute_module.view(STEPS, STARTS))
    assert data["starts"] == STARTS and data["value"] == "delay_ms"
    assert len(data["steps"]) == len(STEPS)
    names = data["names"]
    for folder, step in zip(STEPS, data["steps"]):
        net = satroute_module.load(*link_files(folder))
        tree = net.routes_to(net.gateways())
        for start, shown in zip(STARTS, step["routes"]):
            route = tree.route(start)
            assert shown["start"] == start and shown["goal"] == route.nodes[-1]
            assert [names[i] for i in shown["nodes"]] == route.nodes
            assert shown["value"] == route.delay_ms and shown["hops"] == len(route.nodes) - 1
        # Every node's place: once for those that stay where they are, else in each step.
        moving = {index: k for k, index in enumerate(data["moving"])}
        with open(folder / "positions.csv", encoding="utf-8") as f:
            next(f)
            for line in f:
                node, lat, lon, _ = line.rstrip("\n").split(",")
                i = names.index(node)
                if i in moving:
                    shown = step["lat"][moving[i]], step["lon"][moving[i]]
                else:
                    shown = data["lat"][i], data["lon"][i]
                assert shown == (float(lat), float(lon)), node
        roles = dict(zip(names, data["roles"]))
        assert {roles[g] for g in net.gateways()} == {"g"}
        assert {roles[u] for u in net.users()} == {"u"}
    roles = dict(zip(names, data["roles"]))
    assert {roles[names[i]] for i in data["moving"]} == {"s"}  # the ground stays
    # The routes move from step to step, so the slider has something to show.
    first = [r["nodes"] for r in data["steps"][0]["routes"]]
    assert all(first != [r["nodes"] for r in s["routes"]] for s in data["steps"][1:])


def test_without_starts_the_first_users_are_shown(satroute_module):
    data = embedded(satroute_module.view(STEPS))
    net = satroute_module.load(*link_files(STEPS[0]))
    assert data["starts"] == net.users()[:10]


def test_the_page_needs_nothing_from_outside(satroute_module):
    html = satroute_module.view(STEPS, STARTS)
    assert not re.search(r"<(script|link|img|iframe)[^>]*\b(src|href)=", html, re.I)
    assert "http://" not in html and "https://" not in html
    assert len(embedded(html)["coast"]) > 100  # the coastline is inside


def test_names_that_look_like_markup_stay_text(satroute_module, tmp_path):
    """A node named like a closing tag would end the data's script element early if written
    as it is."""
    step = tmp_path / "step"
    shutil.copytree(MAP, step)
    hostile = "UT_</script><img src=x onerror=alert(1)>&amp;"
    for name in ("users.csv", "positions.csv"):
        path = step / name
        path.write_text(path.read_text().replace("UT_West", f'"{hostile}"'))
    html = satroute_module.view([step], [hostile])
    assert html.count("</script>") == 2  # the data's and the script's own
    data = embedded(html)
    assert data["starts"] == [hostile]
    assert data["names"][data["steps"][0]["routes"][0]["nodes"][0]] == hostile


@pytest.mark.parametrize(
    "break_step, error, message",
    [
        (lambda s: (s / "positions.csv").unlink(), FileNotFoundError, r"positions\.csv"),
        (lambda s: (s / "satellites.csv").unlink(), FileNotFoundError, r"satellites\.csv"),
        (
            lambda s: (s / "positions.csv").write_text(
                (s / "positions.csv").read_text().replace("SAT-3,28.0,168.0,550.000\n", "")
            ),
            ValueError,
            r"step 0 \('.*step'\): the route of 'UT_West' passes 'SAT-3', which its "
            r"positions.csv does not place",
        ),
        (
            lambda s: (s / "positions.csv").write_text("node,lat_deg,lon_deg\nSAT-1,north,2\n"),
            ValueError,
            r"positions.csv, line 2: lat_deg 'north' is not a number",
        ),
    ],
)
def test_a_step_that_does_not_fit_is_refused(satroute_module, tmp_path, break_step, error, message):
    step = tmp_path / "step"
    shutil.copytree(MAP, step)
    break_step(step)
    with pytest.raises(error, match=message):
        satroute_module.view([step], ["UT_West"], out=tmp_path / "page.html")
    assert not (tmp_path / "page.html").exists()


def test_no_step_is_refused(satroute_module):
    with pytest.raises(ValueError, match="no step folder given"):
        satroute_module.view([])
    with pytest.raises(ValueError, match="the name of step folder 0 .* is empty"):
        satroute_module.view([""])
    with pytest.raises(TypeError, match="not one folder"):
        satroute_module.view(str(MAP))


@pytest.fixture(scope="module")
def command() -> list[str]:
    prefix = os.environ.get("SATROUTE_PREFIX")
    if prefix:
        path = pathlib.Path(prefix) / "bin" / "satroute-view"
        assert path.is_file(), f"cmake --install put no satroute-view in {path.parent}"
        return [str(path)]
    return [sys.executable, "-m", "satroute._view"]


def test_the_command_writes_the_page(command, tmp_path):
    out = tmp_path / "page.html"
    args = ["--start", STARTS[0], "--start", STARTS[1], "--out", str(out), *map(str, STEPS)]
    done = subprocess.run([*command, *args], capture_output=True, text=True)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")
    assert embedded(out.read_text(encoding="utf-8"))["starts"] == STARTS


@pytest.mark.parametrize(
    "args, status, message",
    [
        ([str(MAP)], 2, "the following arguments are required: --out"),
        (["--out", "OUT"], 2, "the following arguments are required: STEP_DIR"),
        (
            ["--out", "OUT", "MISSING"],
            1,
            "satroute-view: [Errno 2] No such file or directory: 'MISSING/positions.csv'",
        ),
        (["--out", "NODIR/page.html", str(MAP)], 1, "satroute-view: [Errno 2] No such file"),
    ],
)
def test_the_command_says_what_is_wrong(command, tmp_path, args, status, message):
    args = [a.replace("OUT", str(tmp_path / "page.html")) for a in args]
    done = subprocess.run([*command, *args], capture_output=True, text=True, cwd=tmp_path)
    assert done.returncode == status, done.stderr
    assert done.stdout == ""
    assert message in done.stderr
    if status == 1:
        assert len(done.stderr.splitlines()) == 1, done.stderr  # one line, no traceback


# In a real browser.


@pytest.fixture(scope="module")
def browser():
    if find_chromium() is None:
        reason = "no browser: install Debian's chromium to run the page in a browser"
        if os.environ.get("SATROUTE_REQUIRE_BROWSER"):
            pytest.fail(f"SATROUTE_REQUIRE_BROWSER is set but there is {reason}")
        pytest.skip(reason)
    try:
        with Browser() as opened:
            yield opened
    except BrowserMissing as missing:
        pytest.skip(str(missing))


def _map_point(browser, lat: float, lon: float) -> tuple[int, int]:
    """Where the page's map shows (lat, lon): the whole world in longitude/latitude over the
    canvas's content box, read from the page's layout."""
    box = browser.evaluate(
        "(() => { const m = document.getElementById('map'); const r = m.getBoundingClientRect();"
        " return [r.left + m.clientLeft, r.top + m.clientTop, m.clientWidth, m.clientHeight];"
        " })()"
    )
    left, top, width, height = box
    return round(left + (lon + 180) / 360 * width), round(top + (90 - lat) / 180 * height)


def _near(picture, x, y, colour, radius=2, tolerance=40) -> bool:
    want = tuple(int(colour[i : i + 2], 16) for i in (1, 3, 5))
    for dy in range(-radius, radius + 1):
        for dx in range(-radius, radius + 1):
            got = picture.pixel(x + dx, y + dy)
            if max(abs(g - w) for g, w in zip(got, want)) <= tolerance:
                return True
    return False


def _positions(folder) -> dict:
    places = {}
    with open(folder / "positions.csv", encoding="utf-8") as f:
        next(f)
        for line in f:
            node, lat, lon, _ = line.rstrip("\n").split(",")
            places[node] = (float(lat), float(lon))
    return places


def test_in_a_browser_the_slider_moves_the_routes(satroute_module, browser, tmp_path):
    page = tmp_path / "series.html"
    satroute_module.view(STEPS, STARTS, out=page)
    browser.open(page.as_uri())
    assert browser.errors() == []
    assert browser.requests() == [page.as_uri()]
    assert browser.evaluate("document.getElementById('step').max") == str(len(STEPS) - 1)
    for k in (2, 0, 1):
        browser.evaluate(
            f"(() => {{ const s = document.getElementById('step'); s.value = '{k}';"
            " s.dispatchEvent(new Event('input', {bubbles: true})); })()"
        )
        assert browser.evaluate("document.body.dataset.step") == str(k)
        net = satroute_module.load(*link_files(STEPS[k]))
        tree = net.routes_to(net.gateways())
        shown = browser.evaluate(
            "Array.from(document.querySelectorAll('#routes .names')).map(e => e.textContent)"
        )
        assert shown == [" \u2192 ".join(tree.route(s).nodes) for s in STARTS]
        picture = browser.screenshot()
        places = _positions(STEPS[k])
        routes = [tree.route(s).nodes for s in STARTS]
        for start, nodes in zip(STARTS, routes):
            for node in nodes[1:-1]:  # the route's satellites
                x, y = _map_point(browser, *places[node])
                # A satellite on both routes shows the colour of the one drawn last.
                colour = COLOURS[max(i for i, r in enumerate(routes) if node in r)]
                assert _near(picture, x, y, colour), (k, start, node, picture.pixel(x, y))
    assert browser.errors() == []


def test_in_a_browser_play_pauses_and_the_address_picks_the_step(
    satroute_module, browser, tmp_path
):
    page = tmp_path / "play.html"
    satroute_module.view(STEPS, STARTS, out=page)
    browser.open(page.as_uri())
    click = "document.getElementById('play').click()"
    browser.evaluate(click)
    assert browser.evaluate(
        "[satrouteView.playing(), document.getElementById('play').textContent]"
    ) == [
        True,
        "Pause",
    ]
    browser.evaluate(click)
    assert browser.evaluate("satrouteView.playing()") is False
    # #step=K after the page's name opens it at step K (a new load: the hash alone would not
    # load the page again).
    browser.open("about:blank")
    browser.open(page.as_uri() + "#step=2")
    assert browser.evaluate(
        "[document.body.dataset.step, document.getElementById('step').value]"
    ) == [
        "2",
        "2",
    ]
    assert browser.errors() == []


def test_in_a_browser_a_route_across_the_antimeridian_is_where_the_positions_say(
    satroute_module, browser, tmp_path
):
    page = tmp_path / "map.html"
    satroute_module.view([MAP], ["UT_West", "UT_South"], out=page)
    browser.open(page.as_uri() + "#step=0")
    assert browser.errors() == []
    picture = browser.screenshot()
    places = _positions(MAP)
    # Along each hop, at a third and two thirds of the way (between the markers): the normalised
    # weighted sum of the ends' unit vectors lies on their great circle.
    import math

    def vector(lat, lon):
        la, lo = math.radians(lat), math.radians(lon)
        return (math.cos(la) * math.cos(lo), math.cos(la) * math.sin(lo), math.sin(la))

    routes = {"UT_West": ["UT_West", "SAT-1", "SAT-3", "SAT-6", "GW_East"],
              "UT_South": ["UT_South", "SAT-9", "GW_South"]}  # fmt: skip
    for (start, nodes), colour in zip(routes.items(), COLOURS):
        for a, b in zip(nodes, nodes[1:]):
            for t in (1 / 3, 2 / 3):
                va, vb = vector(*places[a]), vector(*places[b])
                x, y, z = ((1 - t) * p + t * q for p, q in zip(va, vb))
                lat = math.degrees(math.atan2(z, math.hypot(x, y)))
                lon = math.degrees(math.atan2(y, x))
                if abs(abs(lon) - 180) < 3:
                    continue
                px, py = _map_point(browser, lat, lon)
                assert _near(picture, px, py, colour), (start, a, b, t, picture.pixel(px, py))
    # No line across the map where the hop from 172 W to 168 E would go the long way round.
    for lon in (-90, 0, 90):
        px, py = _map_point(browser, 24.0, lon)
        assert not _near(picture, px, py, COLOURS[0], radius=4)
    # The gateways' black squares where the positions put them.
    for gateway in ("GW_East", "GW_South"):
        px, py = _map_point(browser, *places[gateway])
        assert _near(picture, px, py, "#000000", radius=1, tolerance=30), gateway


def test_in_a_browser_a_name_like_markup_shows_as_text(satroute_module, browser, tmp_path):
    step = tmp_path / "step"
    shutil.copytree(MAP, step)
    hostile = "UT_</script><img src=x onerror=alert(1)>"
    for name in ("users.csv", "positions.csv"):
        path = step / name
        path.write_text(path.read_text().replace("UT_West", f'"{hostile}"'))
    page = tmp_path / "hostile.html"
    satroute_module.view([step], [hostile], out=page)
    browser.open(page.as_uri())
    assert browser.errors() == []
    assert browser.evaluate("document.querySelectorAll('img').length") == 0
    shown = browser.evaluate("document.querySelector('#routes .names').textContent")
    assert shown.split(" \u2192 ")[0] == hostile
