"""What the generator's check scripts share: the generator loaded as a module, and a list of
failed checks reported at the end."""

from __future__ import annotations

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
GEN = os.path.join(HERE, "gen_network.py")

sys.dont_write_bytecode = True  # no __pycache__ in the source tree


def load_generator():
    """tools/gen_network.py as the module gen_network."""
    spec = importlib.util.spec_from_file_location("gen_network", GEN)
    gen = importlib.util.module_from_spec(spec)
    sys.modules["gen_network"] = gen
    spec.loader.exec_module(gen)
    return gen


failures: list[str] = []


def check(cond: bool, what: str) -> None:
    if not cond:
        failures.append(what)


def finish(name: str) -> None:
    """Prints the failures and exits 1, or says that every check passed."""
    if failures:
        print(f"{len(failures)} failure(s):")
        for f in failures:
            print("  " + f)
        sys.exit(1)
    print(f"{name}: all checks passed")
