"""Sweeps over a series of steps (tests/fixtures/series: the example constellation at three
instants 300 s apart): rows against each step's own queries, changes against the rows, and the
same results on a process pool and on a Dask cluster."""

from __future__ import annotations

import concurrent.futures
import math
import shutil

import pytest

from conftest import ROOT, link_files

SERIES = ROOT / "tests" / "fixtures" / "series"
STEPS = sorted(SERIES.glob("step-*"))
PAIRS = [
    ("UT_Wellington", "GW_Madrid"),
    ("UT_Stockholm", "GW_Sydney"),
    ("UT_Wellington", "GW_London"),
    ("UT_Nobody", "GW_Madrid"),
    ("UT_Wellington", "GW_Nowhere"),
]


def as_records(columns: dict) -> list[tuple]:
    names = list(columns)
    lengths = {len(columns[name]) for name in names}
    assert len(lengths) == 1, "columns of different lengths"
    return [tuple(columns[name][i] for name in names) for i in range(lengths.pop())]


def test_best_gateway_rows_are_each_steps_routes_to(satroute_module):
    swept = satroute_module.sweep(STEPS, satroute_module.BestGateway(), routes=True)
    rows = swept.rows()
    assert list(rows) == [
        "step",
        "start",
        "goal",
        "cost",
        "hops",
        "route",
        "length_km",
        "delay_ms",
    ]
    expected = []
    for step, folder in enumerate(STEPS):
        net = satroute_module.load(*link_files(folder))
        tree = net.routes_to(net.gateways())
        for user in net.users():
            route = tree.route(user)
            expected.append(
                (
                    step,
                    user,
                    tree.goal(user),
                    tree.cost(user),
                    tree.hops(user),
                    route.nodes,
                    route.length_km,
                    route.delay_ms,
                )
            )
            assert net.route(user, tree.goal(user)).cost == pytest.approx(
                tree.cost(user), rel=1e-12
            )
    assert as_records(rows) == expected
    assert swept.steps == len(STEPS) and len(swept) == len(expected)


def test_pairs_rows_are_each_steps_route(satroute_module):
    rows = satroute_module.sweep(STEPS, satroute_module.Pairs(PAIRS), routes=True).rows()
    expected = []
    for step, folder in enumerate(STEPS):
        net = satroute_module.load(*link_files(folder))
        for start, goal in PAIRS:
            try:
                route = net.route(start, goal)
            except satroute_module.RouteError:
                expected.append((step, start, None, math.inf, None, [], math.inf, math.inf))
            else:
                expected.append(
                    (
                        step,
                        start,
                        goal,
                        route.cost,
                        len(route.nodes) - 1,
                        route.nodes,
                        route.length_km,
                        route.delay_ms,
                    )
                )
    assert as_records(rows) == expected
    assert sum(goal is None for goal in rows["goal"]) == 2 * len(STEPS)


def test_changes_are_where_goal_or_route_differs(satroute_module):
    swept = satroute_module.sweep(STEPS, satroute_module.BestGateway(), routes=True)
    rows = as_records(swept.rows())
    before = {
        (step, start): (goal, cost, route, length, delay)
        for step, start, goal, cost, _, route, length, delay in rows
    }
    expected = []
    for step, start, goal, cost, _, route, length, delay in rows:
        if step == 0:
            continue
        old_goal, old_cost, old_route, old_length, old_delay = before[(step - 1, start)]
        if old_goal != goal or old_route != route:
            expected.append(
                (
                    step,
                    start,
                    old_goal,
                    goal,
                    old_cost,
                    cost,
                    True,
                    old_goal != goal,
                    old_route[:-1] != route[:-1],
                    old_length,
                    length,
                    old_delay,
                    delay,
                )
            )
    changes = swept.changes()
    assert list(changes) == [
        "step",
        "start",
        "old_goal",
        "new_goal",
        "old_cost",
        "new_cost",
        "route_changed",
        "goal_changed",
        "path_changed",
        "old_length_km",
        "new_length_km",
        "old_delay_ms",
        "new_delay_ms",
    ]
    assert expected and as_records(changes) == expected
    # Without the names, the same changes.
    plain = satroute_module.sweep(STEPS, satroute_module.BestGateway())
    first = plain.changes()
    first["start"].clear()  # each call gives columns of its own
    assert as_records(plain.changes()) == expected
    assert "route" not in plain.rows()


