"""load(threads=...): a large file loaded by several threads gives the network, and the error, of
one thread."""

from __future__ import annotations

import pytest

import satroute

GATEWAYS = "Source,Dest,Range\nGW_A,SAT1,10\nGW_B,SAT5,20\n"
SATELLITES = "Source,Dest,Range\nSAT1,SAT2,5\nSAT3,SAT1,7\nSAT5,SAT1,9\n"


def user_rows(count: int) -> list[str]:
    """About 30 bytes a row; each user's links side by side, to satellites met before too."""
    return [f"UT_{row // 7},SAT{row * 7919 % 613},{row % 9973}.5\n" for row in range(count)]


@pytest.fixture(scope="module")
def large_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("large")
    rows = user_rows(400_000)  # about 10 MiB: two chunks or more
    (folder / "gateways.csv").write_text(GATEWAYS)
    (folder / "satellites.csv").write_text(SATELLITES)
    (folder / "users.csv").write_text("Source,Dest,Range\n" + "".join(rows))
    bad = rows[:]
    bad[len(bad) * 3 // 4] = "UT_bad,SAT1\n"  # a field short, past the middle
    bad[len(bad) * 9 // 10] = "UT_worse,SAT1,x\n"
    (folder / "bad_users.csv").write_text("Source,Dest,Range\n" + "".join(bad))
    return folder


def files(folder, users="users.csv"):
    return folder / "gateways.csv", folder / "satellites.csv", folder / users


def test_threads_load_the_network_of_one(large_files):
    # A user in the second half with a link to a satellite that reaches the gateways.
    row = next(row for row in range(300_000, 400_000) if row * 7919 % 613 in (1, 3, 5))
    user = f"UT_{row // 7}"
    one = satroute.load(*files(large_files), threads=1)
    for threads in (None, 2, 4):
        many = satroute.load(*files(large_files), threads=threads)
        assert many.names() == one.names()
        assert many.links() == one.links()
        assert many.route(user, "GW_A") == one.route(user, "GW_A")


def test_threads_report_the_first_error_where_one_thread_does(large_files):
    with pytest.raises(satroute.LoadError) as expected:
        satroute.load(*files(large_files, "bad_users.csv"), threads=1)
    assert expected.value.kind == "field_count"
    for threads in (2, 4):
        with pytest.raises(satroute.LoadError) as raised:
            satroute.load(*files(large_files, "bad_users.csv"), threads=threads)
        error, want = raised.value, expected.value
        assert str(error) == str(want)
        assert (error.kind, error.line, error.byte, error.record, error.field) == (
            want.kind,
            want.line,
            want.byte,
            want.record,
            want.field,
        )


@pytest.mark.parametrize("threads, error", [(0, ValueError), (-3, ValueError), ("2", TypeError)])
def test_a_thread_count_is_a_whole_number_from_one(large_files, threads, error):
    with pytest.raises(error):
        satroute.load(*files(large_files), threads=threads)
