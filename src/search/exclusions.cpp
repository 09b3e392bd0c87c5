/*
 * Tests nodes and links against exclusion lists by binary search, so both lists must arrive
 * sorted.
 */
#include "search/exclusions.h"

#include <algorithm>

namespace satroute {

bool Exclusions::excludes(NodeId id) const {
    return std::binary_search(nodes.begin(), nodes.end(), id);
}

LinkFilter::LinkFilter(const Exclusions& exclusions, Direction direction)
    : pairs_(exclusions.links) {
    if (direction == Direction::Backward) {
        for (auto& [source, target] : pairs_)
            std::swap(source, target);
        // Swapping breaks the order the searches in apply() need: (1,5), (2,3) turns into (5,1),
        // (3,2).
        std::sort(pairs_.begin(), pairs_.end());
    }
}

LinkList LinkFilter::apply(NodeId node, LinkList list) {
    const auto first = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair{node, NodeId{0}});
    // With nothing excluded at this node, the caller's list goes back uncopied.
    if (first == pairs_.end() || first->first != node) return list;
    auto last = first;
    while (last != pairs_.end() && last->first == node)
        ++last;
    ends_.clear();
    costs_.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const NodeId end = list.targets[i];
        // A pair names only the two ends, so all parallel links between them are dropped together.
        if (std::binary_search(first, last, std::pair{node, end})) continue;
        ends_.push_back(end);
        costs_.push_back(list.costs[i]);
    }
    return LinkList{ends_, costs_};
}

}  // namespace satroute