def test_changes_match_starts_by_name_when_steps_list_other_users(satroute_module, tmp_path):
    # The middle step lacks the first user, so its rows sit one place off both neighbours'.
    steps = [tmp_path / f"s{i}" for i in range(3)]
    for step, folder in zip(steps, STEPS):
        shutil.copytree(folder, step)
    users = (steps[1] / "users.csv").read_text(encoding="ascii").splitlines(keepends=True)
    gone = users[1].split(",")[0]
    (steps[1] / "users.csv").write_text(
        "".join(line for line in users if not line.startswith(gone + ",")), encoding="ascii"
    )
    swept = satroute_module.sweep(steps, satroute_module.BestGateway())
    by_step = [{}, {}, {}]
    for step, start, goal, cost, _, length, _ in as_records(swept.rows()):
        by_step[step][start] = (goal, cost, length)
    assert gone not in by_step[1] and gone in by_step[0] and gone in by_step[2]
    changes = as_records(swept.changes())
    assert (
        1,
        gone,
        by_step[0][gone][0],
        None,
        by_step[0][gone][1],
        math.inf,
        True,
        True,
        True,
        by_step[0][gone][2],
        math.inf,
        satroute_module.Route([], 0.0, by_step[0][gone][2]).delay_ms,
        math.inf,
    ) in changes
    assert (
        2,
        gone,
        None,
        by_step[2][gone][0],
        math.inf,
        by_step[2][gone][1],
        True,
        True,
        True,
        math.inf,
        by_step[2][gone][2],
        math.inf,
        satroute_module.Route([], 0.0, by_step[2][gone][2]).delay_ms,
    ) in changes
    for step, start, old_goal, new_goal, old_cost, new_cost, *rest in changes:
        old_length, new_length = rest[3], rest[4]
        none = (None, math.inf, math.inf)
        assert (old_goal, old_cost, old_length) == by_step[step - 1].get(start, none)
        assert (new_goal, new_cost, new_length) == by_step[step].get(start, none)


def test_avoid_applies_to_every_step(satroute_module):
    net = satroute_module.load(*link_files(STEPS[0]))
    every_satellite = [name for name in net.names() if name.startswith("SAT")]
    question = satroute_module.BestGateway(avoid=satroute_module.Avoid(nodes=every_satellite))
    rows = satroute_module.sweep(STEPS[:1], question).rows()
    assert rows["goal"] == [None] * len(net.users())
    assert rows["cost"] == [math.inf] * len(net.users())


@pytest.mark.parametrize(
    "avoid",
    [
        {"nodes": ["UT_Wellington"]},  # the start
        {"nodes": ["GW_Madrid"]},  # a goal
        "first link",
        "first relay",
    ],
    ids=["start", "goal", "link", "relay"],
)
def test_pairs_avoid_in_every_pairs_search(satroute_module, avoid):
    net = satroute_module.load(*link_files(STEPS[0]))
    first = net.route("UT_Wellington", "GW_Madrid").nodes
    if avoid == "first link":
        avoid = {"links": [(first[0], first[1])]}
    elif avoid == "first relay":
        avoid = {"nodes": [first[1]]}
    left_out = satroute_module.Avoid(**avoid)
    question = satroute_module.Pairs(PAIRS, avoid=left_out)
    assert question.avoid is left_out
    assert repr(question) == f"Pairs({PAIRS!r}, avoid={left_out!r})"
    rows = satroute_module.sweep(STEPS[:1], question, routes=True).rows()
    expected = []
    for start, goal in PAIRS:
        try:
            route = net.route(start, goal, avoid=left_out)
        except satroute_module.RouteError:
            expected.append((None, math.inf, []))
        else:
            expected.append((goal, route.cost, route.nodes))
    assert list(zip(rows["goal"], rows["cost"], rows["route"])) == expected
    plain = satroute_module.sweep(STEPS[:1], satroute_module.Pairs(PAIRS), routes=True).rows()
    assert plain["route"][0] != rows["route"][0]  # UT_Wellington to GW_Madrid leaves it out
    with pytest.raises(TypeError, match="avoid must be a satroute.Avoid"):
        satroute_module.Pairs(PAIRS, avoid=["GW_Madrid"])


