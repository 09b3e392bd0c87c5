/*
 * Turns the names of an Avoid into graph ids for a search. Nodes and links are looked up,
 * collected, then sorted and stripped of duplicates; the sort has to come first because
 * std::unique removes just neighbouring equals.
 */
#include "query/avoid_exclusions.h"

#include <algorithm>

namespace satroute {

Exclusions resolve(const Graph& graph, const Avoid& avoid) {
    Exclusions exclusions;
    for (const std::string& name : avoid.nodes) {
        if (const auto id = graph.find(name)) exclusions.nodes.push_back(*id);
    }
    std::sort(exclusions.nodes.begin(), exclusions.nodes.end());
    exclusions.nodes.erase(std::unique(exclusions.nodes.begin(), exclusions.nodes.end()),
                           exclusions.nodes.end());
    for (const auto& [source, target] : avoid.links) {
        const auto from = graph.find(source);
        const auto to = graph.find(target);
        // A link with one unknown end is dropped whole.
        if (from && to) exclusions.links.emplace_back(*from, *to);
    }
    std::sort(exclusions.links.begin(), exclusions.links.end());
    exclusions.links.erase(std::unique(exclusions.links.begin(), exclusions.links.end()),
                           exclusions.links.end());
    return exclusions;
}

}  // namespace satroute
