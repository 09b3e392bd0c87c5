// The links of a frozen graph turned around: for each node, the links that lead into it. A search
// from a set of goals over these finds, for every node, its cheapest way to the nearest goal.
#pragma once

#include <cstdint>
#include <memory>

#include "base/mapped_array.h"
#include "graph/graph.h"

namespace satroute {

class ReverseLinks {
  public:
    // Built in two passes over every link of `graph`, on up to `threads` threads (the calling one
    // among them): each takes a stretch of source ids with about as
    // many links as the others, and the result is the same whatever the count. Takes 12 bytes a
    // link and 8 a node, and while it is built 4 bytes a node for each thread. Throws
    // std::bad_alloc when memory runs out (with no room for the threads' counts, it is built on
    // the calling thread alone), and SearchInterrupted (interrupt.h) when the calling thread's
    // InterruptCheck says to stop: it asks about every 50 ms of the build.
    explicit ReverseLinks(const Graph& graph, unsigned threads = 1);

    // How many threads to build the links of `graph` with when `available` may run: one for a
    // graph of fewer links than a million, whose build takes less than starting threads would save.
    [[nodiscard]] static unsigned threads_for(const Graph& graph, unsigned available) {
        return graph.link_count() < kLinksForThreads ? 1 : available;
    }

    // The links into `id`: their sources (as LinkList::targets) and costs, ordered by source id,
    // then in load order.
    [[nodiscard]] LinkList links_into(NodeId id) const {
        const std::uint64_t begin = starts_[id];
        const std::uint64_t end = starts_[id + 1];
        return LinkList{{sources_.data() + begin, end - begin},
                        {costs_.data() + begin, end - begin}};
    }

    // Whether no link leads into `id` (a user, in a satellite network). A bit a node, so that a
    // search asks it without touching the lists.
    [[nodiscard]] bool is_leaf(NodeId id) const {
        return ((leaves_[id / 64] >> (id % 64)) & 1) != 0;
    }

  private:
    static constexpr std::uint64_t kLinksForThreads = std::uint64_t{1} << 20;

    std::unique_ptr<std::uint64_t[]> starts_;  // node count + 1 entries
    std::unique_ptr<std::uint64_t[]> leaves_;  // is_leaf() bits
    // In mappings that take huge pages: the threads that fill them take few page faults.
    MappedArray<NodeId> sources_;
    MappedArray<Cost> costs_;
};

}  // namespace satroute
