// Link rows from Python objects, read in C++: tuples, a pandas DataFrame, or a mapping of
// columns (sequences of str and of numbers, numpy arrays).
#pragma once

#include <pybind11/pybind11.h>

#include <variant>

#include "satroute/satroute.h"

namespace satroute_python {

// Adds the rows of `rows`, as `role`, to `builder`. Raises TypeError or ValueError (naming the
// role, the column and the row) for what is not rows; gives the builder's own failure.
[[nodiscard]] std::optional<satroute::BuildFailure> add_rows(satroute::NetworkBuilder& builder,
                                                             satroute::FileRole role,
                                                             const pybind11::handle& rows);

}  // namespace satroute_python
