// The results of whole-tree searches, as node ids: the routes from one start (SearchTree) and
// every node's route to the nearest goal (GoalTable).
#pragma once

#include <cstdint>
#include <vector>

#include "graph/cost.h"
#include "graph/graph.h"

namespace satroute {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// What a search from one start settled: each node with its predecessor, cost, hops and length
// (NaN when the graph keeps no Ranges), in the order settled (a predecessor always before the
// nodes it leads to).
struct SearchTree {
    struct Entry {
        NodeId node;
        std::uint32_t parent;  // index in entries, kNone for the start
        std::uint32_t hops;
        Cost cost;
        Cost length;
    };
    std::vector<Entry> entries;
    std::vector<std::uint32_t> routes;  // the entries asked for, in the order settled

    // The route to entry `index`, start first.
    [[nodiscard]] std::vector<NodeId> route_to(std::uint32_t index) const;
};

// Every node's cheapest route to the nearest goal, by node id.
struct GoalTable {
    std::vector<NodeId> order;        // the nodes that reach a goal, in the order taken
    std::vector<NodeId> next;         // by id: the next hop; kNone for a goal or no route
    std::vector<NodeId> goal;         // by id: the goal reached; kNone for no route
    std::vector<std::uint32_t> hops;  // by id
    std::vector<Cost> cost;           // by id: the links' costs added from the node onwards
    std::vector<Cost> length;         // by id: their Ranges likewise (NaN without Ranges)

    [[nodiscard]] bool reaches(NodeId id) const { return goal[id] != kNone; }
    // The route from `id` (which reaches a goal) to its goal.
    [[nodiscard]] std::vector<NodeId> route_from(NodeId id) const;
};

}  // namespace satroute
