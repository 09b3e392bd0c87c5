// The route search: Dijkstra's algorithm over node ids, with a work space reused from search to
// search so that a search costs in proportion to what it reaches, not to the whole network.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graph.h"
#include "link_cost.h"

namespace satroute {

// The outgoing links of `node` with their costs, in load order: the search's successor function.
[[nodiscard]] inline LinkList get_neighbours(const Graph& graph, NodeId node) {
    return graph.links(node);
}

// How a search ended.
struct SearchEnd {
    enum class Kind {
        Goal,          // the goal test held for the node at `position`
        Exhausted,     // every reachable node was taken; the goal test never held
        NegativeLink,  // a link of negative cost was about to be followed (link_*)
    };
    Kind kind = Kind::Exhausted;
    std::uint32_t position = 0;
    NodeId link_from = 0;
    NodeId link_to = 0;
    Cost link_cost = 0.0;
};

// What one search reached. Reused from search to search: a search resets only what it touches.
class SearchWorkspace {
  public:
    static constexpr std::uint32_t kNoPredecessor = 0xFFFFFFFFu;

    // The reached table: each node reached, in order of first discovery (its position).
    struct Reached {
        Cost best;
        NodeId node;
        std::uint32_t predecessor;  // position, or kNoPredecessor for the start
    };

    [[nodiscard]] const std::vector<Reached>& reached() const { return reached_; }
    // Positions of the nodes the search settled (took from its queue for good), in that order.
    [[nodiscard]] const std::vector<std::uint32_t>& settled() const { return settled_; }

    // The route from the start to the node at `position`, both included.
    [[nodiscard]] std::vector<NodeId> route_to(std::uint32_t position) const {
        std::vector<NodeId> route;
        for (std::uint32_t at = position; at != kNoPredecessor; at = reached_[at].predecessor)
            route.push_back(reached_[at].node);
        std::reverse(route.begin(), route.end());
        return route;
    }

    // Dijkstra's algorithm from `start` over a graph of `node_count` nodes. `successors(node)`
    // gives the node's links as a LinkList (targets and costs in list order); `is_goal(node)` is
    // the goal test.
    //
    // Settled behaviour: the goal test is made when an entry leaves the queue (so the start is
    // tested first, and a cheaper later path to the goal wins); an entry whose cost is above its
    // node's best cost is outdated and dropped; successors are relaxed in list order; a
    // predecessor is replaced only on a strictly smaller cost; costs compare by the total order
    // of cost_less (NaN last) and add by plain double addition; among entries of equal cost the
    // node found first leaves the queue first. A link of negative cost ends the search
    // (NegativeLink): with one, a cycle of negative total cost could keep it going for ever and
    // the route found need not be the cheapest.
    template <class Successors, class Goal>
    SearchEnd dijkstra(NodeId start, std::size_t node_count, Successors&& successors,
                       Goal&& is_goal) {
        begin(node_count);
        discover(start, kNoPredecessor, 0.0);
        while (!heap_.empty()) {
            const Entry entry = pop();
            const Reached current = reached_[entry.position];
            // A node's first entry out of the queue holds its best cost, so only such an entry
            // can meet the goal test's success.
            if (is_goal(current.node)) {
                settled_.push_back(entry.position);
                return SearchEnd{SearchEnd::Kind::Goal, entry.position, 0, 0, 0.0};
            }
            if (key_of(current.best) < entry.key) continue;  // outdated
            settled_.push_back(entry.position);

            const LinkList links = successors(current.node);
            const Cost cost_so_far = current.best;
            for (std::size_t i = 0; i < links.size(); ++i) {
                const NodeId next = links.targets[i];
                const Cost link_cost = links.costs[i];
                if (link_cost < 0.0) {
                    return SearchEnd{SearchEnd::Kind::NegativeLink, 0, current.node, next,
                                     link_cost};
                }
                const Cost cost = cost_so_far + link_cost;
                const Mark& mark = marks_[next];
                if (mark.stamp != generation_) {
                    discover(next, entry.position, cost);
                } else if (cost_less(cost, reached_[mark.position].best)) {
                    reached_[mark.position].predecessor = entry.position;
                    reached_[mark.position].best = cost;
                    push(cost, mark.position);
                }
            }
        }
        return SearchEnd{};
    }

  private:
    struct Mark {
        std::uint32_t stamp = 0;  // equals generation_ when the node is reached in this search
        std::uint32_t position = 0;
    };
    // A queue entry: the cost as an ordered key, and a position in the reached table.
    struct Entry {
        std::uint64_t key;
        std::uint32_t position;
    };

    // An unsigned key in the order of cost_less, for the costs a search queues: zero or more,
    // infinity, or NaN (every NaN alike, after everything else).
    static std::uint64_t key_of(Cost cost) {
        if (std::isnan(cost)) return ~std::uint64_t{0};
        if (cost == 0.0) return 0;  // -0 as 0
        return std::bit_cast<std::uint64_t>(cost);
    }
    // Whether `a` leaves the queue after `b`: the higher cost, then the node found later. No two
    // entries are equal (a node is queued again only at a strictly lower cost), so this order
    // alone fixes the order in which entries leave the queue, whatever the queue's shape.
    static bool later(const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key > b.key;
        return a.position > b.position;
    }

    void begin(std::size_t node_count) {
        if (marks_.size() < node_count) marks_.resize(node_count);
        if (++generation_ == 0) {  // the stamps wrapped around: clear them once
            std::fill(marks_.begin(), marks_.end(), Mark{});
            generation_ = 1;
        }
        reached_.clear();
        heap_.clear();
        settled_.clear();
    }

    void discover(NodeId node, std::uint32_t predecessor, Cost cost) {
        const auto position = static_cast<std::uint32_t>(reached_.size());
        reached_.push_back(Reached{cost, node, predecessor});
        marks_[node] = Mark{generation_, position};
        push(cost, position);
    }

    // The queue: a 4-ary heap, the earliest entry at the front. Half the levels of a binary
    // heap, and a node's four children share a cache line or two.
    static constexpr std::size_t kArity = 4;

    void push(Cost cost, std::uint32_t position) {
        const Entry entry{key_of(cost), position};
        std::size_t at = heap_.size();
        heap_.push_back(entry);
        while (at > 0) {
            const std::size_t parent = (at - 1) / kArity;
            if (!later(heap_[parent], entry)) break;
            heap_[at] = heap_[parent];
            at = parent;
        }
        heap_[at] = entry;
    }

    Entry pop() {
        const Entry front = heap_.front();
        const Entry last = heap_.back();
        heap_.pop_back();
        const std::size_t size = heap_.size();
        if (size == 0) return front;
        std::size_t at = 0;
        for (;;) {
            const std::size_t first_child = at * kArity + 1;
            if (first_child >= size) break;
            const std::size_t end = std::min(first_child + kArity, size);
            std::size_t earliest = first_child;
            for (std::size_t child = first_child + 1; child < end; ++child) {
                if (later(heap_[earliest], heap_[child])) earliest = child;
            }
            if (!later(last, heap_[earliest])) break;
            heap_[at] = heap_[earliest];
            at = earliest;
        }
        heap_[at] = last;
        return front;
    }

    std::vector<Mark> marks_;  // by node id
    std::uint32_t generation_ = 0;
    std::vector<Reached> reached_;
    std::vector<Entry> heap_;
    std::vector<std::uint32_t> settled_;
};

}  // namespace satroute
