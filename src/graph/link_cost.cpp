/*
 * Gives NaN a fixed place among costs, equal to itself and after all numbers, so that sorting
 * stays consistent.
 */
#include "graph/link_cost.h"

#include <cmath>

namespace satroute {

bool cost_equal(Cost a, Cost b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}

bool cost_less(Cost a, Cost b) noexcept {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

}  // namespace satroute
