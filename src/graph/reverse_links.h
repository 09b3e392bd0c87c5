// The links of a frozen graph turned around: for each node, the links that lead into it. A search
// from a set of goals over these finds, for every node, its cheapest way to the nearest goal.
#pragma once

#include <cstdint>
#include <memory>

#include "graph/graph.h"

namespace satroute {

class ReverseLinks {
  public:
    // Built in two passes over every link of `graph`; takes 12 bytes a link and 8 a node.
    // Throws std::bad_alloc when memory runs out, and SearchInterrupted (interrupt.h) when the
    // caller's InterruptCheck says to stop: it asks about every 50 ms of the build.
    explicit ReverseLinks(const Graph& graph);

    // The links into `id`: their sources (as LinkList::targets) and costs, ordered by source id,
    // then in load order.
    [[nodiscard]] LinkList links_into(NodeId id) const {
        const std::uint64_t begin = starts_[id];
        const std::uint64_t end = starts_[id + 1];
        return LinkList{{sources_.get() + begin, end - begin}, {costs_.get() + begin, end - begin}};
    }

    // Whether no link leads into `id` (a user, in a satellite network). A bit a node, so that a
    // search asks it without touching the lists.
    [[nodiscard]] bool is_leaf(NodeId id) const {
        return ((leaves_[id / 64] >> (id % 64)) & 1) != 0;
    }

  private:
    std::unique_ptr<std::uint64_t[]> starts_;  // node count + 1 entries
    std::unique_ptr<std::uint64_t[]> leaves_;  // is_leaf() bits
    std::unique_ptr<NodeId[]> sources_;
    std::unique_ptr<Cost[]> costs_;
};

}  // namespace satroute
