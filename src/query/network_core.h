// What a loaded Network and the trees made from it share: the graph, and its links turned around
// once a query needs them. The public RouteTree and GoalTree hold their search's id table with it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "graph/graph.h"
#include "graph/reverse_links.h"
#include "satroute/satroute.h"
#include "search/search_trees.h"

namespace satroute {

// A loaded network's graph, with its links turned around made on first need.
class NetworkCore {
  public:
    explicit NetworkCore(Graph graph) : graph_(std::move(graph)) {}

    [[nodiscard]] const Graph& graph() const { return graph_; }
    // Built on the first call, by whichever thread comes first; the others wait for it. Throws
    // std::bad_alloc when memory runs out (a later call tries again).
    [[nodiscard]] const ReverseLinks& reverse_links() const;

  private:
    Graph graph_;
    mutable std::once_flag reverse_once_;
    mutable std::unique_ptr<const ReverseLinks> reverse_;
};

namespace detail {

struct RouteTreeData {
    std::shared_ptr<const NetworkCore> core;
    std::string start;
    SearchTree tree;
    std::vector<std::pair<NodeId, std::uint32_t>> by_node;  // (goal, index in tree.routes)
};

struct GoalTreeData {
    std::shared_ptr<const NetworkCore> core;
    GoalTable table;
};

// A GoalTree's table and graph, for the library's own code that walks them by node id.
struct GoalTreeAccess {
    // Null for an empty tree.
    static const GoalTreeData* data(const GoalTree& tree) noexcept { return tree.data_.get(); }
};

}  // namespace detail

}  // namespace satroute
