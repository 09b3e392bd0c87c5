// The route search: Dijkstra's algorithm over node ids, with a work space reused from search to
// search so that a search costs in proportion to what it reaches, not to the whole network.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "base/mapped_array.h"
#include "graph/graph.h"
#include "graph/link_cost.h"
#include "search/indexed_heap.h"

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
    NodeId link_source = 0;
    NodeId link_target = 0;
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

    [[nodiscard]] std::span<const Reached> reached() const { return {reached_.data(), count_}; }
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

    // Whether the links a search follows can cost less than zero: a search told they cannot
    // (Graph::has_negative_link() is false) skips the test of each link it follows.
    enum class Links { MayBeNegative, NeverNegative };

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
    //
    // With a GoalBound (the goal test holds for its node alone; no link is negative) a search
    // ends as soon as the goal's best cost can no longer fall, as it would end when the goal
    // leaves the queue, with the same route: every cost found from then on is at least that of
    // the entry leaving the queue, so a way into the goal costs at least that plus the cheapest
    // link into it (additions of costs of zero or more round monotonically), and only a
    // strictly smaller cost replaces a predecessor. The settled list then lacks the goal and
    // the nodes that would have left the queue before it.
    struct GoalBound {
        NodeId goal;
        Cost cheapest_link_in;  // by cost_less, over every link into the goal
    };

    template <class Successors, class Goal>
    SearchEnd dijkstra(NodeId start, std::size_t node_count, Successors&& successors,
                       Goal&& is_goal, Links links = Links::MayBeNegative,
                       const GoalBound* bound = nullptr) {
        return dijkstra(Starts{std::span<const NodeId>(&start, 1), {}}, node_count, successors,
                        is_goal, links, bound);
    }

    // Where a search begins: one or more starts (each taken at cost 0, in this order; a repeated
    // one counts once), and nodes it must treat as absent, never reached (blocked). No start is
    // blocked, and a GoalBound's goal is not blocked.
    struct Starts {
        std::span<const NodeId> starts;
        std::span<const NodeId> blocked;
    };

    template <class Successors, class Goal>
    SearchEnd dijkstra(Starts starts, std::size_t node_count, Successors&& successors,
                       Goal&& is_goal, Links links = Links::MayBeNegative,
                       const GoalBound* bound = nullptr) {
        constexpr NoLeaves no_leaves;
        if (links == Links::NeverNegative) {
            if (bound != nullptr) {
                return search<false, true>(starts, node_count, successors, is_goal, no_leaves,
                                           *bound);
            }
            return search<false, false>(starts, node_count, successors, is_goal, no_leaves,
                                        GoalBound{});
        }
        return search<true, false>(starts, node_count, successors, is_goal, no_leaves, GoalBound{});
    }

    // A search to exhaustion that knows its leaves: nodes with no links of their own
    // (`is_leaf(node)`), such as the users of a search over the links turned around. A leaf
    // reached over a link is never queued: nothing leads on from it, so its best cost and
    // predecessor are final once the search ends, and the queue is spared its entries. Such
    // leaves are not in settled(); every other node is as in a plain search.
    template <class Successors, class Leaf>
    SearchEnd dijkstra_with_leaves(Starts starts, std::size_t node_count, Successors&& successors,
                                   const Leaf& is_leaf, Links links) {
        const auto never = [](NodeId) { return false; };
        if (links == Links::NeverNegative) {
            return search<false, false>(starts, node_count, successors, never, is_leaf,
                                        GoalBound{});
        }
        return search<true, false>(starts, node_count, successors, never, is_leaf, GoalBound{});
    }

  private:
    // The leaf test of a search without leaves.
    struct NoLeaves {
        static constexpr bool kAny = false;
        constexpr bool operator()(NodeId) const { return false; }
    };
    template <class Leaf>
    static constexpr bool has_leaves() {
        if constexpr (requires { Leaf::kAny; }) {
            return Leaf::kAny;
        } else {
            return true;
        }
    }

    template <bool kNegativeLinks, bool kBounded, class Successors, class Goal, class Leaf>
    SearchEnd search(const Starts& starts, std::size_t node_count, Successors& successors,
                     Goal& is_goal, const Leaf& is_leaf, const GoalBound bound) {
        constexpr bool kLeaves = has_leaves<Leaf>();
        begin(node_count);
        // A blocked node looks reached at a cost below every other, so no link ever reaches it
        // and the loop below needs no test of its own.
        for (const NodeId id : starts.blocked)
            states_[id] = NodeState{-std::numeric_limits<Cost>::infinity(), generation_, 0};
        for (const NodeId start : starts.starts) {
            if (states_[start].stamp == generation_) continue;
            make_room(1);
            discover(start, kNoPredecessor, 0.0);
        }
        while (!queue_.empty()) {
            const std::uint32_t position = queue_.pop();
            const Reached current = reached_[position];
            if (is_goal(current.node)) {
                settled_.push_back(position);
                return SearchEnd{SearchEnd::Kind::Goal, position, 0, 0, 0.0};
            }
            if constexpr (kBounded) {
                const NodeState& goal = states_[bound.goal];
                if (goal.stamp == generation_ &&
                    !cost_less(current.best + bound.cheapest_link_in, goal.best)) {
                    return SearchEnd{SearchEnd::Kind::Goal, goal.position, 0, 0, 0.0};
                }
            }
            settled_.push_back(position);

            const LinkList links = successors(current.node);
            make_room(links.size());
            const NodeState* const states = states_.data();
            const std::uint32_t generation = generation_;
            for (std::size_t i = 0; i < links.size(); ++i) {
                // The states of a long list's targets lie anywhere in a large network's table
                // (a satellite's users, turned around): each is asked for a few links ahead, so
                // that their cache misses overlap instead of coming one after another.
                if (i + kStatesAhead < links.size())
                    __builtin_prefetch(&states[links.targets[i + kStatesAhead]]);
                const NodeId next = links.targets[i];
                const Cost link_cost = links.costs[i];
                const NodeState& known = states[next];
                if (kNegativeLinks && link_cost < 0.0 && !is_blocked(known)) {
                    return SearchEnd{.kind = SearchEnd::Kind::NegativeLink,
                                     .link_source = current.node,
                                     .link_target = next,
                                     .link_cost = link_cost};
                }
                const Cost cost = current.best + link_cost;
                if (known.stamp != generation) {
                    if (kLeaves && is_leaf(next)) {
                        found_leaf(next, position, cost);
                    } else {
                        discover(next, position, cost);
                    }
                } else if (cost_less(cost, known.best)) {
                    if (kLeaves && is_leaf(next)) {
                        improve_leaf(next, known.position, position, cost);
                    } else {
                        improve(next, known.position, position, cost);
                    }
                }
            }
        }
        return SearchEnd{};
    }

    // What the search knows of a node, by node id: its best cost so far and its position in the
    // reached table, valid when the node was reached in this search (stamp is generation_).
    struct NodeState {
        Cost best = 0.0;
        std::uint32_t stamp = 0;
        std::uint32_t position = 0;
    };
    // How many links ahead the relaxing loop asks for a target's state.
    static constexpr std::size_t kStatesAhead = 16;
    // The queue's key of a NaN cost: after every number, below the queue's reserved key.
    static constexpr std::uint64_t kNanKey = IndexedHeap::kNoKey - 1;

    [[nodiscard]] bool is_blocked(const NodeState& state) const {
        return state.stamp == generation_ && state.best == -std::numeric_limits<Cost>::infinity();
    }

    // An unsigned key in the order of cost_less, for the costs a search queues: zero or more,
    // infinity, or NaN (every NaN alike, after everything else).
    static std::uint64_t key_of(Cost cost) {
        if (std::isnan(cost)) return kNanKey;
        if (cost == 0.0) return 0;  // -0 as 0
        return std::bit_cast<std::uint64_t>(cost);
    }

    void begin(std::size_t node_count) {
        // Fresh states are zero bytes, which read as not reached; their pages stay untouched
        // until a search reaches a node on them.
        if (states_.size() < node_count && !states_.grow_zeroed(node_count)) {
            throw std::bad_alloc();
        }
        if (++generation_ == 0) {  // the stamps wrapped around: clear them once
            std::fill(states_.data(), states_.data() + states_.size(), NodeState{});
            generation_ = 1;
        }
        node_count_ = node_count;
        count_ = 0;
        queue_.clear();
        settled_.clear();
    }

    // Room in reached_ and the queue for `more` nodes reached beyond count_, so that
    // discover() need not check. A search reaches each node at most once.
    void make_room(std::size_t more) {
        more = std::min(more, node_count_ - count_);
        if (room_ - count_ >= more) [[likely]]
            return;
        grow(more);
    }
    // make_room() when the room is short: out of line, so that the usual test stays inline.
    [[gnu::noinline]] void grow(std::size_t more) {
        const std::size_t size = std::max(count_ + more, 2 * room_);
        reached_.resize(size);
        queue_.reserve(size);
        room_ = size;
    }

    void discover(NodeId node, std::uint32_t predecessor, Cost cost) {
        const auto position = static_cast<std::uint32_t>(count_++);
        reached_[position] = Reached{cost, node, predecessor};
        states_[node] = NodeState{cost, generation_, position};
        queue_.push(position, key_of(cost));
    }

    // discover() and improve() of a leaf, which is never queued.
    void found_leaf(NodeId node, std::uint32_t predecessor, Cost cost) {
        const auto position = static_cast<std::uint32_t>(count_++);
        reached_[position] = Reached{cost, node, predecessor};
        states_[node] = NodeState{cost, generation_, position};
    }
    void improve_leaf(NodeId node, std::uint32_t position, std::uint32_t predecessor, Cost cost) {
        states_[node].best = cost;
        reached_[position].best = cost;
        reached_[position].predecessor = predecessor;
    }

    // A cheaper way to `node`, at `position` in the reached table, from the node at `predecessor`.
    void improve(NodeId node, std::uint32_t position, std::uint32_t predecessor, Cost cost) {
        states_[node].best = cost;
        reached_[position].best = cost;
        reached_[position].predecessor = predecessor;
        queue_.lower(position, key_of(cost));
    }

    MappedArray<NodeState> states_{false};  // by node id; small pages: a search reaches few
    std::uint32_t generation_ = 0;
    std::size_t node_count_ = 0;
    // reached_ (and the queue) is kept longer than in use, with room_ entries; the first
    // count_ are reached. The queue holds positions in reached_.
    std::vector<Reached> reached_;
    std::size_t room_ = 0;
    std::size_t count_ = 0;
    IndexedHeap queue_;
    std::vector<std::uint32_t> settled_;
};

}  // namespace satroute
