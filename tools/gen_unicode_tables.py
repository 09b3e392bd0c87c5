#!/usr/bin/env python3
"""Generates src/base/unicode_tables.inc: the code points that the quoted form of a node name writes
as a \\u{...} escape, and the controls and format characters that the spreadsheet-safe CSV
form (src/csv/csv_writer.cpp) escapes.

Data sources, all Unicode 14.0.0:
  * Python's `unicodedata` module (unidata_version "14.0.0", e.g. /usr/bin/python3, Python 3.11):
    general categories; this is the source of truth for them.
  * Perl 5.36's `Unicode::UCD` (UnicodeVersion "14.0.0"), through `prop_invlist`:
    the Grapheme_Extend property, which `unicodedata` does not expose, and the same general
    categories again, which must agree with Python's code point for code point.

The table is the union of
    Grapheme_Extend, gc=Cc, gc=Cf, gc=Cs, gc=Co, gc=Cn, gc=Zl, gc=Zp, gc=Zs
minus the space U+0020, written as sorted, merged, inclusive ranges. Tab, line feed and carriage
return (gc=Cc) stay in the table: it holds the Unicode classes exactly, and src/base/quote.cpp gives
those three (and the double quote and backslash, which are in no class) their short escapes.

The second table is gc=Cc, gc=Cf, gc=Zl and gc=Zp: what can move a terminal's cursor or change how
the text around it is shown (escape sequences, bidirectional overrides, zero-width characters,
line separators), without the marks, spaces and unassigned code points that the quoted form
escapes too.

Usage:
    gen_unicode_tables.py OUTPUT          write the table to OUTPUT
    gen_unicode_tables.py --check FILE    exit 0 when FILE equals what would be written now,
                                          1 (with a message) when it differs or is missing
Any disagreement between the sources, or a wrong Unicode version, stops the script with exit
status 2 and a message; nothing is written then.
"""

import difflib
import shutil
import subprocess
import sys
import unicodedata

UNICODE_VERSION = "14.0.0"
MAX_CODE_POINT = 0x10FFFF
SPACE = 0x20

# General categories whose characters are escaped.
ESCAPED_CATEGORIES = ("Cc", "Cf", "Cs", "Co", "Cn", "Zl", "Zp", "Zs")
# General categories of the controls and format characters (a subset of the above).
CONTROL_CATEGORIES = ("Cc", "Cf", "Zl", "Zp")

RANGES_PER_LINE = 4

PERL_SCRIPT = r"""
use strict;
use warnings;
use Unicode::UCD qw(prop_invlist);
print "version ", Unicode::UCD::UnicodeVersion(), "\n";
for my $property (@ARGV) {
    my @list = prop_invlist($property);
    die "Unicode::UCD does not know the property $property\n" unless @list;
    print join(" ", $property, @list), "\n";
}
"""


class SourceError(Exception):
    """The data sources are missing, of the wrong version, or disagree."""


def check_python_version():
    if unicodedata.unidata_version != UNICODE_VERSION:
        raise SourceError(
            f"this Python ({sys.executable}) has unicodedata of Unicode "
            f"{unicodedata.unidata_version}, but the tables must follow Unicode "
            f"{UNICODE_VERSION}; run the script with a Python whose "
            f"unicodedata.unidata_version is {UNICODE_VERSION} (Python 3.11, e.g. /usr/bin/python3)"
        )


def ranges_from_invlist(invlist):
    """Turns a Perl inversion list (starts of alternating in/out runs) into inclusive ranges."""
    bounds = list(invlist)
    if len(bounds) % 2 == 1:
        bounds.append(MAX_CODE_POINT + 1)
    return [(bounds[i], bounds[i + 1] - 1) for i in range(0, len(bounds), 2)]


def perl_properties(properties):
    """Returns {property: [(first, last), ...]} as Perl's Unicode::UCD has them."""
    perl = shutil.which("perl")
    if perl is None:
        raise SourceError("perl (5.36, with Unicode::UCD) is needed and was not found on PATH")
    result = subprocess.run(
        [perl, "-e", PERL_SCRIPT, *properties],
        capture_output=True,
        text=True,
        env={"PATH": "/usr/bin:/bin", "LC_ALL": "C"},
        check=False,
    )
    if result.returncode != 0:
        raise SourceError(f"perl failed (exit {result.returncode}): {result.stderr.strip()}")
    lines = result.stdout.splitlines()
    version = lines[0].split()[1] if lines and lines[0].startswith("version ") else None
    if version != UNICODE_VERSION:
        raise SourceError(
            f"Perl's Unicode::UCD has Unicode {version}, but the tables must follow Unicode "
            f"{UNICODE_VERSION}; use Perl 5.36"
        )
    found = {}
    for line in lines[1:]:
        name, *numbers = line.split()
        found[name] = ranges_from_invlist(int(n) for n in numbers)
    missing = [p for p in properties if p not in found]
    if missing:
        raise SourceError(f"perl printed no data for {', '.join(missing)}")
    return found


def ranges_from_points(points):
    """Sorted, merged inclusive ranges covering exactly `points`."""
    ranges = []
    for cp in sorted(points):
        if ranges and ranges[-1][1] + 1 == cp:
            ranges[-1] = (ranges[-1][0], cp)
        else:
            ranges.append((cp, cp))
    return ranges


def points_from_ranges(ranges):
    return {cp for first, last in ranges for cp in range(first, last + 1)}


