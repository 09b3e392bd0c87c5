"""Failures are Python exceptions: OSError for a file that cannot be opened, LoadError for a
faulty row or a failed read, a RouteError subclass for a route that cannot be given; each says
what the command line says."""

from __future__ import annotations

import errno
import os
import pathlib
import subprocess
import sys
import textwrap

import pytest

from conftest import FIXTURES, cli_stop_message, link_files, run_cli

GOOD = link_files(FIXTURES)
ROLES = ("gateway", "satellite", "user")
CLI_LEADS = {
    "gateway": "Error Parsing Gateway Data.: ",
    "satellite": "Error Parsing Sat Data.: ",
    "user": "Error Parsing User Data.: ",
}


def with_file(role: str, path) -> list:
    """The good fixture files with the one of `role` replaced."""
    files = list(GOOD)
    files[ROLES.index(role)] = path
    return files


# role, fixture, kind, line, byte, record, field, what the detail says
FAULTY_ROWS = [
    (
        "gateway",
        "gateways_short_row.csv",
        "field_count",
        3,
        28,
        2,
        None,
        "expected 3 fields, found 2",
    ),
    (
        "satellite",
        "satellites_bad_utf8.csv",
        "invalid_utf8",
        2,
        18,
        1,
        1,
        "only the first 1 bytes of the field are valid UTF-8",
    ),
    ("user", "users_no_source.csv", "decode", 2, 16, 1, None, "missing field `Source`"),
    # A quoted line break before the faulty row: its line and its record differ.
    ("user", "users_range_text.csv", "decode", 4, 29, 2, 2, '"12km" is not a number'),
    ("user", "users_range_empty.csv", "decode", 2, 18, 1, 2, "the field is empty"),
]


@pytest.mark.parametrize(
    "role,fixture,kind,line,byte,record,field,says",
    FAULTY_ROWS,
    ids=[row[1] for row in FAULTY_ROWS],
)
def test_faulty_row_raises_load_error(
    satroute_module, binary, role, fixture, kind, line, byte, record, field, says
):
    files = with_file(role, FIXTURES / fixture)
    with pytest.raises(satroute_module.LoadError) as caught:
        satroute_module.load(*files)
    error = caught.value
    assert isinstance(error, ValueError)
    assert (error.role, error.path, error.kind) == (role, str(FIXTURES / fixture), kind)
    assert (error.line, error.byte, error.record, error.field) == (line, byte, record, field)
    assert error.os_error is None
    assert error.detail.endswith(says)
    assert cli_stop_message(binary, "U1", "GW_A", files) == CLI_LEADS[role] + error.detail
    hint = HEADER_HINTS.get(fixture, "")
    assert str(error) == f'{role} file "{FIXTURES / fixture}": {error.detail}{hint}'


# What the message adds after the command line's detail: the header row found and its fault.
HEADER_HINTS = {
    "users_no_source.csv": '; the header row is "Node,Dest,Range": it must name the columns '
    "Source, Dest and Range",
}


@pytest.mark.parametrize("role", ROLES)
def test_directory_is_a_read_failure(satroute_module, binary, tmp_path, role):
    files = with_file(role, tmp_path)
    with pytest.raises(satroute_module.LoadError) as caught:
        satroute_module.load(*files)
    error = caught.value
    assert (error.role, error.kind, error.os_error) == (role, "read", errno.EISDIR)
    assert (error.line, error.byte, error.record, error.field) == (None, None, None, None)
    assert cli_stop_message(binary, "U1", "GW_A", files) == CLI_LEADS[role] + error.detail


# which file, the path given (relative to the fixtures), the exception class, errno
UNOPENABLE = [
    ("gateway", "missing.csv", FileNotFoundError, errno.ENOENT),
    ("satellite", "missing.csv", FileNotFoundError, errno.ENOENT),
    ("user", "missing.csv", FileNotFoundError, errno.ENOENT),
    ("user", "users.csv/inside", NotADirectoryError, errno.ENOTDIR),
]


@pytest.mark.parametrize("role,name,error_class,number", UNOPENABLE)
def test_file_that_cannot_be_opened_raises_os_error(
    satroute_module, binary, role, name, error_class, number
):
    path = FIXTURES / name
    files = with_file(role, path)
    with pytest.raises(error_class) as caught:
        satroute_module.load(*files)
    error = caught.value
    assert (error.errno, error.strerror, error.filename) == (number, os.strerror(number), str(path))
    done = run_cli(binary, "U1", "GW_A", files)
    assert (done.returncode, done.stdout) == (1, f"Error: {error.strerror} (os error {number})\n")


