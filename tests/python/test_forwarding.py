"""Forwarding sweeps (every node's next hop toward each goal, and its deltas), handover kinds
and summaries, and the progress line of sweep(): the forwarding state against one
routes_to([goal]) per goal on the example series and on random series; the same results on a
process pool and on a Dask cluster."""

from __future__ import annotations

import concurrent.futures
import csv
import math
import random
import sys

import pytest

from conftest import ROOT, link_files

SERIES = ROOT / "tests" / "fixtures" / "series"
STEPS = sorted(SERIES.glob("step-*"))
HANDOVER = sorted((ROOT / "tests" / "fixtures" / "handover").glob("step-*"))

numpy = pytest.importorskip("numpy")


def write_random_step(folder, seed: int, satellites: int) -> None:
    """A random network's three link files: satellites SAT-<i>0, gateways and users on some of
    them. Seeds a step apart share most of their links."""
    rng = random.Random(seed)
    folder.mkdir(parents=True)
    sat = [f"SAT-{i}0" for i in range(satellites)]
    files = {
        "satellites.csv": [(rng.choice(sat), rng.choice(sat)) for _ in range(satellites * 3)],
        "gateways.csv": [(gw, rng.choice(sat)) for gw in ("GW_A", "GW_B", "GW_C") for _ in "xy"],
        "users.csv": [(f"UT_{c}", rng.choice(sat)) for c in "abcde"],
    }
    for name, links in files.items():
        with open(folder / name, "w", newline="", encoding="utf-8") as out:
            writer = csv.writer(out, lineterminator="\n")
            writer.writerow(["Source", "Dest", "Range"])
            for source, dest in links:
                writer.writerow([source, dest, f"{rng.uniform(100, 3000):.3f}"])


@pytest.fixture(scope="module")
def random_series(tmp_path_factory) -> list:
    base = tmp_path_factory.mktemp("random_series")
    folders = []
    for step in range(5):
        folder = base / f"step-{step:05d}"
        write_random_step(folder, 40 + step % 3, 8 + step)  # nodes come and go
        folders.append(folder)
    return folders


def named_rows(swept, columns: dict, steps=None) -> dict:
    """{(step, goal, node): (next hop, hops, cost)} of a forwarding sweep's columns."""
    names = swept.names
    out = {}
    for i in range(len(columns["node"])):
        step = int(columns["step"][i])
        if steps is not None and step not in steps:
            continue
        hop = int(columns["next_hop"][i])
        key = (step, names[columns["goal"][i]], names[columns["node"][i]])
        assert key not in out
        out[key] = (None if hop < 0 else names[hop], int(columns["hops"][i]), columns["cost"][i])
    return out


def expected_rows(satroute, folders, goals=None) -> dict:
    out = {}
    for step, folder in enumerate(folders):
        net = satroute.load(*link_files(folder))
        for goal in dict.fromkeys(net.gateways() if goals is None else goals):
            if goal not in net:
                continue
            table = net.routes_to([goal]).table()
            for node, hop, hops, cost in zip(
                table["node"], table["next_hop"], table["hops"], table["cost"]
            ):
                out[(step, goal, node)] = (hop, hops, cost)
    return out


@pytest.mark.parametrize("which", ["example", "random"])
def test_rows_are_one_routes_to_per_goal(satroute_module, random_series, which):
    folders = STEPS if which == "example" else random_series
    swept = satroute_module.sweep(folders, satroute_module.Forwarding())
    rows = swept.rows()
    assert list(rows) == [
        "step",
        "node",
        "goal",
        "next_hop",
        "hops",
        "cost",
        "length_km",
        "delay_ms",
    ]
    assert all(isinstance(column, numpy.ndarray) for column in rows.values())
    assert named_rows(swept, rows) == expected_rows(satroute_module, folders)
    assert swept.steps == len(folders)
    # Goals named: listed twice counts once; one that is no node has no rows.
    some = satroute_module.sweep(folders, satroute_module.Forwarding(["GW_B", "GW_X", "GW_B"]))
    assert named_rows(some, some.rows()) == expected_rows(satroute_module, folders, ["GW_B"])


