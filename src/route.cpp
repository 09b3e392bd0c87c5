#include "route.h"

#include <charconv>

#include "output.h"
#include "quote.h"
#include "stop.h"

namespace satroute {
namespace {

// The shortest text that reads back as the same double.
std::string format_cost(Cost cost) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, cost);
    return std::string(text, result.ptr);
}

std::string negative_link_message(std::string_view from, std::string_view to, Cost cost) {
    return "the link from " + quoted(from) + " to " + quoted(to) + " has a negative cost (" +
           format_cost(cost) + "); routes are searched only over links that cost zero or more";
}

}  // namespace

std::vector<std::pair<Node, Cost>> get_neighbours(const Node& node, NodeRegistry& registry) {
    std::vector<std::pair<Node, Cost>> neighbour_list;
    neighbour_list.reserve(node.node_neighbours.size());
    for (const auto& [name, cost] : node.node_neighbours) {
        const auto network = registry.lock();
        const std::optional<NodeId> id = network->find(name);
        if (!id) stop("the link target " + quoted(name) + " is not in the network");
        neighbour_list.emplace_back(network->copy_node(*id), cost);
    }
    return neighbour_list;
}

std::vector<std::pair<Node, Cost>> get_neighbours(const Node& node) {
    return get_neighbours(node, NODES());
}

SearchResult<Node> shortest_path(const Node& start, std::string_view dst_gateway,
                                 NodeRegistry& registry) {
    return dijkstra<Node>(
        start, HashIndex<Node, NodeHash>{},
        [&](const Node& cur_node, auto&& emit) {
            for (const auto& [neighbour, cost] : get_neighbours(cur_node, registry)) {
                emit(neighbour, cost);
            }
        },
        [&](const Node& fin) { return fin.node_name == dst_gateway; });
}

SearchResult<NodeId> shortest_path_ids(NodeRegistry& registry, NodeId start,
                                       std::string_view dst_gateway) {
    std::size_t node_count;
    std::optional<NodeId> goal;
    {
        const auto network = registry.lock();
        node_count = network->size();
        goal = network->find(dst_gateway);  // one node per name: the goal test by id
    }
    return dijkstra<NodeId>(
        start, DenseIndex(node_count),
        [&](NodeId cur_node, auto&& emit) {
            const auto network = registry.lock();
            network->for_each_link(cur_node, emit);
        },
        [&](NodeId fin) { return goal && fin == *goal; });
}

std::string format_route(const Network& network, const std::vector<NodeId>& route) {
    std::string text;
    for (const NodeId id : route) {
        append_quoted(text, network.name(id));
        text.push_back('\n');
    }
    return text;
}

void print_route(std::string_view src_user, std::string_view dst_gateway) {
    print_route(src_user, dst_gateway, NODES());
}

void print_route(std::string_view src_user, std::string_view dst_gateway, NodeRegistry& registry) {
    std::optional<NodeId> starting_node;
    {
        const auto network = registry.lock();
        starting_node = network->find(src_user);
    }
    if (!starting_node) stop("start node " + quoted(src_user) + " is not in the network");

    const SearchResult<NodeId> result = shortest_path_ids(registry, *starting_node, dst_gateway);
    std::string text;
    {
        const auto network = registry.lock();
        if (const auto* negative = std::get_if<NegativeLink<NodeId>>(&result)) {
            const std::string message = negative_link_message(
                network->name(negative->from), network->name(negative->to), negative->cost);
            stop(message);
        }
        if (std::holds_alternative<NoRoute>(result)) {
            stop("no route from " + quoted(src_user) + " to " + quoted(dst_gateway));
        }
        text = format_route(*network, std::get<ShortestPath<NodeId>>(result).route);
    }
    OutputWriter& out = standard_output();
    out.write(text);
    out.flush();
}

}  // namespace satroute
