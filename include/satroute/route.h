// A route found, with its names, and the cost and length of one without them.
#pragma once

#include "satroute/standard.h"

#include <cstddef>
#include <string>
#include <vector>

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// The speed of light in vacuum, in km/s: what a one-way propagation delay is worked out with.
inline constexpr double kLightKmPerSecond = 299'792.458;

// The one-way propagation delay in milliseconds over `length_km` kilometres:
// length_km / 299.792458 (one IEEE division). NaN stays NaN.
[[nodiscard]] constexpr double propagation_delay_ms(double length_km) noexcept {
    return length_km / (kLightKmPerSecond / 1000.0);
}

// A route: the names of its nodes from the start to the goal, both included, and its total cost
// (the link costs added in route order, as the search added them).
//
// Its length is the sum of its links' Range, added in route order, whatever the cost rule; the
// Range of each link is the one in the files (kept beside the costs, or the cost itself under
// the range rule), so the sum is exact to the rounding of those additions. Between two nodes
// joined by parallel links the step is the first of the cheapest. delay_ms is
// propagation_delay_ms(length_km). Both are NaN for a network loaded without its Ranges
// (LoadOptions::lengths false), such as the `satroute` command's.
struct Route {
    std::vector<std::string> nodes;
    double cost = 0.0;
    double length_km = 0.0;
    double delay_ms = 0.0;
};

// A route's cost and length without its names: the same numbers as the Route.
struct RouteCost {
    double cost = 0.0;
    std::size_t hops = 0;  // links on the route: its node count less one
    double length_km = 0.0;
    double delay_ms = 0.0;
};

}  // namespace satroute

#pragma GCC visibility pop
