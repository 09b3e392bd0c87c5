// The k cheapest loopless routes between two nodes, by Yen's algorithm.
#pragma once

#include <cstddef>
#include <vector>

#include "graph/graph.h"
#include "search/alternative_paths.h"
#include "search/exclusions.h"
#include "search/search.h"

namespace satroute {

// How many routes beyond the k asked for yen_routes() may find, to settle which routes of the
// k-th route's cost come first.
inline constexpr std::size_t kTieRoutes = 64;

// The `k` cheapest loopless routes from the start of `first` to its goal, in path_before()
// order, without what `exclusions` leave out. `first` is the cheapest route (route()'s); the
// others deviate from the routes found before them, each found by a Dijkstra search from the
// node where it leaves one (its spur) to the goal, with the route's earlier nodes blocked and
// the links the routes found so far take from there left out (Yen), from that route's own
// deviation on (Lawler). Every spur search runs in `workspace`, reused from one to the next, so a
// spur search costs what it reaches, never the size of the network.
//
// A route is a sequence of nodes: loopless means that no node is on it twice. Of several links
// from one node to another (parallel links) a route takes the cheapest, as route() does, so
// routes differ by their nodes, never by which parallel link they take.
//
// Routes of equal cost come in node id order (path_before). To give the first of them when the
// k-th route's cost is shared by more routes than fit, the search goes on past k routes while
// the next costs the same, finding at most kTieRoutes more: where more than that share it, which
// of them are given is the search's choice (costs are the k cheapest all the same).
//
// Throws SearchInterrupted when the thread's interrupt poll says to stop, std::bad_alloc when
// memory runs out. Ends NegativeLink when a spur search meets a link of negative cost.
[[nodiscard]] PathsEnd yen_routes(const Graph& graph, const IdPath& first, std::size_t k,
                                  const Exclusions& exclusions, SearchWorkspace& workspace,
                                  std::vector<IdPath>& routes);

// The cost of the route through `nodes`: the cheapest link between each two in a row, added in
// route order, as a search from its start adds them.
[[nodiscard]] Cost cost_of_nodes(const Graph& graph, const std::vector<NodeId>& nodes);

}  // namespace satroute
