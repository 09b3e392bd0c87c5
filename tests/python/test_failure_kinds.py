"""Every kind of failure the library gives that a caller can bring about raises its own Python
class: the module's one table of kinds to classes lists each (a kind added without a class does
not compile), and this checks the classes that come out."""

from __future__ import annotations

import builtins
import struct

import pytest

from conftest import FIXTURES, ROOT, link_files

GOOD = link_files(FIXTURES)
STEP = ROOT / "tests" / "fixtures" / "sweep" / "collision" / "step-00000"


def with_file(index: int, path) -> list:
    files = list(GOOD)
    files[index] = path
    return files


def step_bytes(s) -> bytes:
    return s._satroute._sweep_step(0, str(STEP), s.BestGateway()._question(), False).__getstate__()


def decode(s, data: bytes):
    step = s._satroute._sweep_step(0, str(STEP), s.BestGateway()._question(), False)
    type(step).__new__(type(step)).__setstate__(data)


def loop_bytes(s) -> bytes:
    state = step_bytes(s)
    names = struct.unpack_from("<Q", state, len(b"satroute-step-rows-3") + 16)[0]
    at = len(state) - 4 * names
    return state[:at] + struct.pack("<I", 0) + state[at + 4 :]


# (the failure kind, what brings it about, the class raised, its `kind` attribute or None)
KINDS = [
    (
        "LoadFailure::Open",
        lambda s: s.load(*with_file(0, FIXTURES / "absent.csv")),
        "FileNotFoundError",
        None,
    ),
    ("LoadFailure::Read", lambda s: s.load(*with_file(0, FIXTURES)), "LoadError", "read"),
    (
        "LoadFailure::InvalidUtf8",
        lambda s: s.load(*with_file(1, FIXTURES / "satellites_bad_utf8.csv")),
        "LoadError",
        "invalid_utf8",
    ),
    (
        "LoadFailure::FieldCount",
        lambda s: s.load(*with_file(0, FIXTURES / "gateways_short_row.csv")),
        "LoadError",
        "field_count",
    ),
    (
        "LoadFailure::Decode",
        lambda s: s.load(*with_file(2, FIXTURES / "users_no_source.csv")),
        "LoadError",
        "decode",
    ),
    (
        "RouteFailure::UnknownStart",
        lambda s: s.load(*GOOD).route("U9", "GW_A"),
        "UnknownStart",
        None,
    ),
    ("RouteFailure::NoRoute", lambda s: s.load(*GOOD).route("U2", "GW_A"), "NoRoute", None),
    ("RouteFailure::UnknownGoal", lambda s: s.load(*GOOD).route("U1", "GW_X"), "UnknownGoal", None),
    (
        "RouteFailure::NegativeLink",
        lambda s: s.load(*with_file(1, FIXTURES / "satellites_negative.csv")).route("U1", "GW_A"),
        "NegativeLink",
        None,
    ),
    (
        "StepDecodeFailure::NotStepRows",
        lambda s: decode(s, b"other" + step_bytes(s)),
        "ValueError",
        None,
    ),
    ("StepDecodeFailure::Truncated", lambda s: decode(s, step_bytes(s)[:-1]), "ValueError", None),
    ("StepDecodeFailure::Damaged", lambda s: decode(s, loop_bytes(s)), "ValueError", None),
    (
        "StepDecodeFailure::TrailingBytes",
        lambda s: decode(s, step_bytes(s) + b"\0"),
        "ValueError",
        None,
    ),
]

MESSAGES = {
    "StepDecodeFailure::NotStepRows": "not sweep step rows",
    "StepDecodeFailure::Truncated": "truncated sweep step rows",
    "StepDecodeFailure::Damaged": "damaged sweep step rows",
    "StepDecodeFailure::TrailingBytes": "sweep step rows followed by other bytes",
}


@pytest.mark.parametrize("kind,call,raised,attribute", KINDS, ids=[k[0] for k in KINDS])
def test_every_failure_kind_raises_its_own_class(satroute_module, kind, call, raised, attribute):
    expected = getattr(satroute_module, raised, None) or getattr(builtins, raised)
    with pytest.raises(BaseException) as caught:
        call(satroute_module)
    assert type(caught.value) is expected, f"{kind} raised {type(caught.value).__name__}"
    if attribute is not None:
        assert caught.value.kind == attribute
    if kind in MESSAGES:
        assert str(caught.value) == MESSAGES[kind]
