// A link cost, and the one order costs are compared in everywhere.
#pragma once

namespace satroute {

// A link cost: a double under a total order in which NaN is above every number and equal to
// itself, and -0 equals 0. Sums are plain double additions.
using Cost = double;

// a < b in that order: NaN last. Inline, as every search and load compares costs with it.
[[nodiscard]] constexpr bool cost_less(Cost a, Cost b) noexcept {
    return a < b || (b != b && a == a);
}

// a == b in that order: NaN equals NaN.
[[nodiscard]] constexpr bool cost_equal(Cost a, Cost b) noexcept {
    return a == b || (a != a && b != b);
}

}  // namespace satroute
