"""The instants of a constellation a sweep is asked at: start, start + step, ... up to stop."""

from __future__ import annotations

import collections.abc
import datetime
import inspect

from ._satroute import Constellation


class Instants(collections.abc.Sequence):
    """The instants start, start + step, ... up to stop (included when it falls on a step) of a
    constellation, as datetime.datetime values: what satroute.sweep() takes instead of step
    folders, each instant's network made from the constellation on the worker that answers
    it."""

    __slots__ = ("_constellation", "_start", "_step", "_count")

    def __init__(
        self,
        constellation: Constellation,
        start: datetime.datetime,
        stop: datetime.datetime,
        step: datetime.timedelta,
    ):
        if not isinstance(constellation, Constellation):
            raise TypeError(
                f"constellation must be a satroute.Constellation, not "
                f"{type(constellation).__name__}"
            )
        for name, value in (("start", start), ("stop", stop)):
            if not isinstance(value, datetime.datetime):
                raise TypeError(f"{name} must be a datetime.datetime, not {type(value).__name__}")
        if not isinstance(step, datetime.timedelta):
            raise TypeError(f"step must be a datetime.timedelta, not {type(step).__name__}")
        if step <= datetime.timedelta(0):
            raise ValueError(f"step must be more than 0, not {step}")
        if (start.tzinfo is None) != (stop.tzinfo is None):
            raise ValueError("start and stop must both be naive (UTC) or both be aware")
        if stop < start:
            raise ValueError(f"stop {stop.isoformat()} is before start {start.isoformat()}")
        self._constellation = constellation
        self._start = start
        self._step = step
        # Whole timedeltas divide exactly: no step is lost or added by rounding.
        self._count = (stop - start) // step + 1

    @property
    def constellation(self) -> Constellation:
        """The constellation whose instants these are."""
        return self._constellation

    @property
    def start(self) -> datetime.datetime:
        """The first instant."""
        return self._start

    @property
    def step(self) -> datetime.timedelta:
        """The time between two instants."""
        return self._step

    def __len__(self) -> int:
        return self._count

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(self._count))]
        if index < 0:
            index += self._count
        if not 0 <= index < self._count:
            raise IndexError(f"instant {index} is not among the {self._count} instants")
        return self._start + index * self._step

    def __repr__(self) -> str:
        last = self[-1].isoformat()
        return (
            f"<satroute.Instants: {self._count} from {self._start.isoformat()} to {last} "
            f"every {self._step}>"
        )


def _instants(
    self: Constellation,
    start: datetime.datetime,
    stop: datetime.datetime,
    step: datetime.timedelta,
) -> Instants:
    """The instants start, start + step, ... up to stop (both included when stop falls on a
    step), for satroute.sweep(instants, question, sites=...)."""
    return Instants(self, start, stop, step)


# As the module's own methods read: without the indentation of the source.
_instants.__doc__ = inspect.cleandoc(_instants.__doc__)
_instants.__name__ = "instants"
Instants.__module__ = "satroute"
Constellation.instants = _instants