def test_files_are_all_opened_before_any_is_read(satroute_module):
    # A faulty gateway file is not read while the users file cannot be opened.
    files = [FIXTURES / "gateways_short_row.csv", GOOD[1], FIXTURES / "missing.csv"]
    with pytest.raises(FileNotFoundError):
        satroute_module.load(*files)


@pytest.mark.skipif(os.geteuid() == 0, reason="root reads a file of mode 000")
def test_unreadable_file_raises_permission_error(satroute_module, tmp_path):
    path = tmp_path / "users.csv"
    path.write_bytes((FIXTURES / "users.csv").read_bytes())
    path.chmod(0)
    with pytest.raises(PermissionError) as caught:
        satroute_module.load(GOOD[0], GOOD[1], path)
    assert (caught.value.errno, caught.value.filename) == (errno.EACCES, str(path))


def test_paths_may_be_path_like(satroute_module):
    class Located:
        def __init__(self, path):
            self.path = path

        def __fspath__(self):
            return str(self.path)

    net = satroute_module.load(pathlib.Path(GOOD[0]), Located(GOOD[1]), str(GOOD[2]))
    assert net.route("U1", "GW_B").nodes == ["U1", "S3", "S6", "GW_B"]
    with pytest.raises(TypeError):
        satroute_module.load(1, GOOD[1], GOOD[2])


# start, goal, the exception class, the message (None: the command line's). A name that is no
# node is named, with the network's closest names; satroute says "no route" for a goal.
ROUTE_FAILURES = [
    (
        "U9",
        "GW_A",
        "UnknownStart",
        'start node "U9" is not in the network; the closest names in the network: "U1", "U2", '
        '"S9"',
    ),
    ("U2", "GW_A", "NoRoute", None),  # U2 leads only to S9, a dead end
    (
        "U1",
        "GW_X",
        "UnknownGoal",
        'goal node "GW_X" is not in the network; the closest names in the network: "GW_A", '
        '"GW_B"',
    ),
    ("U1", "Atlantis", "UnknownGoal", 'goal node "Atlantis" is not in the network'),
    ("U1", "U2", "NoRoute", None),  # nothing leads into a user
]


@pytest.mark.parametrize("start,goal,error_name,message", ROUTE_FAILURES)
def test_route_failure_raises_route_error(
    satroute_module, tiny_net, binary, start, goal, error_name, message
):
    error_class = getattr(satroute_module, error_name)
    assert issubclass(error_class, satroute_module.RouteError)
    with pytest.raises(error_class) as caught:
        tiny_net.route(start, goal)
    assert type(caught.value) is error_class
    # Code written before UnknownGoal, catching NoRoute, still catches it.
    assert isinstance(caught.value, satroute_module.NoRoute) == (error_name != "UnknownStart")
    assert (caught.value.start, caught.value.goal) == (start, goal)
    assert str(caught.value) == (message or cli_stop_message(binary, start, goal, GOOD))


def test_routes_to_names_a_goal_that_is_no_node(satroute_module, tiny_net):
    with pytest.raises(satroute_module.UnknownGoal) as caught:
        tiny_net.routes_to(["GW_A", "GW_Bx"])
    assert caught.value.goal == "GW_Bx"
    assert str(caught.value) == (
        'goal node "GW_Bx" is not in the network; the closest name in the network: "GW_B"'
    )


def test_negative_link_names_the_link(satroute_module, binary):
    files = with_file("satellite", FIXTURES / "satellites_negative.csv")
    net = satroute_module.load(*files)
    with pytest.raises(satroute_module.NegativeLink) as caught:
        net.route("U1", "GW_B")
    error = caught.value
    assert (error.source, error.target, error.cost) == ("S3", "S6", -1 * 2.718)
    assert (error.start, error.goal) == ("U1", "GW_B")
    assert str(error) == cli_stop_message(binary, "U1", "GW_B", files)
    # routes_from fails where route fails, also when no goal names a node; so does routes_to.
    for goals in (None, ["GW_B"], ["nowhere"], []):
        with pytest.raises(satroute_module.NegativeLink) as caught:
            net.routes_from("U1", goals)
        assert (caught.value.source, caught.value.goal) == ("S3", None)
    with pytest.raises(satroute_module.NegativeLink) as caught:
        net.route("U1", "nowhere")
    with pytest.raises(satroute_module.NegativeLink) as caught:
        net.routes_to(["GW_B"])
    assert (caught.value.source, caught.value.target) == ("S3", "S6")
    # A search that never reaches the link is not troubled by it.
    assert net.route("S6", "GW_B").nodes == ["S6", "GW_B"]