def test_columns_go_into_pandas(satroute_module):
    pandas = pytest.importorskip("pandas")
    swept = satroute_module.sweep(STEPS, satroute_module.Pairs(PAIRS))
    frame = pandas.DataFrame(swept.rows())
    assert list(frame.columns) == ["step", "start", "goal", "cost", "hops", "length_km", "delay_ms"]
    assert len(frame) == len(STEPS) * len(PAIRS)
    assert len(pandas.DataFrame(swept.changes())) == len(swept.changes()["step"])


def results(satroute_module, executor) -> list:
    out = []
    for question in (satroute_module.BestGateway(), satroute_module.Pairs(PAIRS)):
        for routes in (False, True):
            swept = satroute_module.sweep(STEPS, question, executor=executor, routes=routes)
            out.append((swept.rows(), swept.changes()))
    return out


def test_a_process_pool_and_a_dask_cluster_give_the_same_results(satroute_module):
    serial = results(satroute_module, None)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        assert results(satroute_module, pool) == serial
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster:
        with distributed.Client(cluster) as client:
            assert len(client.scheduler_info()["workers"]) == 2
            assert results(satroute_module, client.get_executor()) == serial


@pytest.fixture
def faulty_series(tmp_path):
    """Step 0 good, step 1 with a row of two fields in its satellite file, step 2 absent."""
    good, bad, missing = tmp_path / "s0", tmp_path / "s1", tmp_path / "s2"
    shutil.copytree(STEPS[0], good)
    shutil.copytree(STEPS[0], bad)
    with open(bad / "satellites.csv", "a", encoding="ascii") as f:
        f.write("SAT1-00-00,SAT1-00-01\n")
    return [good, bad, missing]


@pytest.mark.parametrize("use_pool", [False, True])
def test_a_faulty_step_raises_naming_the_step_and_file(satroute_module, faulty_series, use_pool):
    good, bad, missing = faulty_series
    with concurrent.futures.ProcessPoolExecutor(
        max_workers=1
    ) if use_pool else nullcontext() as executor:
        with pytest.raises(satroute_module.LoadError) as raised:
            satroute_module.sweep(
                [good, bad, missing], satroute_module.BestGateway(), executor=executor
            )
        assert str(raised.value).startswith(
            f'step 1 ("{bad}"): satellite file ' f'"{bad / "satellites.csv"}": field count error'
        )
        assert raised.value.path == str(bad / "satellites.csv")
        assert raised.value.kind == "field_count"
        with pytest.raises(FileNotFoundError) as absent:
            satroute_module.sweep([good, missing], satroute_module.BestGateway(), executor=executor)
        assert absent.value.filename == str(missing / "gateways.csv")


@pytest.mark.parametrize("use_pool", [False, True])
@pytest.mark.parametrize("empty", ["", b""], ids=["str", "bytes"])
def test_an_empty_folder_name_raises_value_error(satroute_module, monkeypatch, use_pool, empty):
    # The working directory holds a step's files: an empty name must not be read as it.
    monkeypatch.chdir(STEPS[0])
    with concurrent.futures.ProcessPoolExecutor(
        max_workers=1
    ) if use_pool else nullcontext() as executor:
        with pytest.raises(
            ValueError,
            match=r"^the name of step folder 1 \(counted from 0\) is "
            r"empty: name the folder \('\.' for the working "
            r"directory\)$",
        ):
            satroute_module.sweep(
                [STEPS[1], empty], satroute_module.BestGateway(), executor=executor
            )


