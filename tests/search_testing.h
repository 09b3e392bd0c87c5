// Small graphs for the search tests: nodes and links added by hand, and random graphs.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "graph/graph.h"

namespace satroute {

// The node of that name, registered if new.
inline NodeId node(Graph& graph, std::string_view name) {
    NodeId id = 0;
    EXPECT_EQ(graph.intern(name, id), GraphStatus::Ok);
    return id;
}

inline void link(Graph& graph, NodeId from, NodeId to, Cost cost) {
    EXPECT_EQ(graph.add_link(from, to, cost), GraphStatus::Ok);
}

// A frozen random graph of 1 to `max_nodes` nodes named N0, N1, ..., each with up to a random
// number (at most 8) of links to random nodes, costing `cost_of(draw)` for a draw from 0 to 99.
template <class CostOf>
Graph random_graph(std::mt19937& random, NodeId max_nodes, const CostOf& cost_of) {
    const auto nodes = std::uniform_int_distribution<NodeId>(1, max_nodes)(random);
    const auto out = std::uniform_int_distribution<int>(0, 8)(random);
    Graph graph;
    for (NodeId id = 0; id < nodes; ++id)
        node(graph, "N" + std::to_string(id));
    std::uniform_int_distribution<NodeId> any_node(0, nodes - 1);
    std::uniform_int_distribution<int> any_cost(0, 99);
    for (NodeId from = 0; from < nodes; ++from) {
        const int links = std::uniform_int_distribution<int>(0, out)(random);
        for (int i = 0; i < links; ++i) {
            const Cost cost = cost_of(any_cost(random));
            link(graph, from, any_node(random), cost);
        }
    }
    graph.freeze();
    return graph;
}

}  // namespace satroute
