// The results of whole-tree searches, as node ids: the routes from one start (SearchTree) and
// every node's route to the nearest goal (GoalTable). The public RouteTree and GoalTree wrap them
// with the network they name nodes of.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/reverse_links.h"
#include "satroute/satroute.h"

namespace satroute {

inline constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// What a search from one start settled: each node with its predecessor, cost and hops, in the
// order settled (a predecessor always before the nodes it leads to).
struct SearchTree {
    struct Entry {
        NodeId node;
        std::uint32_t parent;  // index in entries, kNone for the start
        std::uint32_t hops;
        Cost cost;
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

    [[nodiscard]] bool reaches(NodeId id) const { return goal[id] != kNone; }
    // The route from `id` (which reaches a goal) to its goal.
    [[nodiscard]] std::vector<NodeId> route_from(NodeId id) const;
};

// A loaded network's graph, with its links turned around made on first need.
class NetworkCore {
  public:
    explicit NetworkCore(Graph graph) : graph_(std::move(graph)) {}

    [[nodiscard]] const Graph& graph() const { return graph_; }
    // Built on the first call, by whichever thread comes first; the others wait for it. Throws
    // std::bad_alloc when memory runs out (a later call tries again).
    [[nodiscard]] const ReverseLinks& reverse_links() const;

  private:
    Graph graph_;
    mutable std::once_flag reverse_once_;
    mutable std::unique_ptr<const ReverseLinks> reverse_;
};

namespace detail {

struct RouteTreeData {
    std::shared_ptr<const NetworkCore> core;
    std::string start;
    SearchTree tree;
    std::vector<std::pair<NodeId, std::uint32_t>> by_node;  // (goal, index in tree.routes)
};

struct GoalTreeData {
    std::shared_ptr<const NetworkCore> core;
    GoalTable table;
};

// A GoalTree's table and graph, for the library's own code that walks them by node id.
struct GoalTreeAccess {
    // Null for an empty tree.
    static const GoalTreeData* data(const GoalTree& tree) noexcept { return tree.data_.get(); }
};

}  // namespace detail

}  // namespace satroute
