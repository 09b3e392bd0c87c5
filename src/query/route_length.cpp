/*
 * Measures paths that a search has already chosen by adding up the Ranges of their links. For a
 * list of node ids, route_length asks step_range for one pair of neighbours at a time; for a whole
 * SearchTree, add_lengths scans the links of its entries once instead of walking each route. Both
 * choose among parallel links by the same rule, so a step gets the same Range either way.
 */
#include "query/route_length.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "base/interrupt.h"

namespace satroute {

Cost step_range(const Graph& graph, NodeId from, NodeId to) {
    Cost range = std::numeric_limits<Cost>::quiet_NaN();
    const LinkList list = graph.links(from);
    // Without kept Ranges the list has costs but nothing to index below.
    if (list.ranges.empty()) return range;
    bool found = false;
    Cost step = 0.0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.targets[i] != to) continue;
        // The strict comparison leaves ties with the earlier link: costs 4, 2, 2 give the Range of
        // the second.
        if (!found || cost_less(list.costs[i], step)) {
            found = true;
            step = list.costs[i];
            range = list.ranges[i];
        }
    }
    return range;
}

Cost route_length(const Graph& graph, std::span<const NodeId> route) {
    if (!graph.keeps_ranges()) return std::numeric_limits<Cost>::quiet_NaN();
    Cost length = 0.0;
    // Starting at 1 means an empty route also gives 0; one NaN step makes the whole sum NaN.
    for (std::size_t i = 1; i < route.size(); ++i)
        length += step_range(graph, route[i - 1], route[i]);
    return length;
}

void add_lengths(const Graph& graph, SearchTree& tree) {
    std::vector<SearchTree::Entry>& entries = tree.entries;
    // The entries by node, to find a link's target among them.
    std::vector<std::pair<NodeId, std::uint32_t>> by_node(entries.size());
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        by_node[i] = {entries[i].node, i};
    std::sort(by_node.begin(), by_node.end());
    // Each entry's step: the first of the cheapest links into it from its parent.
    std::vector<Cost> step_cost(entries.size(), std::numeric_limits<Cost>::quiet_NaN());
    std::vector<bool> stepped(entries.size(), false);
    std::uint64_t countdown = 0;
    for (std::uint32_t parent = 0; parent < entries.size(); ++parent) {
        const LinkList list = graph.links(entries[parent].node);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // A throw here leaves the tree's lengths half made.
            if (++countdown % 4096 == 0 && interrupt_requested()) throw SearchInterrupted{};
            // Index 0 is the lowest, so the search lands on the target's own pair if it has one.
            const auto it = std::lower_bound(by_node.begin(), by_node.end(),
                                             std::pair<NodeId, std::uint32_t>{list.targets[i], 0});
            if (it == by_node.end() || it->first != list.targets[i]) continue;
            const std::uint32_t child = it->second;
            // The start's parent is kNone, so links back into it are passed over here.
            if (entries[child].parent != parent) continue;
            if (!stepped[child] || cost_less(list.costs[i], step_cost[child])) {
                stepped[child] = true;
                step_cost[child] = list.costs[i];
                // Holds the step alone until the last loop turns it into a total.
                entries[child].length = list.ranges[i];
            }
        }
    }
    // A parent comes before its children.
    for (SearchTree::Entry& entry : entries) {
        // Steps 5 and 7 in a chain from the start become 5 and 12.
        entry.length = entry.parent == kNone ? 0.0 : entries[entry.parent].length + entry.length;
    }
}

}  // namespace satroute
