// Routes over a frozen graph: the cheapest route between two names, the routes from one name to
// every node it reaches, every node's route to the nearest of some goals, and the printed form
// of a route.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "graph/graph.h"
#include "graph/reverse_links.h"
#include "satroute/satroute.h"
#include "search/exclusions.h"
#include "search/search.h"
#include "search/search_trees.h"

namespace satroute {

// A route as node ids, start first, its total cost and length (route_length.h).
struct IdRoute {
    std::vector<NodeId> nodes;
    Cost cost = 0.0;
    Cost length = 0.0;
};

// The cheapest route from `src_user` to `dst_gateway` over the frozen `graph`, without what
// `exclusions` leave out (an excluded start is unknown).
[[nodiscard]] std::variant<IdRoute, RouteFailure> find_route(const Graph& graph,
                                                             std::string_view src_user,
                                                             std::string_view dst_gateway,
                                                             SearchWorkspace& workspace,
                                                             const Exclusions& exclusions = {});

// One search from `from`; with `goals`, it ends once each of them is settled. Gives the tree of
// the settled nodes, with routes to all of them (only to `goals`, when given), in the order they
// were settled; with goals, the tree keeps only the nodes on their routes.
[[nodiscard]] std::variant<SearchTree, RouteFailure> find_routes_from(
    const Graph& graph, std::string_view from, const std::vector<std::string_view>* goals,
    SearchWorkspace& workspace, const Exclusions& exclusions = {});

// For every node, its cheapest route to the nearest of `goals` (node ids, in the order given),
// in one search over `reverse`, the graph's links turned around. Excluded goals are left out.
[[nodiscard]] std::variant<GoalTable, RouteFailure> find_routes_to(
    const Graph& graph, const ReverseLinks& reverse, std::span<const NodeId> goals,
    SearchWorkspace& workspace, const Exclusions& exclusions = {});

// The text printed for a route: each name in the quoted form on its own line.
[[nodiscard]] std::string format_route(const Graph& graph, const std::vector<NodeId>& route);

}  // namespace satroute
