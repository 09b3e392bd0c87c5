// A route found, with its names, and the cost and length of one without them.
#pragma once

#include "satroute/standard.h"

#include <cstddef>
#include <string>
#include <vector>

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// A route: the names of its nodes from the start to the goal, both included, and its total cost
// (the link costs added in route order, as the search added them).
struct Route {
    std::vector<std::string> nodes;
    double cost = 0.0;
};

// A route's cost and length without its names: the same numbers as the Route.
struct RouteCost {
    double cost = 0.0;
    std::size_t hops = 0;  // links on the route: its node count less one
};

}  // namespace satroute

#pragma GCC visibility pop
