// The lengths of routes: the Ranges of their links added in route order, read from the graph's
// kept Ranges (NaN when it keeps none).
#pragma once

#include <span>

#include "graph/graph.h"
#include "search/search_trees.h"

namespace satroute {

// The Range of the step from `from` to `to`, a link the search took: of the first of the
// cheapest links between them (by cost_less, in load order), as the trees take the step's cost.
// NaN when the graph keeps no Ranges or no link joins them.
[[nodiscard]] Cost step_range(const Graph& graph, NodeId from, NodeId to);

// The Ranges of a route's steps added in route order from its start; 0 for a route of one node,
// NaN when the graph keeps no Ranges.
[[nodiscard]] Cost route_length(const Graph& graph, std::span<const NodeId> route);

// Sets the length of every entry of `tree`, its parent's plus the Range of the step from it,
// for a graph that keeps Ranges: one pass over the links of the entries, as the search made.
// Throws SearchInterrupted (interrupt.h) when the caller's InterruptCheck says to stop.
void add_lengths(const Graph& graph, SearchTree& tree);

}  // namespace satroute
