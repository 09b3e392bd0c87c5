"""Networks from rows in memory: the same network as the files of those rows, whatever form the
rows come in; what is not rows raises, naming the role and the row."""

from __future__ import annotations

import csv
import math

import pytest


numpy = pytest.importorskip("numpy")
pandas = pytest.importorskip("pandas")


def file_rows(path) -> list[tuple[str, str, float]]:
    with open(path, encoding="utf-8", newline="") as f:
        return [(row["Source"], row["Dest"], float(row["Range"])) for row in csv.DictReader(f)]


def as_tuples(rows):
    return iter(rows)  # any iterable, read once


def as_frame(rows):
    return pandas.DataFrame(rows, columns=["Source", "Dest", "Range"])


def as_numpy_columns(rows):
    return {
        "Source": numpy.array([r[0] for r in rows], dtype=object),
        "Dest": numpy.array([r[1] for r in rows]),  # a numpy str array
        "Range": numpy.array([r[2] for r in rows]),
    }


def as_list_columns(rows):
    return {
        "Source": [r[0] for r in rows],
        "Dest": tuple(r[1] for r in rows),
        "Range": [r[2] for r in rows],
    }


FORMS = [as_tuples, as_frame, as_numpy_columns, as_list_columns]


def expect_same_network(built, loaded):
    assert built.names() == loaded.names()
    assert built.links() == loaded.links()
    assert built.gateways() == loaded.gateways()
    assert built.users() == loaded.users()
    for user in loaded.users()[:20]:
        for gateway in loaded.gateways()[:20]:
            try:
                want = loaded.route(user, gateway)
            except Exception as error:  # noqa: BLE001 - the same failure, then
                with pytest.raises(type(error)):
                    built.route(user, gateway)
                continue
            assert built.route(user, gateway) == want


@pytest.mark.parametrize("form", FORMS, ids=lambda f: f.__name__)
@pytest.mark.parametrize("network", ["example", "small"])
def test_rows_give_the_network_of_their_files(
    satroute_module, example_files, small_files, network, form
):
    files = example_files if network == "example" else small_files
    built = satroute_module.from_rows(*(form(file_rows(path)) for path in files))
    expect_same_network(built, satroute_module.load(*files))


def test_a_frame_of_more_columns_in_another_order(satroute_module, example_files):
    frames = [as_frame(file_rows(path)) for path in example_files]
    shuffled = [frame.assign(Note="x")[["Range", "Note", "Dest", "Source"]] for frame in frames]
    expect_same_network(satroute_module.from_rows(*shuffled), satroute_module.load(*example_files))


# Ranges of any numeric dtype, also strided views, read as the numbers they hold.
@pytest.mark.parametrize(
    "ranges",
    [
        numpy.array([4, 6, 8, 10], dtype=numpy.int32)[::2],
        numpy.array([4, 8], dtype=numpy.uint16),
        numpy.array([4.0, 8.0], dtype=numpy.float32),
        numpy.array([[4.0, 0.0], [8.0, 0.0]])[:, 0],
        pandas.Series([4, 8], dtype="int64"),
        [4, 8.0],
    ],
    ids=["int32_strided", "uint16", "float32", "column_of_2d", "series", "python_numbers"],
)
def test_ranges_of_any_numeric_kind(satroute_module, ranges):
    net = satroute_module.from_rows(
        [], {"Source": ["S3", "S3"], "Dest": ["S6", "GW"], "Range": ranges}, []
    )
    assert net.links("S3") == [("S6", 4 * 2.718), ("GW", 8 * 1999.9)]


def test_every_row_counts_and_gateway_rows_read_backwards(satroute_module):
    net = satroute_module.from_rows(
        [("GW_A", "S3", 2.0)], [("S3", "S6", 1.0), ("S3", "S6", 0.5)], [("U1", "S3", 4.0)]
    )
    assert net.names() == ["S3", "GW_A", "S6", "U1"]
    assert net.links("S3") == [("GW_A", 2 * 1999.9), ("S6", 2.718), ("S6", 0.5 * 2.718)]
    assert (net.gateways(), net.users()) == (["GW_A"], ["U1"])
    assert math.isnan(satroute_module.from_rows([], [("A", "B", math.nan)], []).links("A")[0][1])
    empty = satroute_module.from_rows([], {"Source": [], "Dest": [], "Range": []}, as_frame([]))
    assert len(empty) == 0 and empty.links() == {"source": [], "target": [], "cost": []}


