// RouteTree and GoalTree: names and routes made from the id tables of a search, when asked for.
#include "query/network_core.h"

#include <algorithm>

#include "base/quote.h"
#include "load/split_load.h"
#include "satroute/satroute.h"

namespace satroute {

const ReverseLinks& NetworkCore::reverse_links() const {
    // The flag is set only when the constructor returns, so a throw leaves it open for another
    // try. Once call_once returns, reverse_ no longer changes and can be read without a lock.
    std::call_once(reverse_once_, [this] {
        reverse_ = std::make_unique<ReverseLinks>(
            graph_, ReverseLinks::threads_for(graph_, default_load_threads()));
    });
    return *reverse_;
}

namespace {

// Turns a route of ids into the public form; cost and length come from the search's tables and are
// not added up again here, while the delay is worked out from the length.
Route named(const Graph& graph, const std::vector<NodeId>& ids, Cost cost, Cost length) {
    Route route;
    route.nodes.reserve(ids.size());
    for (const NodeId id : ids)
        route.nodes.emplace_back(graph.name(id));
    route.cost = cost;
    route.length_km = length;
    route.delay_ms = propagation_delay_ms(length);
    return route;
}

// Gives start() something to refer to when a tree has no data; being static, it outlives the call.
const detail::RouteTreeData& empty_route_tree() {
    static const detail::RouteTreeData empty;
    return empty;
}

}  // namespace

// A default tree has null data_: size() is 0 and lookups by name find nothing.
RouteTree::RouteTree() = default;
RouteTree::RouteTree(std::shared_ptr<const detail::RouteTreeData> data) noexcept
    : data_(std::move(data)) {}

const std::string& RouteTree::start() const noexcept {
    return (data_ ? *data_ : empty_route_tree()).start;
}

std::size_t RouteTree::size() const noexcept {
    return data_ ? data_->tree.routes.size() : 0;
}

// Needs i < size(), which no index meets in an empty tree, so data_ is not tested.
RouteTree::Row RouteTree::row(std::size_t i) const noexcept {
    const SearchTree& tree = data_->tree;
    // Two steps: routes gives the entry's index, entries its values. With routes {2, 5}, row 1
    // reads entries[5].
    const SearchTree::Entry& entry = tree.entries[tree.routes[i]];
    return Row{.goal = data_->core->graph().name(entry.node),
               .cost = entry.cost,
               .hops = entry.hops,
               .length_km = entry.length,
               .delay_ms = propagation_delay_ms(entry.length)};
}

std::string_view RouteTree::goal(std::size_t i) const noexcept {
    return row(i).goal;
}

Route RouteTree::route(std::size_t i) const {
    const SearchTree& tree = data_->tree;
    // This is an index in entries, not a node id; the parent links are followed from it.
    const std::uint32_t entry = tree.routes[i];
    return named(data_->core->graph(), tree.route_to(entry), tree.entries[entry].cost,
                 tree.entries[entry].length);
}

// Turns a name into a row number for the other lookups. A name can be missing in three ways, all
// giving nullopt: the tree is empty, the graph has no such node, or the node is not among the
// routes asked for.
std::optional<std::size_t> RouteTree::index(std::string_view goal) const noexcept {
    if (!data_) return std::nullopt;
    const auto id = data_->core->graph().find(goal);
    if (!id) return std::nullopt;
    const auto& by_node = data_->by_node;
    // Relies on by_node being sorted by node id. With {(3, 1), (7, 0)}, id 7 probes for (7, 0) and
    // yields row 0; the 0u sorts before any other index for the same id.
    const auto it = std::lower_bound(by_node.begin(), by_node.end(), std::pair{*id, 0u});
    if (it == by_node.end() || it->first != *id) return std::nullopt;
    return it->second;
}

std::optional<RouteTree::Row> RouteTree::find(std::string_view goal) const noexcept {
    const auto i = index(goal);
    if (!i) return std::nullopt;
    return row(*i);
}

bool RouteTree::contains(std::string_view goal) const noexcept {
    return index(goal).has_value();
}

std::optional<Route> RouteTree::route(std::string_view goal) const {
    const auto i = index(goal);
    if (!i) return std::nullopt;
    // i is a std::size_t here, so this picks the overload by row and does not call itself.
    return route(*i);
}

GoalTree::GoalTree() = default;
GoalTree::GoalTree(std::shared_ptr<const detail::GoalTreeData> data) noexcept
    : data_(std::move(data)) {}

// Counts only the nodes that reach a goal, which can be fewer than the graph's nodes.
std::size_t GoalTree::size() const noexcept {
    return data_ ? data_->table.order.size() : 0;
}

// The id must reach a goal: otherwise goal[id] is kNone, which names no node. The callers see to
// this, by testing reaches() or by taking the id from order.
GoalTree::Row GoalTree::row_of(NodeId id) const noexcept {
    const GoalTable& table = data_->table;
    const Graph& graph = data_->core->graph();
    Row row;
    row.node = graph.name(id);
    row.goal = graph.name(table.goal[id]);
    // A goal has no next hop, so its row keeps the default next_hop.
    if (table.next[id] != kNone) row.next_hop = graph.name(table.next[id]);
    row.cost = table.cost[id];
    row.hops = table.hops[id];
    row.length_km = table.length[id];
    row.delay_ms = propagation_delay_ms(row.length_km);
    return row;
}

GoalTree::Row GoalTree::row(std::size_t i) const noexcept {
    // The tables are indexed by node id, so the row number goes through order first; i must be
    // below size().
    return row_of(data_->table.order[i]);
}

std::optional<GoalTree::Row> GoalTree::find(std::string_view node) const noexcept {
    if (!data_) return std::nullopt;
    const auto id = data_->core->graph().find(node);
    if (!id || !data_->table.reaches(*id)) return std::nullopt;
    return row_of(*id);
}

// Same search as find(), but it tells an unknown name from a known node without a route, for
// describe() to put into words.
std::variant<GoalTree::Row, GoalTree::Missing> GoalTree::lookup(
    std::string_view node) const noexcept {
    if (!data_) return Missing::NotANode;  // an empty tree, of no network
    const auto id = data_->core->graph().find(node);
    if (!id) return Missing::NotANode;
    if (!data_->table.reaches(*id)) return Missing::ReachesNoGoal;
    return row_of(*id);
}

std::string GoalTree::describe(Missing why, std::string_view node) {
    if (why == Missing::NotANode)
        return "node " + quoted_for_message(node) + " is not in the network";
    return "no route from " + quoted_for_message(node) + " to any of the goals";
}

bool GoalTree::contains(std::string_view node) const noexcept {
    return find(node).has_value();
}

// As with row_of, the id must reach a goal before its route can be followed.
Route GoalTree::route_of(NodeId id) const {
    return named(data_->core->graph(), data_->table.route_from(id), data_->table.cost[id],
                 data_->table.length[id]);
}

std::optional<Route> GoalTree::route(std::string_view node) const {
    if (!data_) return std::nullopt;
    const auto id = data_->core->graph().find(node);
    // The id is tested first, since reaches() indexes the table with it.
    if (!id || !data_->table.reaches(*id)) return std::nullopt;
    return route_of(*id);
}

Route GoalTree::route(std::size_t i) const {
    return route_of(data_->table.order[i]);
}

}  // namespace satroute
