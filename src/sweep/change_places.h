// Where two consecutive steps' rows differ, by the rows' places: what step_changes() gives, in
// the same order, without copying names; for SweepRows and for StepTables alike.
#pragma once

#include <span>
#include <vector>

#include "satroute/sweep.h"

namespace satroute {

[[nodiscard]] std::vector<SweepChangePlace> step_change_places(std::span<const SweepRow> before,
                                                               std::span<const SweepRow> after);

// Routes are compared by their names wherever both tables keep them (a sweep's always do), else
// by route_key.
[[nodiscard]] std::vector<SweepChangePlace> step_change_places(const StepTable& before,
                                                               const StepTable& after);

}  // namespace satroute
