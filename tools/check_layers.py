#!/usr/bin/env python3
"""Fails when a file under src/ includes a file of a higher layer.

The folders of src/ are layers, lowest first in LAYERS: a file may include its own layer's files
and those of the layers below it, never one above. The public headers (include/satroute/) are
the library's face, built on the query layer: only the query layer and those above it include
them.

    tools/check_layers.py [SRC_DIR]
"""
import pathlib
import re
import sys

LAYERS = [
    "base",
    "orbit",
    "csv",
    "rows",
    "graph",
    "load",
    "search",
    "query",
    "constellation",
    "sweep",
    "cli",
]
PUBLIC_FROM = "query"  # the lowest layer that may include include/satroute/*.h
# Lower layers that implement a public header of their own, which needs no layer above them.
OWN_PUBLIC = {"orbit": {"satroute/orbit.h"}}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def problems(src):
    rank = {layer: i for i, layer in enumerate(LAYERS)}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp", ".inc") or not path.is_file():
            continue
        rel = path.relative_to(src)
        if len(rel.parts) != 2 or rel.parts[0] not in rank:
            yield f"{rel}: not in a layer folder ({', '.join(LAYERS)})"
            continue
        layer = rel.parts[0]
        text = path.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            head = target.split("/")[0]
            if head == "satroute":
                if rank[layer] < rank[PUBLIC_FROM] and target not in OWN_PUBLIC.get(layer, ()):
                    yield (
                        f"{rel}:{number}: includes the public header {target}; only {PUBLIC_FROM}"
                        " and the layers above it may"
                    )
            elif head in rank:
                if rank[head] > rank[layer]:
                    yield (
                        f"{rel}:{number}: the {layer} layer includes {target},"
                        f" of the higher {head} layer"
                    )
            else:
                yield (
                    f"{rel}:{number}: includes {target}, which names no layer"
                    ' (write "LAYER/FILE")'
                )


def main():
    src = pathlib.Path(
        sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).parent.parent / "src"
    )
    found = list(problems(src))
    for problem in found:
        print(problem)
    if found:
        print(
            f"{len(found)} include(s) against the layer order {' < '.join(LAYERS)}", file=sys.stderr
        )
        return 1
    print(f"layers in order: {' < '.join(LAYERS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
