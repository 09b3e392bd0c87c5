#include "graph.h"

#include <algorithm>
#include <cassert>

namespace satroute {

std::optional<NodeId> Graph::intern(std::string_view name) {
    assert(!frozen_);
    const std::optional<NodeId> id = names_.intern(name);
    if (id && *id == link_counts_.size()) link_counts_.push_back(0);
    return id;
}

bool Graph::add_link(NodeId from, NodeId to, Cost cost) {
    assert(!frozen_);
    if (link_count_ >= kMaxLinks) return false;
    const std::uint64_t at = link_count_;
    constexpr std::uint64_t kChunkMask = (std::uint64_t{1} << kChunkBits) - 1;
    if ((at & kChunkMask) == 0) {
        pending_.push_back(
            std::make_unique_for_overwrite<PendingLink[]>(std::size_t{1} << kChunkBits));
    }
    pending_[at >> kChunkBits][at & kChunkMask] = PendingLink{cost, from, to};
    ++link_counts_[from];
    ++link_count_;
    return true;
}

void Graph::freeze() {
    if (frozen_) return;
    frozen_ = true;
    const std::size_t nodes = names_.size();
    first_link_.resize(nodes + 1);
    std::uint32_t next = 0;
    for (std::size_t id = 0; id < nodes; ++id) {
        first_link_[id] = next;
        next += link_counts_[id];
    }
    first_link_[nodes] = next;

    // Each node's links in load order: a stable counting sort by source. link_counts_ becomes
    // the next free place of each node.
    targets_.resize(link_count_);
    costs_.resize(link_count_);
    std::vector<std::uint32_t>& place = link_counts_;
    for (std::size_t id = 0; id < nodes; ++id)
        place[id] = first_link_[id];
    std::uint64_t left = link_count_;
    for (auto& chunk : pending_) {
        const std::size_t in_chunk = std::min<std::uint64_t>(left, std::size_t{1} << kChunkBits);
        for (std::size_t i = 0; i < in_chunk; ++i) {
            const PendingLink& link = chunk[i];
            const std::uint32_t at = place[link.from]++;
            targets_[at] = link.to;
            costs_[at] = link.cost;
        }
        left -= in_chunk;
        chunk.reset();  // done with: give the memory back as the links move
    }
    decltype(pending_)().swap(pending_);
    decltype(link_counts_)().swap(link_counts_);
}

Node Graph::copy_node(NodeId id) const {
    Node node{std::string(name(id)), {}};
    const LinkList list = links(id);
    node.node_neighbours.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        node.node_neighbours.emplace_back(std::string(name(list.targets[i])), list.costs[i]);
    }
    return node;
}

}  // namespace satroute
