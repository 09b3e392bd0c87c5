// The results of whole-tree searches: RouteTree (one start, routes to many goals) and GoalTree
// (every node's route to the nearest of a set of goals). Both read the same way: row(i) and
// iteration in the search's order, find(name) for one row, route(name) for its names, and
// contains(name); a name the tree holds no route for gives nothing.
#pragma once

#include "satroute/standard.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "satroute/route.h"

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

namespace detail {
struct RouteTreeData;
struct GoalTreeData;
struct GoalTreeAccess;

// Walks a tree's rows in order: *it is tree.row(i), made when asked for.
template <class Tree, class Row>
class RowIterator {
  public:
    using iterator_category = std::input_iterator_tag;
    using iterator_concept = std::forward_iterator_tag;
    using value_type = Row;
    using reference = Row;
    using difference_type = std::ptrdiff_t;

    RowIterator() = default;
    RowIterator(const Tree* tree, std::size_t i) noexcept : tree_(tree), i_(i) {}

    [[nodiscard]] Row operator*() const noexcept { return tree_->row(i_); }
    RowIterator& operator++() noexcept {
        ++i_;
        return *this;
    }
    RowIterator operator++(int) noexcept {
        RowIterator before = *this;
        ++i_;
        return before;
    }
    friend bool operator==(const RowIterator& a, const RowIterator& b) noexcept {
        return a.i_ == b.i_;
    }

  private:
    const Tree* tree_ = nullptr;
    std::size_t i_ = 0;
};
}  // namespace detail

// One search from a start: the route to each node it settled (or to each goal asked for that it
// settled), in the order it settled them, the start first when it is among them. Each route
// agrees exactly with Network::route(start, that node). The tree keeps each settled node's
// predecessor, cost, hop count and length, not its route: memory grows with the nodes settled, and
// a route's names are made when asked for. Copies share the same data; a tree keeps what it needs
// of its network alive, so it may outlive the Network.
//
//     for (const RouteTree::Row& row : tree) use(row.goal, row.cost, row.hops);
//     if (auto route = tree.route("GW_Madrid")) use(route->nodes);
class RouteTree {
  public:
    RouteTree();  // empty, from no start

    // One route's entry. The goal is a view of the network's name.
    struct Row {
        std::string_view goal;
        double cost = 0.0;
        std::size_t hops = 0;    // links on the route: its node count less one
        double length_km = 0.0;  // as Route::length_km
        double delay_ms = 0.0;
    };
    using const_iterator = detail::RowIterator<RouteTree, Row>;

    // The start asked for.
    [[nodiscard]] const std::string& start() const noexcept;
    // Number of routes held.
    [[nodiscard]] std::size_t size() const noexcept;
    // The i-th route's entry (i < size()), in constant time.
    [[nodiscard]] Row row(std::size_t i) const noexcept;
    // The rows in order, row(0) first.
    [[nodiscard]] const_iterator begin() const noexcept { return {this, 0}; }
    [[nodiscard]] const_iterator end() const noexcept { return {this, size()}; }
    // The entry of the route to `goal`, or nothing when the tree holds none.
    [[nodiscard]] std::optional<Row> find(std::string_view goal) const noexcept;
    [[nodiscard]] bool contains(std::string_view goal) const noexcept;
    // The route to `goal`, its names made now, or nothing when the tree holds none.
    [[nodiscard]] std::optional<Route> route(std::string_view goal) const;
    // The i-th route (i < size()), its names made now (linear in its hops).
    [[nodiscard]] Route route(std::size_t i) const;
    // The goal of the i-th route (i < size()): row(i).goal.
    [[nodiscard]] std::string_view goal(std::size_t i) const noexcept;
    // Which route leads to `goal`, if the tree holds one.
    [[nodiscard]] std::optional<std::size_t> index(std::string_view goal) const noexcept;

  private:
    friend class Network;
    explicit RouteTree(std::shared_ptr<const detail::RouteTreeData> data) noexcept;
    std::shared_ptr<const detail::RouteTreeData> data_;
};

