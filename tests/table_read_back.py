"""satroute-table's output read back with Python's csv module, as doc/satroute-table.md shows:
names that need quotes (commas, quotes, CR, LF, a byte-order mark, the empty name) come back
whole, in their columns and in the route.

usage: table_read_back.py SATROUTE_TABLE_BINARY
"""
import csv
import io
import subprocess
import sys
import tempfile
from pathlib import Path

FILES = {
    "gw.csv": b'Source,Dest,Range\n"G,""W""","S,""1",1\n"\xef\xbb\xbfGX",S2,1\n',
    "sats.csv": b'Source,Dest,Range\n"S,""1","S\r\n4",1\n"S\r\n4",S2,9\n',
    "users.csv": b'Source,Dest,Range\n"U,1","S,""1",1\n"say ""hi""","S\r\n4",2\n'
    b'"line\nbreak",S2,3\n"cr\rret",S2,4\n"\xef\xbb\xbf","S,""1",5\n,"S,""1",6\n'
    b' spaced ,S2,7\n"""",S9,8\n',
}
GOALS = ['G,"W"', "\ufeffGX", ""]
# user, gateway, hops, route
EXPECTED = [
    ("U,1", 'G,"W"', "2", ["U,1", 'S,"1', 'G,"W"']),
    ('say "hi"', "\ufeffGX", "3", ['say "hi"', "S\r\n4", "S2", "\ufeffGX"]),
    ("line\nbreak", "\ufeffGX", "2", ["line\nbreak", "S2", "\ufeffGX"]),
    ("cr\rret", "\ufeffGX", "2", ["cr\rret", "S2", "\ufeffGX"]),
    ("\ufeff", 'G,"W"', "2", ["\ufeff", 'S,"1', 'G,"W"']),
    ("", "", "0", [""]),
    (" spaced ", "\ufeffGX", "2", [" spaced ", "S2", "\ufeffGX"]),
    ('"', "", "", []),
]


def main() -> int:
    binary = str(Path(sys.argv[1]).resolve())
    with tempfile.TemporaryDirectory() as work:
        for name, data in FILES.items():
            Path(work, name).write_bytes(data)
        args = [binary, "--routes"]
        for goal in GOALS:
            args += ["--to", goal]
        done = subprocess.run(args + list(FILES), cwd=work, capture_output=True, check=False)
    if done.returncode != 0 or done.stderr:
        print(f"exit {done.returncode}: {done.stderr.decode(errors='replace')}")
        return 1
    rows = list(csv.DictReader(io.StringIO(done.stdout.decode("utf-8"), newline="")))
    got = [(r["user"], r["gateway"], r["hops"], next(csv.reader([r["route"]]), [])) for r in rows]
    if got != EXPECTED:
        print("read back:", *got, sep="\n")
        return 1
    costs = [float(r["cost"]) for r in rows]
    if costs[5] != 0.0 or costs[7] != float("inf") or not all(0 < c < 1e4 for c in costs[:5]):
        print("costs:", costs)
        return 1
    print(f"{len(rows)} rows read back")
    return 0


if __name__ == "__main__":
    sys.exit(main())