def python_categories():
    """Returns {category: set of code points} for every code point, from unicodedata."""
    by_category = {}
    for cp in range(MAX_CODE_POINT + 1):
        by_category.setdefault(unicodedata.category(chr(cp)), set()).add(cp)
    return by_category


def describe_difference(label, python_points, perl_points):
    only_python = ranges_from_points(python_points - perl_points)
    only_perl = ranges_from_points(perl_points - python_points)

    def show(ranges):
        shown = ", ".join(f"U+{a:04X}..U+{b:04X}" for a, b in ranges[:8])
        return shown + (f" and {len(ranges) - 8} more ranges" if len(ranges) > 8 else "")

    return (
        f"{label}: Python's unicodedata and Perl's Unicode::UCD disagree; "
        f"only in Python: {show(only_python) or 'none'}; only in Perl: {show(only_perl) or 'none'}"
    )


def escaped_ranges():
    """The code points to escape and the controls and format characters, after cross-checking
    the two sources: (escaped ranges, control ranges)."""
    check_python_version()
    perl = perl_properties(["Grapheme_Extend"] + [f"gc={c}" for c in ESCAPED_CATEGORIES])
    by_category = python_categories()

    escaped = set()
    for category in ESCAPED_CATEGORIES:
        python_points = by_category.get(category, set())
        perl_points = points_from_ranges(perl[f"gc={category}"])
        if python_points != perl_points:
            raise SourceError(describe_difference(f"gc={category}", python_points, perl_points))
        escaped |= python_points
    controls = set()
    for category in CONTROL_CATEGORIES:
        controls |= by_category.get(category, set())

    # Grapheme_Extend is Mn + Me + Other_Grapheme_Extend: every nonspacing and enclosing mark
    # must be in Perl's list, or that list is not what it claims to be.
    grapheme_extend = points_from_ranges(perl["Grapheme_Extend"])
    marks = by_category.get("Mn", set()) | by_category.get("Me", set())
    if not marks <= grapheme_extend:
        stray = ranges_from_points(marks - grapheme_extend)
        raise SourceError(
            f"Perl's Grapheme_Extend lacks {len(stray)} ranges of gc=Mn/Me marks, "
            f"first U+{stray[0][0]:04X}..U+{stray[0][1]:04X}"
        )
    escaped |= grapheme_extend

    escaped.discard(SPACE)
    return ranges_from_points(escaped), ranges_from_points(controls)


def render_table(name, ranges):
    lines = [f"constexpr CodePointRange {name}[{len(ranges)}] = {{"]
    cells = [f"{{0x{first:06x}, 0x{last:06x}}}," for first, last in ranges]
    for i in range(0, len(cells), RANGES_PER_LINE):
        lines.append("    " + " ".join(cells[i : i + RANGES_PER_LINE]))
    lines.append("};")
    return lines


def render(ranges, controls):
    lines = [
        "// This file is generated by tools/gen_unicode_tables.py from Python's unicodedata",
        "// (general categories) and Perl 5.36's Unicode::UCD (Grapheme_Extend; general categories",
        f"// cross-checked), Unicode {UNICODE_VERSION}. Do not edit.",
        "//",
        "// The code points that the quoted form writes as \\u{...}: Grapheme_Extend and general",
        "// categories " + ", ".join(ESCAPED_CATEGORIES) + ", minus the space U+0020.",
        "// Tab, line feed and carriage return are in it (gc=Cc); src/base/quote.cpp gives them",
        "// their short escapes before it looks here. Sorted, merged, inclusive ranges.",
        "// clang-format off",
        "",
        "struct CodePointRange {",
        "    char32_t first;",
        "    char32_t last;",
        "};",
        "",
        *render_table("kCodePointEscapeRanges", ranges),
        "",
        "// The controls and format characters: general categories "
        + ", ".join(CONTROL_CATEGORIES)
        + ".",
        "// Sorted, merged, inclusive ranges.",
        *render_table("kControlRanges", controls),
        "",
        "// clang-format on",
    ]
    return "\n".join(lines) + "\n"


def main(argv):
    args = argv[1:]
    check = bool(args) and args[0] == "--check"
    if check:
        args = args[1:]
    if len(args) != 1 or args[0].startswith("-"):
        print(
            "usage: gen_unicode_tables.py OUTPUT\n       gen_unicode_tables.py --check FILE",
            file=sys.stderr,
        )
        return 2
    path = args[0]

    try:
        text = render(*escaped_ranges())
    except SourceError as error:
        print(f"gen_unicode_tables.py: {error}", file=sys.stderr)
        return 2

    if not check:
        with open(path, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        return 0

    try:
        with open(path, encoding="utf-8", newline="") as existing:
            current = existing.read()
    except OSError as error:
        print(f"gen_unicode_tables.py: cannot read {path}: {error.strerror}", file=sys.stderr)
        return 1
    if current == text:
        return 0
    diff = list(
        difflib.unified_diff(
            current.splitlines(keepends=True),
            text.splitlines(keepends=True),
            fromfile=f"{path} (committed)",
            tofile=f"{path} (generated now)",
        )
    )
    print(
        f"gen_unicode_tables.py: {path} is out of date; regenerate it with\n"
        f"    python3 tools/gen_unicode_tables.py {path}\n"
        f"Difference ({len(diff)} diff lines, first 40 shown):",
        file=sys.stderr,
    )
    sys.stderr.writelines(diff[:40])
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
