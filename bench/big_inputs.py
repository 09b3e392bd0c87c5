#!/usr/bin/env python3
"""Hostile and huge link files: satroute must finish each with the right outcome, in time and
memory proportional to what it must keep, with no quadratic step.

    python3 bench/big_inputs.py [--binary build/default/satroute] [--only NAME] [--keep DIR]

Each case writes its three link files into a scratch folder (several hundred MB in all; nothing
is kept unless --keep is given), runs satroute once and prints its wall time, peak RSS, the input
size and the outcome. A wrong outcome (exit status, route or message) ends with status 1. The
cases take a few minutes in all, so they are not part of the regular test run.
"""

import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run_bench import Launcher  # noqa: E402

HEADER = "Source,Dest,Range\n"
SMALL_GATEWAYS = HEADER + "GW,S1,1\n"
SMALL_SATELLITES = HEADER + "S1,S2,2\nS2,S1,2\n"


def write(path, *chunks):
    with open(path, "w", encoding="utf-8", newline="") as f:
        for chunk in chunks:
            f.write(chunk)


def many_rows(path, rows):
    """`rows` user rows, users in groups of 25 links, then the query user's own links."""
    with open(path, "w", encoding="ascii", newline="") as f:
        f.write(HEADER)
        block = []
        for i in range(rows):
            block.append(f"UT_{i // 25:07d}X,S{1 + i % 2},{500 + i % 1000}.125\n")
            if len(block) == 100_000:
                f.write("".join(block))
                block.clear()
        f.write("".join(block))
        f.write("U,S1,700\n")


def case_rows(d):
    many_rows(os.path.join(d, "users.csv"), 10_000_000)
    return ["U", "GW"], 0, '"U"\n"S1"\n"GW"\n', None


def case_long_name(d):
    name = "N" * (10 << 20)
    write(os.path.join(d, "users.csv"), HEADER, f"{name},S1,5\nU,{name},1\n")
    # The route passes through the 10 MB name, which is printed whole.
    return ["U", "GW"], 0, f'"U"\n"{name}"\n"S1"\n"GW"\n', None


def case_quoted_field(d):
    # A 100 MB quoted name full of commas, line breaks and doubled quotes, on the route.
    piece = 'a,b\r\nc""d\n'
    count = (100 << 20) // len(piece)
    field = '"' + piece * count + '"'
    write(os.path.join(d, "users.csv"), HEADER, "U,", field, ",1\n", field, ",S1,1\n")
    printed = ('a,b\\r\\nc\\"d\\n') * count
    return ["U", "GW"], 0, f'"U"\n"{printed}"\n"S1"\n"GW"\n', None


def case_blank_lines(d):
    write(
        os.path.join(d, "users.csv"),
        HEADER,
        "\n" * 1_000_000,
        "\r\n" * 1_000_000,
        "U,S1,3\n",
        "\r" * 1_000_000,
    )
    return ["U", "GW"], 0, '"U"\n"S1"\n"GW"\n', None


def case_bad_row_at_the_end(d):
    many_rows(os.path.join(d, "users.csv"), 2_000_000)
    with open(os.path.join(d, "users.csv"), "a", encoding="ascii") as f:
        f.write("V,S1\n")
    return ["U", "GW"], 101, "", "Error Parsing User Data.: field count error at line 2000003"


def case_hub_of_ties(d):
    # One user linked to 200,000 satellites at the same range: 200,000 equal costs queued at once.
    spokes = 200_000
    write(os.path.join(d, "gateways.csv"), HEADER, f"GW,S{spokes - 1}1,1\n")
    write(os.path.join(d, "satellites.csv"), HEADER)
    write(os.path.join(d, "users.csv"), HEADER, "".join(f"U,S{i}1,1\n" for i in range(spokes)))
    return ["U", "GW"], 0, f'"U"\n"S{spokes - 1}1"\n"GW"\n', None


def case_star(d):
    # 2,000,000 users all linked to one satellite, and that satellite to each of them: one node
    # with two million links in, and one with two million links out.
    users = 2_000_000
    write(
        os.path.join(d, "satellites.csv"),
        HEADER,
        "".join(f"S1,UT_{i}X,{1 + i % 7}\n" for i in range(users)),
    )
    write(
        os.path.join(d, "users.csv"),
        HEADER,
        "".join(f"UT_{i}X,S1,{1 + i % 5}\n" for i in range(users)),
    )
    return ["UT_1999999X", "GW"], 0, '"UT_1999999X"\n"S1"\n"GW"\n', None


def case_long_chain(d):
    # A route of 1,000,000 hops: users in a chain, the last one linked to the gateway's satellite.
    hops = 1_000_000
    rows = [f"N{i}X,N{i + 1}X,1\n" for i in range(hops - 1)]
    rows.append(f"N{hops - 1}X,S1,1\n")
    write(os.path.join(d, "users.csv"), HEADER, "".join(rows))
    route = "".join(f'"N{i}X"\n' for i in range(hops)) + '"S1"\n"GW"\n'
    return ["N0X", "GW"], 0, route, None


CASES = {
    "rows_10M": case_rows,
    "name_10MB": case_long_name,
    "quoted_field_100MB": case_quoted_field,
    "blank_lines_3M": case_blank_lines,
    "bad_row_after_2M": case_bad_row_at_the_end,
    "hub_of_ties_200k": case_hub_of_ties,
    "star_2M": case_star,
    "chain_1M": case_long_chain,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", default="build/default/satroute")
    parser.add_argument("--only", choices=sorted(CASES))
    parser.add_argument("--keep", help="write the files here and keep them")
    args = parser.parse_args()
    if not os.path.exists(args.binary):
        print(f"no binary at {args.binary}: build it first (see README.md)", file=sys.stderr)
        return 2

    launcher = Launcher()
    failed = 0
    print(f"{'case':<22} {'input':>10} {'wall':>8} {'peak RSS':>10} {'RSS/input':>9}  outcome")
    for name, make in CASES.items():
        if args.only and name != args.only:
            continue
        d = os.path.join(args.keep, name) if args.keep else tempfile.mkdtemp(prefix="satroute-big-")
        os.makedirs(d, exist_ok=True)
        try:
            write(os.path.join(d, "gateways.csv"), SMALL_GATEWAYS)
            write(os.path.join(d, "satellites.csv"), SMALL_SATELLITES)
            query, status, stdout, stop = make(d)
            files = [os.path.join(d, f) for f in ("gateways.csv", "satellites.csv", "users.csv")]
            size = sum(os.path.getsize(f) for f in files)
            run = launcher.run([args.binary, *query, *files])
            ok = run.status == status
            if stdout and run.stdout.decode("utf-8", "replace") != stdout:
                ok = False
            if stop and stop not in run.stderr.decode("utf-8", "replace"):
                ok = False
            if status == 0 and run.stderr:
                ok = False
            outcome = f"exit {run.status}" + ("" if ok else "  WRONG OUTCOME")
            print(
                f"{name:<22} {size / 2**20:>8.1f}MB {run.wall:>7.2f}s "
                f"{run.max_rss / 2**20:>8.1f}MB {run.max_rss / size:>9.2f}  {outcome}"
            )
            if not ok:
                failed += 1
                print(run.stderr.decode("utf-8", "replace")[:500], file=sys.stderr)
        finally:
            if not args.keep:
                shutil.rmtree(d, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
