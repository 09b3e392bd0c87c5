// What the searches for several routes between two nodes give: routes as node ids with their
// costs, and how such a search ended.
#pragma once

#include <optional>
#include <vector>

#include "graph/cost.h"
#include "graph/graph.h"

namespace satroute {

// A route as node ids, start first, and its cost: its links' costs added in route order.
// `length`: its links' Ranges added likewise, where the search knows which of parallel links it
// took (disjoint routes); empty where the route takes the cheapest of them (route_length()).
struct IdPath {
    std::vector<NodeId> nodes;
    Cost cost = 0.0;
    std::optional<Cost> length = {};
};

// How a search for several routes ended. The caller has checked that the start and the goal
// are nodes; a search that finds fewer routes than asked for (none included) ends Found.
struct PathsEnd {
    enum class Kind {
        Found,
        NegativeLink,  // a link of negative cost was about to be followed (link_*)
    };
    Kind kind = Kind::Found;
    NodeId link_source = 0;
    NodeId link_target = 0;
    Cost link_cost = 0.0;
};

// The order routes are given in: cheaper first (by cost_less, NaN last), and among routes of
// equal cost the one whose node ids, compared one by one from the start, are smaller first
// (node ids are the nodes' load order; a route that is a prefix of another cannot share its
// goal, so never ties with it).
[[nodiscard]] inline bool path_before(const IdPath& a, const IdPath& b) {
    if (cost_less(a.cost, b.cost)) return true;
    if (cost_less(b.cost, a.cost)) return false;
    return a.nodes < b.nodes;
}

}  // namespace satroute
