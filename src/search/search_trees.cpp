/*
 * Reads routes out of finished searches by following parent indices back or next hops forward
 * until kNone.
 */
#include "search/search_trees.h"

namespace satroute {

std::vector<NodeId> SearchTree::route_to(std::uint32_t index) const {
    std::vector<NodeId> route(entries[index].hops + std::size_t{1});
    // Parents lead backwards, so the route fills from its end; hops + 1 slots fit it exactly.
    for (std::size_t at = route.size(); index != kNone; index = entries[index].parent)
        route[--at] = entries[index].node;
    return route;
}

std::vector<NodeId> GoalTable::route_from(NodeId id) const {
    std::vector<NodeId> route;
    route.reserve(hops[id] + std::size_t{1});
    for (NodeId at = id; at != kNone; at = next[at])
        route.push_back(at);
    return route;
}

}  // namespace satroute