class nullcontext:
    def __enter__(self):
        return None

    def __exit__(self, *exc):
        return False


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda s: s.sweep(STEPS, "best"), "question must be a satroute.BestGateway"),
        (lambda s: s.sweep(str(STEPS[0]), s.BestGateway()), "not one folder"),
        (lambda s: s.BestGateway(avoid=["SAT1-00-00"]), "avoid must be a satroute.Avoid"),
        (lambda s: s.Pairs("UT_Wellington"), "not a str"),
        (lambda s: s.Pairs([("UT_Wellington", 7)]), "every pair must be"),
        (lambda s: s.Pairs([("UT_Wellington",)]), "every pair must be"),
    ],
)
def test_wrong_arguments_raise_type_error(satroute_module, call, message):
    with pytest.raises(TypeError, match=message):
        call(satroute_module)


def test_step_rows_from_damaged_bytes_raise_value_error(satroute_module):
    import pickle
    import struct

    step = satroute_module._satroute._sweep_step(
        0, str(STEPS[0]), satroute_module.BestGateway()._question(), False
    )
    assert len(pickle.loads(pickle.dumps(step))) == len(step)
    state = step.__getstate__()
    # The tag, the step, whether routes are kept, then the count of names.
    tag = state.index(b"-4") + 2
    names_at = tag + 16
    names = struct.unpack_from("<Q", state, names_at)[0]
    huge = state[:names_at] + struct.pack("<Q", 2**60) + state[names_at + 8 :]
    # A first row that names a start beyond the names.
    rows_at = names_at + 8
    for _ in range(names):
        rows_at += 8 + struct.unpack_from("<Q", state, rows_at)[0]
    beyond = state[: rows_at + 8] + struct.pack("<I", names) + state[rows_at + 12 :]
    # The tree of next hops, one a name, ends the bytes: a name that leads to itself, or past
    # the names.
    next_at = len(state) - 4 * names
    loop = state[:next_at] + struct.pack("<I", 0) + state[next_at + 4 :]
    past = state[:next_at] + struct.pack("<I", names) + state[next_at + 4 :]
    for damaged in (
        state[:-1],
        state[: tag + 12],
        huge,
        beyond,
        b"other" + state,
        state + b"\0",
        loop,
        past,
    ):
        with pytest.raises(ValueError):
            type(step).__new__(type(step)).__setstate__(damaged)


# sweep/collision: UT_Base's route passes SAT_c6e1261cc4600b0c0 at step 0 and
# SAT_e04577d674e58e2a0 at step 1 (names with the same 64-bit FNV-1a hash: one route digest for
# both routes), on to GW_Alpha, at the same cost; at step 2 it goes on to GW_Beta instead.
COLLISION = sorted((ROOT / "tests" / "fixtures" / "sweep" / "collision").glob("step-*"))


@pytest.mark.parametrize("use_pool", [False, True])
@pytest.mark.parametrize("routes", [False, True])
def test_changes_are_found_when_two_routes_share_a_digest(satroute_module, use_pool, routes):
    cost = 700 * 2.718 + 500 * 1999.9  # into a satellite of class 0, then into a gateway
    with concurrent.futures.ProcessPoolExecutor(
        max_workers=1
    ) if use_pool else nullcontext() as executor:
        best = satroute_module.sweep(
            COLLISION, satroute_module.BestGateway(), executor=executor, routes=routes
        )
        pairs = satroute_module.sweep(
            COLLISION,
            satroute_module.Pairs([("UT_Base", "GW_Alpha")]),
            executor=executor,
            routes=routes,
        )
    path_only = (
        1,
        "UT_Base",
        "GW_Alpha",
        "GW_Alpha",
        best.rows()["cost"][0],
        best.rows()["cost"][1],
        True,
        False,
        True,
        1200.0,  # 700 km and 500 km
        1200.0,
        1200 / 299.792458,
        1200 / 299.792458,
    )
    assert best.rows()["cost"][0] == pytest.approx(cost)
    assert as_records(best.changes()) == [
        path_only,
        (2, "UT_Base", "GW_Alpha", "GW_Beta", path_only[4], path_only[5], True, True, False)
        + path_only[9:],
    ]
    assert as_records(pairs.changes()) == [
        path_only,
        (2, "UT_Base", "GW_Alpha", None, path_only[4], math.inf, True, True, True)
        + (1200.0, math.inf, 1200 / 299.792458, math.inf),
    ]