def test_rows_of_some_steps_and_the_changes(satroute_module, random_series):
    swept = satroute_module.sweep(random_series, satroute_module.Forwarding())
    whole = named_rows(swept, swept.rows())
    assert named_rows(swept, swept.rows(steps=[3, 1])) == {
        key: value for key, value in whole.items() if key[0] in (1, 3)
    }
    assert list(swept.rows(steps=[3, 1])["step"][:1]) == [3]  # in the order asked
    assert named_rows(swept, swept.rows(steps=2)) == named_rows(swept, swept.rows(), {2})
    for bad in ([5], [-1]):
        with pytest.raises(IndexError, match="not among the 5 steps"):
            swept.rows(steps=bad)
    # The change rows: every (goal, node) whose next hop differs from the step before, comes
    # or goes.
    expected = {}
    for step in range(1, 5):
        before = {key[1:]: value for key, value in whole.items() if key[0] == step - 1}
        after = {key[1:]: value for key, value in whole.items() if key[0] == step}
        for key in before.keys() | after.keys():
            old = before[key][0] if key in before else "(none)"
            new = after[key][0] if key in after else "(none)"
            if old != new:
                expected[(step, *key)] = (old, new)
    changes = swept.changes()
    names = swept.names
    got = {}
    for i in range(len(changes["node"])):
        step = int(changes["step"][i])
        key = (names[changes["goal"][i]], names[changes["node"][i]])
        before = {k[1:] for k in whole if k[0] == step - 1}
        old = changes["old_next_hop"][i]
        new = changes["next_hop"][i]
        got[(step, *key)] = (
            (names[old] if old >= 0 else None) if key in before else "(none)",
            "(none)" if changes["gone"][i] else (names[new] if new >= 0 else None),
        )
        if changes["gone"][i]:
            assert math.isinf(changes["cost"][i])
    assert expected and got == expected


def test_the_deltas_read_back_with_pandas(satroute_module):
    pandas = pytest.importorskip("pandas")
    swept = satroute_module.sweep(STEPS, satroute_module.Forwarding(["GW_London"]))
    deltas = pandas.DataFrame(swept.changes())
    for column in ("node", "goal", "old_next_hop", "next_hop"):
        deltas[column] = pandas.Categorical.from_codes(deltas[column], categories=swept.names)
    assert len(deltas) == len(swept.changes()["step"]) > 0
    assert set(deltas["goal"]) == {"GW_London"}
    assert (
        deltas["next_hop"].isna().sum()
        == deltas["gone"].sum() + ((deltas["node"] == "GW_London") & ~deltas["gone"]).sum()
    )


def comparable(columns: dict) -> dict:
    """Columns as lists, NaN as None (NaN equals nothing, itself included)."""
    return {
        name: [None if isinstance(x, float) and math.isnan(x) else x for x in column.tolist()]
        for name, column in columns.items()
    }


def forwarding_results(satroute_module, executor) -> list:
    out = []
    for question in (satroute_module.Forwarding(), satroute_module.Forwarding(["GW_London"])):
        swept = satroute_module.sweep(STEPS, question, executor=executor)
        out.append(
            (
                swept.names,
                comparable(swept.rows()),
                comparable(swept.changes()),
            )
        )
    return out


def test_a_process_pool_and_a_dask_cluster_give_the_same_forwarding(satroute_module):
    serial = forwarding_results(satroute_module, None)
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        assert forwarding_results(satroute_module, pool) == serial
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=None
    ) as cluster:
        with distributed.Client(cluster) as client:
            assert forwarding_results(satroute_module, client.get_executor()) == serial


@pytest.mark.parametrize(
    "goals, message",
    [("GW_A", "not one str"), ([b"GW_A"], "every goal must be a str"), ([1], "must be a str")],
)
def test_wrong_goals_raise_type_error(satroute_module, goals, message):
    with pytest.raises(TypeError, match=message):
        satroute_module.Forwarding(goals)


def test_a_faulty_step_raises_naming_it(satroute_module, tmp_path):
    with pytest.raises(FileNotFoundError, match="nowhere"):
        satroute_module.sweep([STEPS[0], tmp_path / "nowhere"], satroute_module.Forwarding())


def test_handover_kinds_and_summary(satroute_module):
    swept = satroute_module.sweep(HANDOVER, satroute_module.BestGateway())
    assert "kind" not in swept.changes()
    changes = swept.changes(handovers=True)
    assert list(changes)[-1] == "kind"
    assert list(zip(changes["step"], changes["start"], changes["kind"])) == [
        (1, "UT_Kiwi", "first_satellite"),
        (2, "UT_Kiwi", "gateway"),
        (3, "UT_Kiwi", "path"),
        (4, "UT_Kiwi", "lost"),
        (5, "UT_Kiwi", "found"),
    ]
    assert swept.handovers() == {
        "start": ["UT_Kiwi", "UT_Moa"],
        "occurrence": [0, 0],
        "found": [1, 0],
        "lost": [1, 0],
        "first_satellite": [1, 0],
        "gateway": [1, 0],
        "path": [1, 0],
        "unknown": [0, 0],
        "longest_steps": [3, 6],
        "longest_satellite": ["SAT3", "SAT9"],
    }
    pairs = satroute_module.sweep(HANDOVER[:2], satroute_module.Pairs([("UT_Kiwi", "GW_B")]))
    assert pairs.handovers()["longest_satellite"] == [None]


