#include "graph/reverse_links.h"

#include "base/interrupt.h"

namespace satroute {

namespace {

// The caller's InterruptCheck is asked (about every 50 ms, by interrupt_requested()) once a
// pass has gone over this many links more: a few hundred microseconds of work.
constexpr std::uint64_t kLinksBetweenChecks = std::uint64_t{1} << 16;

// Counts the links a pass has gone over; throws SearchInterrupted when the check says to stop.
struct Checkpoint {
    std::uint64_t since = 0;
    void passed(std::uint64_t links) {
        since += links + 1;  // a node with no links is a step too
        if (since < kLinksBetweenChecks) return;
        since = 0;
        if (interrupt_requested()) throw SearchInterrupted{};
    }
};

}  // namespace

ReverseLinks::ReverseLinks(const Graph& graph) {
    const std::size_t nodes = graph.size();
    const std::uint64_t links = graph.link_count();
    // Uninitialised arrays: every entry is written below.
    starts_ = std::make_unique_for_overwrite<std::uint64_t[]>(nodes + 1);
    sources_ = std::make_unique_for_overwrite<NodeId[]>(links);
    costs_ = std::make_unique_for_overwrite<Cost[]>(links);

    // Count the links into each node, then turn the counts into where each node's run ends.
    std::fill_n(starts_.get(), nodes + 1, std::uint64_t{0});
    Checkpoint checkpoint;
    for (NodeId from = 0; from < nodes; ++from) {
        const LinkList list = graph.links(from);
        for (const NodeId to : list.targets)
            ++starts_[to + 1];
        checkpoint.passed(list.size());
    }
    for (std::size_t id = 0; id < nodes; ++id)
        starts_[id + 1] += starts_[id];
    // Fill each node's run from its start; sources come in id order, so each run is ordered
    // by source, then by load order. starts_[to] walks forward and ends where to + 1 begins.
    for (NodeId from = 0; from < nodes; ++from) {
        const LinkList list = graph.links(from);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::uint64_t at = starts_[list.targets[i]]++;
            sources_[at] = from;
            costs_[at] = list.costs[i];
        }
        checkpoint.passed(list.size());
    }
    // Each starts_[id] now holds where id + 1 begins: shift back by one.
    for (std::size_t id = nodes; id > 0; --id)
        starts_[id] = starts_[id - 1];
    starts_[0] = 0;
    const std::size_t words = nodes / 64 + 1;
    leaves_ = std::make_unique<std::uint64_t[]>(words);  // zeroed
    for (std::size_t id = 0; id < nodes; ++id) {
        if (starts_[id + 1] == starts_[id]) leaves_[id / 64] |= std::uint64_t{1} << (id % 64);
    }
}

}  // namespace satroute