def test_routes_from_unknown_start(satroute_module, tiny_net):
    with pytest.raises(satroute_module.UnknownStart) as caught:
        tiny_net.routes_from("U9", ["GW_A"])
    assert (caught.value.start, caught.value.goal) == ("U9", None)


def test_links_of_unknown_name_raise_key_error(tiny_net):
    with pytest.raises(KeyError) as caught:
        tiny_net.links("S4")
    assert caught.value.args == ("S4",)


def test_exception_hierarchy(satroute_module):
    assert issubclass(satroute_module.LoadError, ValueError)
    assert not issubclass(satroute_module.RouteError, (ValueError, LookupError))


# Every use of a name follows one rule: a str, as UTF-8. A str with no UTF-8 form (a lone
# surrogate) raises UnicodeEncodeError; bytes and other types raise TypeError, except for `in`,
# which like a dict's keys answers False for what cannot be a name.
NAME_USES = {
    "route start": lambda net, name: net.route(name, "GW_A"),
    "route goal": lambda net, name: net.route("U1", name),
    "routes_from start": lambda net, name: net.routes_from(name),
    "routes_from goal": lambda net, name: net.routes_from("U1", [name]),
    "links": lambda net, name: net.links(name),
    "in": lambda net, name: name in net,
}


@pytest.mark.parametrize("use", NAME_USES)
@pytest.mark.parametrize(
    "name,error", [("S\ud800", UnicodeEncodeError), (b"S3", TypeError), (3, TypeError)]
)
def test_names_that_are_no_str_of_utf8_raise_the_same_everywhere(tiny_net, use, name, error):
    if use == "in" and error is TypeError:
        assert NAME_USES[use](tiny_net, name) is False
        return
    with pytest.raises(error):
        NAME_USES[use](tiny_net, name)


def test_path_errors_are_raised_as_they_are(satroute_module):
    class Broken:
        def __fspath__(self):
            raise LookupError("no path today")

    with pytest.raises(LookupError, match="no path today"):
        satroute_module.load(Broken(), GOOD[1], GOOD[2])
    with pytest.raises(ValueError, match="embedded null byte"):
        satroute_module.load(GOOD[0], str(GOOD[1]) + "\0x", GOOD[2])
    # Bytes are a path, as open() takes them.
    net = satroute_module.load(os.fsencode(GOOD[0]), GOOD[1], GOOD[2])
    assert net.route("U1", "GW_B").nodes == ["U1", "S3", "S6", "GW_B"]


@pytest.mark.skipif(
    "libasan" in os.environ.get("LD_PRELOAD", ""),
    reason="the sanitizers' shadow memory needs an unlimited address space",
)
def test_memory_errors_say_what_ran_out(tmp_path):
    # A route of 100,000 nodes, then an address space too small for its list of names.
    chain = tmp_path / "chain.csv"
    chain.write_text(
        "Source,Dest,Range\n" + "".join(f"N{i}X,N{i + 1}X,1\n" for i in range(100_000))
    )
    script = """
        import resource, sys, satroute
        net = satroute.load(sys.argv[1], sys.argv[1], sys.argv[1])
        route = net.route("N0X", "N100000X")
        with open("/proc/self/statm") as statm:
            size = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (size + (1 << 20), resource.RLIM_INFINITY))
        try:
            route.nodes
        except MemoryError as error:
            print(error)
        # A search whose work space no longer fits: MemoryError with the library's words.
        for search in (lambda: net.route("N0X", "N100000X"), lambda: net.routes_to(["N100000X"])):
            try:
                search()
            except MemoryError as error:
                print(str(error).startswith("out of memory while searching"))
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY,) * 2)
        print(net.route("N0X", "N100000X").cost == route.cost)
        """
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(script), str(chain)],
        capture_output=True,
        text=True,
        timeout=60,
    )
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        "out of memory while making the list of a route of 100001 nodes",
        "True",
        "True",
        "True",
    ]
