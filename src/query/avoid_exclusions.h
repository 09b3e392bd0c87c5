// An Avoid resolved against a network's graph: the node ids and links a search leaves out.
#pragma once

#include "graph/graph.h"
#include "satroute/satroute.h"
#include "search/exclusions.h"

namespace satroute {

// The nodes and links of `avoid` that the graph has; names it does not have are ignored.
[[nodiscard]] Exclusions resolve(const Graph& graph, const Avoid& avoid);

}  // namespace satroute
