// The library's failure values raised as Python exceptions: the module's exception classes and
// the one table that says which class each kind of failure raises.
#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "satroute/satroute.h"
#include "satroute/sweep.h"

namespace satroute_python {

// A file that cannot be opened is an OSError(errno, strerror, filename): Python makes it the
// subclass for the number (FileNotFoundError, PermissionError, ...). Memory run out is Python's
// own MemoryError, with the library's words. Everything else is a LoadError naming the file,
// the row and the field. `message`: the error's text, by default the failure's describe().
[[noreturn]] void raise_load_failure(const satroute::LoadFailure& failure,
                                     const std::optional<std::string>& message = std::nullopt);

// Rows from memory that make no network: a LoadError naming the role and the row, or Python's
// MemoryError with the library's words.
[[noreturn]] void raise_build_failure(const satroute::BuildFailure& failure);

// A RouteError of the failure's kind (MemoryError for memory run out). `goal` is None for a
// search from a start to every node. `message`: the error's text, by default the failure's
// describe().
[[noreturn]] void raise_route_failure(const satroute::RouteFailure& failure,
                                      const std::optional<std::string>& goal,
                                      const std::optional<std::string>& message = std::nullopt);

// A step that failed raises what load() or a route would, with the step and folder named.
[[noreturn]] void raise_sweep_failure(const satroute::SweepFailure& failure);

// An element set that cannot be read or propagated: OrbitError with kind, file, line and detail;
// a file that cannot be opened an OSError(errno, strerror, filename).
[[noreturn]] void raise_orbit_failure(const satroute::OrbitFailure& failure);

// Bytes that are no step's rows: ValueError (MemoryError for memory run out).
[[noreturn]] void raise_decode_failure(const satroute::StepDecodeFailure& failure);

}  // namespace satroute_python
