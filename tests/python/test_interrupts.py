"""Ctrl-C and interpreter exit while the module works: each case runs a script in a Python of its
own, as a user's program would run, and sends it SIGINT (or lets it end) while it is inside a
long call."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# Generous, for a loaded machine: a call that ignores the signal runs for many seconds (or for
# ever) before it looks at it.
ENDS_WITHIN = 3.0


def start_script(body: str, *args) -> subprocess.Popen:
    """Starts `body` in its own interpreter; it prints "ready" just before its long call."""
    return subprocess.Popen(
        [sys.executable, "-c", textwrap.dedent(body), *map(str, args)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )


def interrupt_when_inside(process: subprocess.Popen, inside_for: float = 0.5) -> tuple[str, str]:
    """Waits for "ready", lets the call run a while, sends SIGINT, and checks that the script
    ends soon after; gives its standard output and error."""
    assert process.stdout.readline() == "ready\n", process.communicate()
    time.sleep(inside_for)
    sent = time.monotonic()
    process.send_signal(signal.SIGINT)
    try:
        out, err = process.communicate(timeout=30)
    finally:
        process.kill()
    took = time.monotonic() - sent
    assert took < ENDS_WITHIN, f"ended {took:.1f} s after SIGINT; stderr:\n{err}"
    assert process.returncode == 0, err
    return out, err


def write_ties(path, count: int) -> None:
    """One start S with `count` links of cost 0: every node the search finds ties with the
    others."""
    rows = "".join(f"S,N{i}X,0\n" for i in range(count))
    path.write_text("Source,Dest,Range\n" + rows)


@pytest.fixture
def header_only(tmp_path):
    path = tmp_path / "header.csv"
    path.write_text("Source,Dest,Range\n")
    return path


def test_ctrl_c_opening_a_fifo_without_writer(tmp_path, header_only):
    fifo = tmp_path / "links.fifo"
    os.mkfifo(fifo)
    process = start_script(
        """
        import sys, satroute
        print("ready", flush=True)
        try:
            satroute.load(sys.argv[1], sys.argv[2], sys.argv[2])
        except KeyboardInterrupt:
            print("interrupted")
        """,
        fifo,
        header_only,
    )
    out, _ = interrupt_when_inside(process)
    assert out == "interrupted\n"


def test_ctrl_c_during_a_load_on_threads(tmp_path, header_only):
    # A user file of about 160 MB, loaded on eight threads: its users come back in every tenth,
    # so that the chunks' appends and the last step of the load have links to join and copy.
    users = tmp_path / "users.csv"
    block = "".join(f"UT_{i},S{i % 613},{i % 9973}.5\n" for i in range(200_000))
    with open(users, "w") as out:
        out.write("Source,Dest,Range\n")
        for _ in range(40):
            out.write(block)
    process = start_script(
        """
        import sys, time, satroute
        start = time.monotonic()
        satroute.load(sys.argv[1], sys.argv[1], sys.argv[2], threads=8)
        print(time.monotonic() - start, flush=True)
        print("ready", flush=True)
        try:
            satroute.load(sys.argv[1], sys.argv[1], sys.argv[2], threads=8)
            print("loaded")
        except KeyboardInterrupt:
            print("interrupted")
        """,
        header_only,
        users,
    )
    took_whole = float(process.stdout.readline())
    # The signal comes at a third of the load, which then ends within a second (a load that
    # waited for its threads or their appends before it looked would print "loaded").
    out, _ = interrupt_when_inside(process, inside_for=took_whole / 3)
    assert out == "interrupted\n"


def test_ctrl_c_during_a_load_that_does_not_end(tmp_path, header_only):
    # A writer that never stops: the load reads and loads rows until it is interrupted.
    fifo = tmp_path / "links.fifo"
    os.mkfifo(fifo)
    note = "n" * 200
    writer = subprocess.Popen(
        [
            "sh",
            "-c",
            f'{{ echo Source,Dest,Range,Note; exec yes U,SAT1,1,{note}; }} > "$0"',
            str(fifo),
        ],
        stderr=subprocess.DEVNULL,
    )
    try:
        process = start_script(
            """
            import sys, satroute
            print("ready", flush=True)
            try:
                satroute.load(sys.argv[1], sys.argv[2], sys.argv[2])
            except KeyboardInterrupt:
                print("interrupted")
            net = satroute.load(sys.argv[2], sys.argv[2], sys.argv[2])
            print(len(net))
            """,
            fifo,
            header_only,
        )
        out, _ = interrupt_when_inside(process)
        assert out == "interrupted\n0\n"
    finally:
        writer.kill()
        writer.wait()


@pytest.mark.parametrize(
    "call",
    [
        "net.route('S', 'Nowhere')",
        "net.routes_from('S')",
        "net.routes('S', 'N5X', k=2)",
        "net.disjoint_routes('S', 'N5X', k=2)",
    ],
)
def test_ctrl_c_during_a_long_search_leaves_the_network_usable(tmp_path, header_only, call):
    users = tmp_path / "users.csv"
    write_ties(users, 200_000)
    process = start_script(
        f"""
        import sys, satroute
        net = satroute.load(sys.argv[1], sys.argv[1], sys.argv[2])
        print("ready", flush=True)
        try:
            while True:
                try:
                    {call}
                except satroute.NoRoute:
                    pass
        except KeyboardInterrupt:
            print("interrupted")
        print(net.route("S", "N5X").nodes)
        """,
        header_only,
        users,
    )
    out, _ = interrupt_when_inside(process)
    assert out == "interrupted\n['S', 'N5X']\n"


def test_interpreter_exit_with_daemon_threads_inside_calls(tmp_path, header_only):
    users = tmp_path / "users.csv"
    write_ties(users, 2_000)
    script = """
        import sys, threading, time, satroute
        net = satroute.load(sys.argv[1], sys.argv[1], sys.argv[2])

        def search():
            while True:
                try:
                    net.route("S", "Nowhere")
                except satroute.NoRoute:
                    pass

        for _ in range(8):
            threading.Thread(target=search, daemon=True).start()
        time.sleep(0.1)
        """
    for _ in range(10):  # one exit in two or so aborted when the GIL was taken back by a guard
        done = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(script), str(header_only), str(users)],
            capture_output=True,
            text=True,
            timeout=60,
        )
        assert (done.returncode, done.stderr) == (0, "")
