#include "graph.h"

#include <cassert>

namespace satroute {

namespace {
thread_local Capacity current_capacity;
}  // namespace

Capacity Capacity::current() noexcept {
    return current_capacity;
}

ScopedCapacity::ScopedCapacity(Capacity capacity) noexcept : previous_(current_capacity) {
    current_capacity = capacity;
}

ScopedCapacity::~ScopedCapacity() {
    current_capacity = previous_;
}

GraphStatus Graph::add_any_link(NodeId from, NodeId to, Cost cost) {
    assert(!frozen_);
    if (link_count_ >= max_links_) return GraphStatus::TooManyLinks;
    const std::uint64_t at = targets_.size();
    NodeLinks& node = nodes_[from];

    // Does the link go on the node's last run, or start a new one?
    const bool first = node.length == 0;
    const bool continues = node.last_run == kNoRun
                               ? node.start + node.length == at
                               : runs_[node.last_run].start + runs_[node.last_run].length == at;
    std::uint64_t to_move = to_move_;
    if (!first) {
        // A node with several runs has all its links copied by freeze().
        if (node.last_run == kNoRun && !continues) to_move += node.length + 1;
        if (node.last_run != kNoRun) to_move += 1;
    }
    // Room for this link and for every copy freeze() will make, so that freeze() cannot fail.
    if (!targets_.reserve(at + 1 + to_move) || !costs_.reserve(at + 1 + to_move)) {
        return GraphStatus::OutOfMemory;
    }
    if (!first && !continues && !runs_.push_back(Run{at, 0, node.last_run})) {
        return GraphStatus::OutOfMemory;
    }

    targets_.push_back_streamed(to);  // room was made above
    costs_.push_back_streamed(cost);
    if (first) {
        node.start = at;
        node.length = 1;
    } else if (continues && node.last_run == kNoRun) {
        ++node.length;
    } else {
        if (!continues) node.last_run = static_cast<std::uint32_t>(runs_.size() - 1);
        ++runs_[node.last_run].length;
    }
    to_move_ = to_move;
    count_link(to, cost);
    return GraphStatus::Ok;
}

void Graph::freeze() {
    if (frozen_) return;
    frozen_ = true;
    end_streaming();
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        NodeLinks& node = nodes_[id];
        if (node.last_run == kNoRun) continue;
        // The further runs are linked last to first: turn the list around, then copy the first
        // run and the further ones in load order to the end of the arrays.
        std::uint32_t previous = kNoRun;
        for (std::uint32_t at = node.last_run; at != kNoRun;) {
            const std::uint32_t next = runs_[at].previous;
            runs_[at].previous = previous;
            previous = at;
            at = next;
        }
        const std::uint64_t start = targets_.size();
        const auto copy = [&](std::uint64_t from, std::uint32_t length) {
            for (std::uint32_t i = 0; i < length; ++i) {
                const NodeId target = targets_[from + i];
                const Cost cost = costs_[from + i];
                (void)targets_.push_back(target);  // room was kept by add_link
                (void)costs_.push_back(cost);
            }
        };
        copy(node.start, node.length);
        std::uint64_t length = node.length;
        for (std::uint32_t at = previous; at != kNoRun; at = runs_[at].previous) {
            copy(runs_[at].start, runs_[at].length);
            length += runs_[at].length;
        }
        node.start = start;
        node.length = static_cast<std::uint32_t>(length);
        node.last_run = kNoRun;
    }
    runs_ = MappedArray<Run>();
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