// One search toward a set of goals from every node at once: for each node that reaches a goal,
// its cheapest route to the nearest one. The goals are in it too (goal: itself, 0 hops, cost 0).
//
// Costs: a route's cost is its link costs added in route order from its start, as Network::route
// adds them; so where both give the same route, the costs are equal to the bit. (The search
// itself adds them from the goal backwards; the route it picks is the cheapest by those sums,
// which can differ from the forward ones in the last bits.)
//
// Ties: the search starts from the goals in the order given and takes nodes in order of cost;
// among nodes of equal cost, the one it reached first. It follows the links into a node ordered
// by their source (in order of first appearance in the files), then in load order, and a node
// keeps the first next hop that gave it its least cost. Among parallel links the cheapest one
// counts. So a node whose cheapest routes lead to several goals gets the goal the search reached
// it from first, and the result never depends on threads or memory.
//
// Lengths: each route's Ranges added in route order from its start, as Route::length_km.
//
// Memory: 32 bytes for each node of the network. Copies share the same data, and a tree keeps
// what it needs of its network alive.
//
//     for (const GoalTree::Row& row : tree) use(row.node, row.goal, row.next_hop);
//     if (auto route = tree.route("UT_Oslo")) use(route->nodes);
class GoalTree {
  public:
    GoalTree();  // empty

    // One node's entry. Names are views of the network's names.
    struct Row {
        std::string_view node;
        std::string_view goal;
        std::optional<std::string_view> next_hop;  // none for a goal
        double cost = 0.0;
        std::size_t hops = 0;
        double length_km = 0.0;  // as Route::length_km, of the route from `node` to `goal`
        double delay_ms = 0.0;
    };
    using const_iterator = detail::RowIterator<GoalTree, Row>;

    // Number of nodes that reach a goal, goals included.
    [[nodiscard]] std::size_t size() const noexcept;
    // The i-th of them (i < size()): the goals first, then the others in the order the search
    // took them, except the nodes that no link of the network leads into (users, in practice):
    // the search never needs to queue those, and they come last, in the order it reached them.
    [[nodiscard]] Row row(std::size_t i) const noexcept;
    // The rows in order, row(0) first.
    [[nodiscard]] const_iterator begin() const noexcept { return {this, 0}; }
    [[nodiscard]] const_iterator end() const noexcept { return {this, size()}; }
    // The entry of the node of that name, or nothing when it reaches no goal or is no node.
    [[nodiscard]] std::optional<Row> find(std::string_view node) const noexcept;
    [[nodiscard]] bool contains(std::string_view node) const noexcept;
    // The route from `node` to its goal (following next hops), or nothing as for find().
    [[nodiscard]] std::optional<Route> route(std::string_view node) const;
    // The route of the i-th row (i < size()).
    [[nodiscard]] Route route(std::size_t i) const;
    // Why a node has no entry.
    enum class Missing {
        NotANode,       // no node of the network has that name
        ReachesNoGoal,  // the node is in the network, but no route leads from it to a goal
    };
    // The entry of the node of that name, or why there is none.
    [[nodiscard]] std::variant<Row, Missing> lookup(std::string_view node) const noexcept;
    // The words for it, e.g. node "GW_X" is not in the network, or no route from "UT_Oslo" to
    // any of the goals.
    [[nodiscard]] static std::string describe(Missing why, std::string_view node);

  private:
    friend class Network;
    friend struct detail::GoalTreeAccess;  // the library's own sweeps
    explicit GoalTree(std::shared_ptr<const detail::GoalTreeData> data) noexcept;
    [[nodiscard]] Row row_of(std::uint32_t id) const noexcept;
    [[nodiscard]] Route route_of(std::uint32_t id) const;
    std::shared_ptr<const detail::GoalTreeData> data_;
};

}  // namespace satroute

#pragma GCC visibility pop
