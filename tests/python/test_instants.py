"""Sweeps over a constellation's instants: the instants themselves, and rows and changes
identical to sweeping the folders write_link_files() writes for the same instants, here and on
a process pool."""

from __future__ import annotations

import concurrent.futures
import datetime
import math
import pickle

import pytest

from conftest import ROOT

EXAMPLES = ROOT / "examples"
EPOCH = datetime.datetime(2026, 12, 18, tzinfo=datetime.timezone.utc)


@pytest.fixture(scope="module")
def model(satroute_module):
    shells = satroute_module.read_shells(EXAMPLES / "shells.csv")
    return satroute_module.Constellation.walker(shells, EPOCH)


@pytest.fixture(scope="module")
def sites(satroute_module):
    return satroute_module.sites(EXAMPLES / "sites.csv")


@pytest.mark.parametrize(
    "stop_minutes, step_minutes, count",
    [(10, 5, 3), (11, 5, 3), (9, 5, 2), (0, 5, 1), (10, 10, 2), (1, 60, 1)],
)
def test_instants_from_start_to_stop(model, stop_minutes, step_minutes, count):
    stop = EPOCH + datetime.timedelta(minutes=stop_minutes)
    step = datetime.timedelta(minutes=step_minutes)
    instants = model.instants(EPOCH, stop, step)
    assert len(instants) == count
    assert list(instants) == [EPOCH + k * step for k in range(count)]
    assert instants[-1] <= stop and instants[-1] + step > stop
    assert instants.constellation is model and instants[1:] == list(instants)[1:]
    with pytest.raises(IndexError):
        instants[count]


@pytest.mark.parametrize(
    "start, stop, step, error, message",
    [
        (EPOCH, EPOCH, datetime.timedelta(0), ValueError, "more than 0"),
        (EPOCH, EPOCH, datetime.timedelta(seconds=-1), ValueError, "more than 0"),
        (EPOCH, EPOCH - datetime.timedelta(seconds=1), datetime.timedelta(1), ValueError, "before"),
        (EPOCH, EPOCH.replace(tzinfo=None), datetime.timedelta(1), ValueError, "both"),
        ("2026-12-18", EPOCH, datetime.timedelta(1), TypeError, "start must be a datetime"),
        (EPOCH, EPOCH, 60, TypeError, "step must be a datetime.timedelta"),
    ],
)
def test_wrong_instants_are_refused(model, start, stop, step, error, message):
    with pytest.raises(error, match=message):
        model.instants(start, stop, step)


def comparable(columns: dict) -> dict:
    """Columns as lists (numpy's too), NaN as None: NaN equals nothing, itself included."""
    out = {}
    for name, column in columns.items():
        items = column.tolist() if hasattr(column, "tolist") else list(column)
        out[name] = [None if isinstance(x, float) and math.isnan(x) else x for x in items]
    return out


def results(satroute_module, swept) -> tuple:
    if isinstance(swept, satroute_module.ForwardingSweep):
        return swept.names, comparable(swept.rows()), comparable(swept.changes())
    return comparable(swept.rows()), comparable(swept.changes(handovers=True))


def test_a_sweep_over_instants_is_the_sweep_of_their_folders(
    satroute_module, model, sites, tmp_path
):
    instants = model.instants(
        EPOCH, EPOCH + datetime.timedelta(minutes=20), datetime.timedelta(minutes=5)
    )
    folders = []
    for k, t in enumerate(instants):
        folder = tmp_path / f"step-{k:05d}"
        model.write_link_files(t, sites, folder)
        folders.append(folder)
    gateways, users = sites.gateways(), sites.users()
    questions = [
        satroute_module.BestGateway(),
        satroute_module.Pairs([(users[0], gateways[0]), (users[1], gateways[-1])]),
        satroute_module.Forwarding(gateways[:3]),
    ]
    with concurrent.futures.ProcessPoolExecutor(max_workers=2) as pool:
        for question in questions:
            from_folders = results(
                satroute_module, satroute_module.sweep(folders, question, routes=True)
            )
            here = satroute_module.sweep(instants, question, routes=True, sites=sites)
            assert results(satroute_module, here) == from_folders, question
            on_pool = satroute_module.sweep(
                instants, question, executor=pool, routes=True, sites=sites
            )
            assert results(satroute_module, on_pool) == from_folders, question
    assert len(from_folders[2]["node"]) > 0  # the instants move some next hop
    # By another cost rule: each instant's network is made by it, as each folder is loaded.
    for cost in ("hops", "column:Range"):
        for question in questions[::2]:
            from_folders = results(
                satroute_module, satroute_module.sweep(folders, question, cost=cost)
            )
            here = satroute_module.sweep(instants, question, sites=sites, cost=cost)
            assert results(satroute_module, here) == from_folders, (cost, question)


def test_sites_pickle(satroute_module, sites):
    again = pickle.loads(pickle.dumps(sites))
    assert again.names() == sites.names() and again.gateways() == sites.gateways()


def test_wrong_sweep_arguments_are_refused(satroute_module, model, sites, tmp_path):
    instants = model.instants(EPOCH, EPOCH, datetime.timedelta(minutes=1))
    question = satroute_module.BestGateway()
    with pytest.raises(TypeError, match="needs sites"):
        satroute_module.sweep(instants, question)
    with pytest.raises(TypeError, match="rules must be a satroute.LinkRules"):
        satroute_module.sweep(instants, question, sites=sites, rules={})
    with pytest.raises(TypeError, match="go with a constellation's instants"):
        satroute_module.sweep([tmp_path], question, sites=sites)
    with pytest.raises(ValueError, match="cost"):
        satroute_module.sweep(instants, question, sites=sites, cost="fastest")