FAILURES = [
    # gateways, satellites, users, exception, message
    ("GW,S3,1", [], [], TypeError, "gateway rows must be an iterable"),
    (5, [], [], TypeError, "gateway rows must be an iterable of (source, target, range) tuples"),
    (
        [],
        [("S3", "S6")],
        [],
        TypeError,
        "satellite rows, row 0: a row must be a (source, target, "
        "range) tuple, not one of 2 items",
    ),
    ([], [], [("U", "S", 1), "USR"], TypeError, "user rows, row 1: a row must be a"),
    (
        [],
        [("S3", 6, 1.0)],
        [],
        TypeError,
        "satellite rows, row 0: the target must be a str, " "not int",
    ),
    (
        [],
        [("S3", "S6", "1.0")],
        [],
        TypeError,
        "satellite rows, row 0: Range must be a number, " "not str",
    ),
    (
        [],
        [],
        {"Source": ["U", None], "Dest": ["S", "S"], "Range": [1, 2]},
        TypeError,
        "user rows, row 1: Source must be a str, not NoneType",
    ),
    (
        [],
        [],
        {"Source": ["U"], "Dest": ["S"], "Range": [None]},
        TypeError,
        "user rows, row 0: Range must be a number, not NoneType",
    ),
    ([], [], {"Source": ["U"], "Range": [1]}, ValueError, "user rows have no column Dest"),
    (
        [],
        [],
        {"Source": ["U", "V"], "Dest": ["S"], "Range": [1, 2]},
        ValueError,
        "user rows: the columns Source, Dest and Range have 2, 1 and 2 rows",
    ),
    (
        [],
        [],
        {"Source": "U", "Dest": ["S"], "Range": [1]},
        TypeError,
        "user rows: the column Source must be a sequence, not a single str",
    ),
    ([], [("S\ud800", "S6", 1.0)], [], UnicodeEncodeError, "surrogate"),
]


@pytest.mark.parametrize("gateways,satellites,users,error,message", FAILURES)
def test_what_is_not_rows_raises(satroute_module, gateways, satellites, users, error, message):
    with pytest.raises(error) as caught:
        satroute_module.from_rows(gateways, satellites, users)
    assert message in str(caught.value)


def test_links_as_columns_are_each_nodes_links(satroute_module, example_net):
    table = example_net.links()
    assert len(table["source"]) == len(table["target"]) == len(table["cost"])
    assert len(table["cost"]) == example_net.link_count
    by_source: dict[str, list] = {}
    for source, target, cost in zip(table["source"], table["target"], table["cost"]):
        by_source.setdefault(source, []).append((target, cost))
    for name in example_net.names():
        assert by_source.get(name, []) == example_net.links(name), name
    # Sources in node order.
    assert list(dict.fromkeys(table["source"])) == [
        n for n in example_net.names() if n in by_source
    ]
    frame = pandas.DataFrame(example_net.links())
    assert list(frame.columns) == ["source", "target", "cost"]


def test_to_networkx_routes_cost_what_satroute_routes_cost(satroute_module, example_net):
    networkx = pytest.importorskip("networkx")
    graph = example_net.to_networkx()
    assert isinstance(graph, networkx.MultiDiGraph)
    assert list(graph.nodes) == example_net.names()
    assert graph.number_of_edges() == example_net.link_count
    for user in example_net.users():
        for gateway in example_net.gateways():
            try:
                route = example_net.route(user, gateway)
            except satroute_module.NoRoute:
                assert not networkx.has_path(graph, user, gateway)
                continue
            path = networkx.dijkstra_path(graph, user, gateway, weight="cost")
            cost = sum(min(e["cost"] for e in graph[a][b].values()) for a, b in zip(path, path[1:]))
            assert cost == pytest.approx(route.cost, rel=1e-12)


def test_object_arrays_are_read_in_place_with_their_strides(satroute_module):
    names = numpy.array(["U1", "skipped", "U2", "skipped"], dtype=object)[::2]
    dests = numpy.array([["S3", "x"], ["S6", "x"]], dtype=object)[:, 0]
    net = satroute_module.from_rows(
        [], [], {"Source": names, "Dest": dests, "Range": numpy.array([1.0, 2.0])}
    )
    assert net.names() == ["U1", "S3", "U2", "S6"]
    assert (net.links("U1"), net.links("U2")) == ([("S3", 2.718)], [("S6", 2 * 2.718)])
    with pytest.raises(TypeError, match="user rows, row 1: Source must be a str, not NoneType"):
        satroute_module.from_rows(
            [],
            [],
            {
                "Source": numpy.array(["U1", None], dtype=object),
                "Dest": ["S3", "S3"],
                "Range": [1, 2],
            },
        )
