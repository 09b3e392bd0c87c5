"""Ground sites for constellations, from a CSV file or a pandas.DataFrame."""

from __future__ import annotations

from . import _satroute


def sites(source) -> _satroute.Sites:
    """Ground sites from a CSV file (a path) or a pandas.DataFrame (see the stubs)."""
    to_csv = getattr(source, "to_csv", None)
    if callable(to_csv):
        # The DataFrame's rows as the file would hold them: one parser, one set of checks, and
        # its line numbers are the row's number plus 2 (the header is line 1).
        return _satroute._parse_sites(to_csv(index=False, lineterminator="\n"), "DataFrame")
    return _satroute._read_sites(source)


sites.__module__ = "satroute"  # where users find it
