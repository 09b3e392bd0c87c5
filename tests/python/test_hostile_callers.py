"""What a caller's code can do to the module: change the rows from_rows() is reading, make
objects by __new__ alone, pickle what is not pickled. Each case runs in its own interpreter, so
that a crash or an abort is a failing test (and, with PYTHONMALLOC=malloc, a sanitizer build sees
every use of freed memory)."""

from __future__ import annotations

import math
import os
import subprocess
import sys
import textwrap

import pytest

from conftest import FIXTURES, link_files


def run(code: str) -> subprocess.CompletedProcess:
    env = dict(os.environ, PYTHONMALLOC="malloc")
    prelude = "import pickle, satroute\nfrom satroute import _satroute\n"
    return subprocess.run(
        [sys.executable, "-c", prelude + textwrap.dedent(code)],
        capture_output=True,
        text=True,
        env=env,
        check=False,
        timeout=120,
    )


def expect_clean(done: subprocess.CompletedProcess) -> str:
    assert done.returncode == 0, (done.returncode, done.stdout, done.stderr[-3000:])
    assert done.stderr == ""
    return done.stdout


# A Range whose __float__ (or __index__) empties and refills the lists being read: the array the
# reader holds moves, and the names it held are freed. The network is the one of the rows as they
# were when from_rows() was called.
HOSTILE = """
class Hostile:
    def __init__(self, lists, value):
        self.lists, self.value = lists, value
    def _change(self):
        for each in self.lists:
            each.extend(["x" * 40] * 5000)
            each.clear()
    def {method}(self):
        self._change()
        return {cast}(self.value)

def name(text):
    return "".join([text, "-n"])  # not interned: freed once the lists drop it

gateways = [("GW", name("S1"), 1.0)]
satellites = [(name("S1"), name("S2"), 2.0)]
plain_users = [
    (name("U1"), name("S1"), 5),
    (name("U2"), name("S1"), 6),
    (name("U3"), name("S2"), 7),
]
"""

FORMS = {
    "columns": """
        src, dst, rng = [r[0] for r in plain_users], [r[1] for r in plain_users], [None, 6, 7]
        rng[0] = Hostile([src, dst, rng], 5)
        users = {"Source": src, "Dest": dst, "Range": rng}
    """,
    "numpy_columns": """
        import numpy
        src = numpy.array([r[0] for r in plain_users], dtype=object)
        rng = [None, 6, 7]
        rng[0] = Hostile([rng], 5)
        class Clearing:  # Source's array has its items replaced too
            def __init__(self, value): self.value = value
            def __float__(self):
                src[:] = "y" * 40
                return float(self.value)
        rng[1] = Clearing(6)
        users = {"Source": src, "Dest": [r[1] for r in plain_users], "Range": rng}
    """,
    "row_lists": """
        users = [list(r) for r in plain_users]
        users[0][2] = Hostile([users[0], users], 5)
        users[2][2] = Hostile([users[2]], 7)
    """,
    "row_tuples": """
        users = [tuple(r) for r in plain_users[1:]]
        users.insert(0, (plain_users[0][0], plain_users[0][1], Hostile([users], 5)))
    """,
    "row_generator": """
        row = list(plain_users[0])
        row[2] = Hostile([row], 5)
        users = iter([row] + plain_users[1:])
    """,
}


@pytest.mark.parametrize("method", ["__float__", "__index__"])
@pytest.mark.parametrize("form", FORMS)
def test_rows_changed_while_read_give_the_rows_as_they_were(form, method):
    if form == "numpy_columns":
        pytest.importorskip("numpy")
        if method == "__index__":
            pytest.skip("the numpy case reads by __float__ alone")
    code = (
        HOSTILE.format(method=method, cast=method[2:-2].replace("index", "int"))
        + textwrap.dedent(FORMS[form])
        + """
want = satroute.from_rows(gateways, satellites, plain_users)
got = satroute.from_rows(gateways, satellites, users)
assert got.names() == want.names(), (got.names(), want.names())
assert got.links() == want.links(), (got.links(), want.links())
print("same")
"""
    )
    assert expect_clean(run(code)) == "same\n"


# Every bound class, as the module gives one.
MAKERS = {
    "Network": "net",
    "Route": "net.route('U1', 'GW_A')",
    "Avoid": "satroute.Avoid(nodes=['S9'], links=[('S3', 'S6')])",
    "RouteTree": "net.routes_from('U1')",
    "GoalTree": "net.routes_to(['GW_A'])",
    "_StepRows": "_satroute._sweep_step(0, FOLDER, satroute.BestGateway()._question(), True)",
}
PICKLED = {"Route", "Avoid", "_StepRows"}
SETUP = f"""
net = satroute.load(*{[str(p) for p in link_files(FIXTURES)]!r})
FOLDER = {str(FIXTURES)!r}
"""


