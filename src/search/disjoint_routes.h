// Up to k routes between two nodes that share no link (or no node but the two ends), of least
// total cost, as a minimum-cost flow.
#pragma once

#include <cstddef>
#include <vector>

#include "graph/graph.h"
#include "search/alternative_paths.h"
#include "search/exclusions.h"
#include "search/search.h"

namespace satroute {

// What the routes of a set may not share: a link, or a node other than the start and the goal
// (and then no link either).
enum class Separation { Links, Nodes };

// The set of at most `k` routes from `start` to `goal` that share nothing `separation` forbids,
// with as many routes as such a set can have (up to k), and of those sets one of least total
// cost; in path_before() order. Empty when the goal cannot be reached.
//
// Method: a minimum-cost flow of one unit a link from `start` to `goal`, grown one route at a
// time by successive shortest paths (each a Dijkstra search in `workspace` over the links left
// and the used links turned around, with costs made non-negative by node potentials), then
// split into routes; for Nodes every node but the two ends is split in two, joined by one link
// of cost 0 that only one route can take. Unlike taking the cheapest route and removing its
// links (greedy, which can find fewer routes than exist, or a dearer set), it finds the most
// routes and the cheapest set: a later route may reroute an earlier one over its links turned
// around. Potentials are kept only for the nodes searches settled, in a table of that size.
//
// Parallel links are distinct links: two routes may each take one of two links from A to B.
// Each route is loopless (a loop of cost 0 the flow may hold is cut out) and its cost is that
// of the links it takes, added in route order. Links of infinite or NaN cost are left out (the
// potentials subtract costs). Which set is given when several have the least total cost is the
// search's choice, the same from run to run.
//
// Throws SearchInterrupted when the thread's interrupt poll says to stop, std::bad_alloc when
// memory runs out. Ends NegativeLink when a search meets a link of negative cost.
[[nodiscard]] PathsEnd disjoint_routes(const Graph& graph, NodeId start, NodeId goal, std::size_t k,
                                       Separation separation, const Exclusions& exclusions,
                                       SearchWorkspace& workspace, std::vector<IdPath>& routes);

}  // namespace satroute
