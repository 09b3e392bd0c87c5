// The route search (Dijkstra's algorithm) and the printing of the route.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <queue>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "network.h"

namespace satroute {

// A route from the start to the goal, both included, and its total cost.
template <class N>
struct ShortestPath {
    std::vector<N> route;
    Cost total = 0.0;
};

// The search met a link with a cost below zero and stopped there: with such links it could run
// for ever (a cycle of negative total cost) or print a route that is not the cheapest.
template <class N>
struct NegativeLink {
    N from;
    N to;
    Cost cost = 0.0;
};

struct NoRoute {};

template <class N>
using SearchResult = std::variant<NoRoute, ShortestPath<N>, NegativeLink<N>>;

// The reached table's index from node to position. The default keys a hash map on node values;
// the route stage uses dense node ids instead (DenseIndex).
template <class N, class Hash = std::hash<N>>
class HashIndex {
  public:
    [[nodiscard]] std::optional<std::uint32_t> find(const N& node) const {
        const auto it = map_.find(node);
        if (it == map_.end()) return std::nullopt;
        return it->second;
    }
    void insert(const N& node, std::uint32_t position) { map_.emplace(node, position); }

  private:
    std::unordered_map<N, std::uint32_t, Hash> map_;
};

class DenseIndex {
  public:
    explicit DenseIndex(std::size_t node_count) : positions_(node_count, kNone) {}
    [[nodiscard]] std::optional<std::uint32_t> find(NodeId node) const {
        const std::uint32_t position = positions_[node];
        if (position == kNone) return std::nullopt;
        return position;
    }
    void insert(NodeId node, std::uint32_t position) { positions_[node] = position; }

  private:
    static constexpr std::uint32_t kNone = 0xffffffffu;
    std::vector<std::uint32_t> positions_;
};

// Dijkstra's algorithm from `start`. `successors(node, emit)` calls emit(neighbour, link_cost)
// for each outgoing link in list order; `is_goal(node)` is the goal test.
//
// Settled behaviour: the goal is tested when an entry leaves the queue (so the start is tested
// first, and a cheaper later path to the goal wins); an entry whose cost is above its node's
// best cost is outdated and dropped; successors are relaxed in list order; a predecessor is
// replaced only on a strictly smaller cost; costs compare by the total order of cost_less and
// add by plain double addition. A link cost below zero ends the search with NegativeLink.
template <class N, class Index, class Successors, class Goal>
SearchResult<N> dijkstra(const N& start, Index index, Successors&& successors, Goal&& is_goal) {
    struct Reached {
        N node;
        std::uint32_t predecessor;
        Cost best;
    };
    constexpr std::uint32_t kNoPredecessor = 0xffffffffu;
    struct Entry {
        Cost cost;
        std::uint32_t position;
    };
    // std::priority_queue puts the greatest first; "greater" here means a higher cost.
    const auto later = [](const Entry& a, const Entry& b) {
        if (cost_less(b.cost, a.cost)) return true;
        if (cost_less(a.cost, b.cost)) return false;
        return a.position > b.position;  // equal costs: the earlier-found node first
    };
    std::priority_queue<Entry, std::vector<Entry>, decltype(later)> frontier(later);
    std::vector<Reached> reached;

    reached.push_back(Reached{start, kNoPredecessor, 0.0});
    index.insert(start, 0);
    frontier.push(Entry{0.0, 0});

    while (!frontier.empty()) {
        const Entry entry = frontier.top();
        frontier.pop();
        if (is_goal(reached[entry.position].node)) {
            ShortestPath<N> path;
            path.total = reached[entry.position].best;
            for (std::uint32_t at = entry.position; at != kNoPredecessor;
                 at = reached[at].predecessor) {
                path.route.push_back(reached[at].node);
            }
            std::reverse(path.route.begin(), path.route.end());
            return path;
        }
        if (cost_less(reached[entry.position].best, entry.cost)) continue;  // outdated

        std::optional<NegativeLink<N>> negative;
        // The node is copied: `reached` may grow while its successors are relaxed.
        const N current = reached[entry.position].node;
        successors(current, [&](const N& next, Cost link_cost) {
            if (negative) return;
            if (link_cost < 0.0) {
                negative = NegativeLink<N>{current, next, link_cost};
                return;
            }
            const Cost cost = entry.cost + link_cost;
            if (const auto known = index.find(next)) {
                if (cost_less(cost, reached[*known].best)) {
                    reached[*known].predecessor = entry.position;
                    reached[*known].best = cost;
                    frontier.push(Entry{cost, *known});
                }
            } else {
                const auto position = static_cast<std::uint32_t>(reached.size());
                reached.push_back(Reached{next, entry.position, cost});
                index.insert(next, position);
                frontier.push(Entry{cost, position});
            }
        });
        if (negative) return std::move(*negative);
    }
    return NoRoute{};
}

// The neighbours of `node` as full copies of their registry nodes, each with its link cost, one
// pair per link in list order. Takes the registry lock for each link.
[[nodiscard]] std::vector<std::pair<Node, Cost>> get_neighbours(const Node& node,
                                                                NodeRegistry& registry);
[[nodiscard]] std::vector<std::pair<Node, Cost>> get_neighbours(const Node& node);

// The cheapest route between two names over Node values, through get_neighbours.
[[nodiscard]] SearchResult<Node> shortest_path(const Node& start, std::string_view dst_gateway,
                                               NodeRegistry& registry);

// The same search over node ids: no copies of nodes are made. The registry's lock is taken for
// each node whose links are followed, never across the search.
[[nodiscard]] SearchResult<NodeId> shortest_path_ids(NodeRegistry& registry, NodeId start,
                                                     std::string_view dst_gateway);

// The text printed for a route: each name in the quoted form on its own line.
[[nodiscard]] std::string format_route(const Network& network, const std::vector<NodeId>& route);

// The route stage: looks up the start, searches the cheapest route to the goal and prints it to
// standard output. Stops the run when the start is not registered, no route exists, or the
// search meets a negative link cost.
void print_route(std::string_view src_user, std::string_view dst_gateway, NodeRegistry& registry);
void print_route(std::string_view src_user, std::string_view dst_gateway);

}  // namespace satroute