@pytest.mark.parametrize("protocol", [0, 1, 2, 5, "reduce"])
@pytest.mark.parametrize("name", MAKERS)
def test_pickling_works_or_raises_type_error(name, protocol):
    if protocol == "reduce":
        act = "print(type(obj.__reduce__()).__name__)"
        want = "tuple"
    else:
        act = (
            f"back = pickle.loads(pickle.dumps(obj, protocol={protocol}))\n"
            "    same = (back.__getstate__() == obj.__getstate__() if hasattr(obj, 'step') "
            "else repr(back) == repr(obj))\n"
            "    print(same and type(back).__name__)"
        )
        want = name
    code = (
        SETUP
        + f"""
obj = {MAKERS[name]}
try:
    {act}
except TypeError as error:
    print("TypeError:", error)
"""
    )
    out = expect_clean(run(code)).strip()
    if name in PICKLED:
        assert out == want
    else:
        assert out.startswith(f"TypeError: a satroute.{name} cannot be pickled or copied: "), out


CALLS = {
    "Network": ["len(obj)", "obj.route('U1', 'GW_A')", "repr(obj)", "'U1' in obj"],
    "Route": ["len(obj)", "obj.nodes", "repr(obj)", "obj == obj", "hash(obj)"],
    "Avoid": ["obj.nodes", "repr(obj)", "net.route('U1', 'GW_A', avoid=obj)"],
    "RouteTree": ["len(obj)", "obj['GW_A']", "list(obj)", "obj.start"],
    "GoalTree": ["len(obj)", "obj.goal('U1')", "obj.table()", "repr(obj)"],
    "_StepRows": [
        "len(obj)",
        "obj.step",
        "obj.__getstate__()",
        "_satroute._sweep_rows([obj], False)",
    ],
}


@pytest.mark.parametrize(
    "name,call", [(name, call) for name, calls in CALLS.items() for call in calls]
)
def test_an_instance_made_by_new_alone_raises_type_error(name, call):
    code = (
        SETUP
        + f"""
cls = type({MAKERS[name]})
obj = cls.__new__(cls)
try:
    {call}
except TypeError as error:
    print(error)
"""
    )
    out = expect_clean(run(code))
    assert "is empty: it was made by __new__() alone, without __init__()" in out, out


def test_step_rows_made_by_new_take_their_state():
    code = (
        SETUP
        + f"""
step = {MAKERS["_StepRows"]}
again = type(step).__new__(type(step))
again.__setstate__(step.__getstate__())
print(len(again) == len(step), again.step == step.step)
"""
    )
    assert expect_clean(run(code)) == "True True\n"


def test_a_goal_tree_says_which_node_is_not_in_the_network(satroute_module, tiny_net):
    tree = tiny_net.routes_to(["GW_A"])
    with pytest.raises(satroute_module.NoRoute, match='^node "nope" is not in the network$'):
        tree.goal("nope")
    with pytest.raises(
        satroute_module.NoRoute, match='^no route from "U2" to any of the goals$'
    ) as caught:
        tree.route("U2")  # U2 leads only to S9, a dead end
    assert caught.value.start == "U2" and caught.value.goal is None


@pytest.mark.parametrize(
    "value,want",
    ids=["huge", "-huge", "index", "int-subclass", "bool", "2**53+1"],
    argvalues=[
        (10**400, math.inf),
        (-(10**400), -math.inf),
        (type("Big", (), {"__index__": lambda self: 10**400})(), math.inf),
        (type("BigInt", (int,), {})(-(10**400)), -math.inf),
        (True, 1.0),
        (2**53 + 1, float(2**53 + 1)),
    ],
)
def test_an_int_too_large_for_a_double_is_an_infinity_as_in_a_file(
    satroute_module, value, want, tmp_path
):
    users = [("U", "S1", value)]
    net = satroute_module.from_rows([("G", "S1", 1.0)], [("S1", "S2", 1.0)], users)
    # The cost the file's rule gives that range: the same as the file's 1e400 (or -1e400) gives.
    text = {math.inf: "1e400", -math.inf: "-1e400"}.get(want, repr(want))
    files = []
    for role, row in (("gateways", "G,S1,1"), ("satellites", "S1,S2,1"), ("users", f"U,S1,{text}")):
        path = tmp_path / f"{role}.csv"
        path.write_text(f"Source,Dest,Range\n{row}\n", encoding="utf-8")
        files.append(path)
    assert net.links("U") == satroute_module.load(*files).links("U")
