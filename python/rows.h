// Link rows from Python objects, read in C++: tuples, a pandas DataFrame, or a mapping of
// columns (sequences of str and of numbers, numpy arrays).
#pragma once

#include <pybind11/pybind11.h>

#include <string>
#include <variant>

#include "satroute/satroute.h"

namespace satroute_python {

// Adds the rows of `rows`, as `role`, to `builder`. Raises TypeError or ValueError (naming the
// role, the column and the row) for what is not rows; gives the builder's own failure.
// `cost_column`, when not empty, is the column of the rows' costs (a builder of
// CostRule::cost_column()): a column of that name, or the fourth item of a tuple row.
[[nodiscard]] std::optional<satroute::BuildFailure> add_rows(satroute::NetworkBuilder& builder,
                                                             satroute::FileRole role,
                                                             const pybind11::handle& rows,
                                                             const std::string& cost_column = {});

}  // namespace satroute_python
