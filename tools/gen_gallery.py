#!/usr/bin/env python3
"""Writes the gallery doc/pictures.md and its pictures doc/pictures/*.png: the shipped example
network's routes (route_map), a small generated network's service areas (service_map) and
sweep (sweep_plots), and a screenshot of satroute-view's page of the example constellation.

    cmake --install build/default --prefix /tmp/sr
    PYTHONPATH=/tmp/sr/lib/python3/dist-packages /usr/bin/python3 tools/gen_gallery.py

Needs the built module, matplotlib (Debian's python3-matplotlib) and, for the page's
screenshot, Debian's chromium. The networks are made by tools/gen_network.py, so the pictures
are the same on every run.
"""

from __future__ import annotations

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
DOC = ROOT / "doc"
PICTURES = DOC / "pictures"
GENERATOR = ROOT / "tools" / "gen_network.py"
LINK_FILES = ("gateways.csv", "satellites.csv", "users.csv")
EXAMPLE_STARTS = ["UT_Wellington", "UT_Stockholm", "UT_Ushuaia"]


def generate(out: pathlib.Path, *args: str) -> list[pathlib.Path]:
    subprocess.run(
        [sys.executable, str(GENERATOR), *args, "--out", str(out)], check=True, capture_output=True
    )
    return sorted(out.glob("step-*"))


def screenshot(page: pathlib.Path, png: pathlib.Path) -> None:
    browser = shutil.which("chromium")
    if browser is None:
        raise SystemExit("the page's screenshot needs a browser: install Debian's chromium")
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run(
            [
                browser,
                "--headless",
                "--no-sandbox",
                "--disable-gpu",
                "--hide-scrollbars",
                f"--user-data-dir={profile}",
                f"--screenshot={png}",
                "--window-size=1040,1000",
                page.as_uri() + "#step=6",
            ],
            check=True,
            capture_output=True,
        )


def small_png(source: pathlib.Path, target: pathlib.Path) -> None:
    """The picture with a palette of 96 colours: a third of the bytes, for the repository."""
    from PIL import Image  # Debian's python3-pil, which matplotlib needs

    with Image.open(source) as picture:
        reduced = picture.convert("RGB").quantize(colors=96, method=Image.Quantize.MEDIANCUT)
        reduced.save(target, optimize=True)


def main() -> int:
    import matplotlib

    matplotlib.use("Agg")
    import satroute
    import satroute.plot as plot

    PICTURES.mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        os.chdir(scratch)  # the page shows the step folders as given: short, relative names
        example = generate(pathlib.Path("example"), "--preset", "example", "--steps", "12",
                           "--step-seconds", "60")  # fmt: skip
        small = generate(
            pathlib.Path("small"), "--preset", "small", "--users", "2000", "--steps", "12",
            "--step-seconds", "60",
        )  # fmt: skip

        # The example network (examples/ is the example series' first step).
        net = satroute.load(*(ROOT / "examples" / name for name in LINK_FILES))
        positions = plot.read_positions(example[0] / "positions.csv")
        routes = [net.route("UT_Wellington", "GW_Madrid"), net.route("UT_Stockholm", "GW_Sydney")]
        plot.route_map(routes, positions, path=scratch / "route_map")

        net = satroute.load(*(small[0] / name for name in LINK_FILES))
        positions = plot.read_positions(small[0] / "positions.csv")
        plot.service_map(net.routes_to(net.gateways()), positions, path=scratch / "service_map")

        swept = satroute.sweep(small, satroute.BestGateway())
        starts = net.users()[:5]
        plot.sweep_plots(swept, starts=starts, step_seconds=60, path=scratch / "sweep_plots")

        page = (scratch / "view.html").resolve()
        satroute.view(example, EXAMPLE_STARTS, out=page)
        screenshot(page, scratch / "view.png")

        for name in ("route_map", "service_map", "sweep_plots", "view"):
            small_png(scratch / f"{name}.png", PICTURES / f"{name}.png")
    (DOC / "pictures.md").write_text(GALLERY.format(starts=", ".join(starts)), encoding="utf-8")
    for png in sorted(PICTURES.glob("*.png")):
        print(f"{png.relative_to(ROOT)}: {png.stat().st_size // 1024} KB")
    return 0


GALLERY = """\
# Pictures

Made by `tools/gen_gallery.py` (run it again after changing the pictures); the networks come
from `tools/gen_network.py`, so they are the same on every run. Every map is the plain
longitude/latitude projection of the whole world, over the coastline in
`python/satroute/coastlines.json` (the crude GSHHS shoreline of Debian's `python-cartopy-data`,
simplified by `tools/gen_coastlines.py`). `doc/python.md` ("Pictures") says more.

## A route: `satroute.plot.route_map`

The shipped example network (`examples/`), with the positions of the example constellation's
first step (`tools/gen_network.py --preset example --steps 1`): UT_Wellington's route to
GW_Madrid (red) and UT_Stockholm's to GW_Sydney (blue), hop by hop along great circles, each
satellite at its sub-satellite point, the start as a circle, the gateway as a black square.
The red route leaves the map by its right edge east of New Zealand and comes back by the left.

```python
net = satroute.load("examples/gateways.csv", "examples/satellites.csv", "examples/users.csv")
positions = satroute.plot.read_positions("series/step-00000/positions.csv")
routes = [net.route("UT_Wellington", "GW_Madrid"), net.route("UT_Stockholm", "GW_Sydney")]
satroute.plot.route_map(routes, positions, path="route_map")    # route_map.png, route_map.svg
```

![UT_Wellington to GW_Madrid and UT_Stockholm to GW_Sydney](pictures/route_map.png)

## Service areas: `satroute.plot.service_map`

The `small` preset with 2,000 users (`--preset small --users 2000`), first step: each user in
the colour of the gateway that serves it (`routes_to` of every gateway), each gateway a square
of its colour.

```python
tree = net.routes_to(net.gateways())
satroute.plot.service_map(tree, positions, path="service_map")
```

![Users coloured by their best gateway](pictures/service_map.png)

## A sweep: `satroute.plot.sweep_plots`

The same network over 12 steps of 60 s (`--steps 12 --step-seconds 60`), best gateway at each
step: the cost of the first five users' routes ({starts}), the users whose gateway or path
changed at each step, and the share of users each gateway serves.

```python
swept = satroute.sweep(steps, satroute.BestGateway())
satroute.plot.sweep_plots(swept, starts=net.users()[:5], step_seconds=60, path="sweep_plots")
```

![Cost, changes and gateway shares over 12 steps](pictures/sweep_plots.png)

## Playing a series back: `satroute-view`

The example constellation over 12 steps of 60 s, the routes of UT_Wellington, UT_Stockholm and
UT_Ushuaia to their best gateways, at step 6 (`#step=6` after the page's name opens it there):
satellites grey, gateways black, the chosen users filled in their route's colour; under the
map the slider and the play button, each route's names and the chart of their cost over the
steps. The page is one file with everything inside; it fetches nothing.

```sh
satroute-view --start UT_Wellington --start UT_Stockholm --start UT_Ushuaia \\
    --out example.html series/step-*
```

![satroute-view's page at step 6](pictures/view.png)
"""


if __name__ == "__main__":
    sys.exit(main())
