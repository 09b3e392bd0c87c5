// What a query leaves out (an Avoid), resolved against a graph: node ids a search must treat as
// absent, and links it must not follow.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "graph/graph.h"

namespace satroute {

struct Exclusions {
    std::vector<NodeId> nodes;                     // sorted, each once
    std::vector<std::pair<NodeId, NodeId>> links;  // (source, target), sorted, each once

    [[nodiscard]] bool empty() const { return nodes.empty() && links.empty(); }
    [[nodiscard]] bool excludes(NodeId id) const;
};

// Takes excluded links out of link lists as a search asks for them. Built for one direction:
// forward, the lists are a node's links out and a pair (source, target) is filtered from the
// source's list; backward, from the target's list of links in.
class LinkFilter {
  public:
    enum class Direction { Forward, Backward };
    LinkFilter(const Exclusions& exclusions, Direction direction);

    // `list` (the links of `node`) without the excluded ones. The result stays valid until the
    // next call.
    [[nodiscard]] LinkList apply(NodeId node, LinkList list);

  private:
    std::vector<std::pair<NodeId, NodeId>> pairs_;  // (node whose list, other end), sorted
    std::vector<NodeId> ends_;
    std::vector<Cost> costs_;
};

}  // namespace satroute
