/*
 * Replaces the graph's ids with names, pairing each link's target name with its cost, so that
 * callers need no ids.
 */
#include "query/node_copy.h"

namespace satroute {

Node copy_node(const Graph& graph, NodeId id) {
    Node node{std::string(graph.name(id)), {}};
    const LinkList list = graph.links(id);
    node.node_neighbours.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        node.node_neighbours.emplace_back(std::string(graph.name(list.targets[i])), list.costs[i]);
    }
    return node;
}

}  // namespace satroute
