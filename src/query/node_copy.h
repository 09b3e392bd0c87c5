// A node of a loaded graph as the public Node: its name and whole link list, copied.
#pragma once

#include "graph/graph.h"
#include "satroute/satroute.h"

namespace satroute {

// Once the graph is frozen: a full copy of node `id`, its name and its links in load order.
[[nodiscard]] Node copy_node(const Graph& graph, NodeId id);

}  // namespace satroute
