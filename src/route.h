// Routes over a frozen graph: the cheapest route between two names, the routes from one name to
// every node it reaches, and the printed form of a route.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph.h"
#include "satroute/satroute.h"
#include "search.h"

namespace satroute {

// A route as node ids, start first, and its total cost.
struct IdRoute {
    std::vector<NodeId> nodes;
    Cost cost = 0.0;
};

// The cheapest route from `src_user` to `dst_gateway` over the frozen `graph`.
[[nodiscard]] std::variant<IdRoute, RouteFailure> find_route(const Graph& graph,
                                                             std::string_view src_user,
                                                             std::string_view dst_gateway,
                                                             SearchWorkspace& workspace);

// One search from `from`; with `goals`, it ends once each of them is settled. Gives the routes to
// the settled nodes (only to `goals`, when given), in the order they were settled.
[[nodiscard]] std::variant<std::vector<IdRoute>, RouteFailure> find_routes_from(
    const Graph& graph, std::string_view from, const std::vector<std::string_view>* goals,
    SearchWorkspace& workspace);

// The text printed for a route: each name in the quoted form on its own line.
[[nodiscard]] std::string format_route(const Graph& graph, const std::vector<NodeId>& route);

}  // namespace satroute