def test_kinds_on_the_example_series_follow_the_routes(satroute_module):
    swept = satroute_module.sweep(STEPS, satroute_module.BestGateway(), routes=True)
    rows = swept.rows()
    route = {(s, u): r for s, u, r in zip(rows["step"], rows["start"], rows["route"])}
    changes = swept.changes(handovers=True)
    assert changes["kind"]
    for step, start, kind in zip(changes["step"], changes["start"], changes["kind"]):
        before, after = route[(step - 1, start)], route[(step, start)]
        if before[1] != after[1]:
            assert kind == "first_satellite"
        else:
            assert kind == ("gateway" if before[-1] != after[-1] else "path")


@pytest.mark.parametrize("use_pool", [False, True])
@pytest.mark.parametrize("tqdm", [False, True], ids=["plain", "tqdm"])
def test_progress_shows_steps_on_standard_error(
    satroute_module, capsys, monkeypatch, use_pool, tqdm
):
    if tqdm:
        pytest.importorskip("tqdm")
    else:
        monkeypatch.setitem(sys.modules, "tqdm", None)  # as if not installed
    pool = concurrent.futures.ProcessPoolExecutor(max_workers=2) if use_pool else None
    try:
        shown = satroute_module.sweep(
            HANDOVER, satroute_module.BestGateway(), executor=pool, progress=True
        )
    finally:
        if pool is not None:
            pool.shutdown()
    out, err = capsys.readouterr()
    assert out == ""
    assert "satroute.sweep" in err and "6/6" in err
    assert ("step/s" if tqdm else "steps/s") in err
    quiet = satroute_module.sweep(HANDOVER, satroute_module.BestGateway())
    assert capsys.readouterr().err == ""
    assert shown.rows() == quiet.rows()


def test_a_damaged_step_from_a_worker_is_refused(satroute_module):
    from satroute._satroute import _ForwardingSweep

    def step(number, names, node, next_hop):
        u32 = numpy.uint32
        return (
            number,
            names,
            numpy.array(node, dtype=u32),
            numpy.zeros(len(node), dtype=u32),
            numpy.array(next_hop, dtype=u32),
            numpy.zeros(len(node), dtype=u32),
            numpy.zeros(len(node)),
            numpy.zeros(len(node)),
            numpy.zeros(len(node)),
        )

    none = 0xFFFFFFFF
    swept = _ForwardingSweep()
    swept.add(step(0, ["GW_A", "SAT0"], [0, 1], [none, 0]))
    for damaged, message in [
        (step(1, ["GW_A"], [0, 3], [none, 0]), "entry 1 names an index past"),
        (step(1, ["GW_A", "SAT0"], [0, 1, 1], [none, 0, 0]), "entry 2 repeats"),
        (step(0, ["GW_A", "SAT0"], [0, 1], [none, 0]), "not after the last step"),
        (step(1, ["GW_A"], [0], [none])[:5], "a tuple of 9 items"),
    ]:
        with pytest.raises(ValueError, match=message):
            swept.add(damaged)
    assert swept.steps == [0] and swept.names == ["GW_A", "SAT0"]


@pytest.mark.parametrize("cost", ["weighted", "hops", "range"])
def test_lengths_delays_and_the_cost_rule_are_the_trees(satroute_module, cost):
    swept = satroute_module.sweep(STEPS, satroute_module.Forwarding(["GW_London"]), cost=cost)
    rows = swept.rows()
    names = swept.names
    got = {
        (int(s), names[n]): (float(c), float(length), float(delay))
        for s, n, c, length, delay in zip(
            rows["step"], rows["node"], rows["cost"], rows["length_km"], rows["delay_ms"]
        )
    }
    expected = {}
    for step, folder in enumerate(STEPS):
        table = satroute_module.load(*link_files(folder), cost=cost).routes_to(["GW_London"])
        columns = table.table()
        for node, c, length, delay in zip(
            columns["node"], columns["cost"], columns["length_km"], columns["delay_ms"]
        ):
            expected[(step, node)] = (c, length, delay)
    assert got == expected
    assert all(length > 0 for (_, node), (_, length, _) in got.items() if node != "GW_London")
    with pytest.raises(ValueError, match="cost"):
        satroute_module.sweep(STEPS, satroute_module.Forwarding(), cost="fastest")
