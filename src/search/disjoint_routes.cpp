#include "search/disjoint_routes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <unordered_map>

#include "base/interrupt.h"

namespace satroute {
namespace {

// A link of the graph that a route of the flow takes: the `index`-th link of `source`.
struct UsedLink {
    NodeId source;
    std::uint32_t index;
    NodeId target;
    Cost cost;
};

bool by_source(const UsedLink& a, const UsedLink& b) {
    return a.source != b.source ? a.source < b.source : a.index < b.index;
}
bool by_target(const UsedLink& a, const UsedLink& b) {
    return a.target != b.target ? a.target < b.target : by_source(a, b);
}

struct NegativeLinkMet {
    NodeId source;
    NodeId target;
    Cost cost;
};

// The flow's residual network, as the search's successor function. Its nodes are the graph's
// (Links) or, for Nodes, each graph node v split into in(v) = 2v, which the links into v reach,
// and out(v) = 2v + 1, which v's links leave.
class Residual {
  public:
    // What a residual link is: a link of the graph not used yet, a used one turned around, and
    // for Nodes, the step through an unused node or back through a used one.
    struct Arc {
        enum class Kind { Forward, Reverse, Through, Back } kind;
        NodeId graph_node;        // Forward: the link's source; Through, Back: the node
        std::uint32_t index = 0;  // Forward: the link's index among its source's
    };

    Residual(const Graph& graph, NodeId start, NodeId goal, Separation separation,
             const Exclusions& exclusions)
        : graph_(graph), split_(separation == Separation::Nodes), exclusions_(exclusions) {
        if (split_) {
            if (graph.size() > 0x7FFFFFFFu) throw std::bad_alloc();  // no ids for the halves
            start_ = out(start);
            goal_ = in(goal);
            blocked_ = {in(start), out(goal)};
        } else {
            start_ = start;
            goal_ = goal;
        }
        for (const NodeId node : exclusions.nodes) {
            if (split_) {
                blocked_.push_back(in(node));
                blocked_.push_back(out(node));
            } else {
                blocked_.push_back(node);
            }
        }
    }

    [[nodiscard]] NodeId start() const { return start_; }
    [[nodiscard]] NodeId goal() const { return goal_; }
    [[nodiscard]] const std::vector<NodeId>& blocked() const { return blocked_; }
    [[nodiscard]] std::size_t node_count() const {
        return split_ ? 2 * graph_.size() : graph_.size();
    }
    [[nodiscard]] NodeId graph_node(NodeId id) const { return split_ ? id / 2 : id; }

    // The residual links of `id` with their reduced costs; arcs() says what each one is. Valid
    // until the next call.
    LinkList successors(NodeId id) {
        if (++countdown_ == 64) {
            countdown_ = 0;
            if (interrupt_requested()) throw SearchInterrupted{};
        }
        targets_.clear();
        costs_.clear();
        arcs_.clear();
        if (!split_) {
            forward(id, id);
            turned_around(id, id);
        } else if (id % 2 == 0) {
            const NodeId node = id / 2;
            if (!through(node)) add(out(node), 0.0, id, {Arc::Kind::Through, node});
            turned_around(node, id);
        } else {
            const NodeId node = id / 2;
            forward(node, id);
            if (through(node)) add(in(node), 0.0, id, {Arc::Kind::Back, node});
        }
        return LinkList{targets_, costs_};
    }
    [[nodiscard]] const std::vector<Arc>& arcs() const { return arcs_; }
    [[nodiscard]] const std::vector<NodeId>& arc_targets() const { return targets_; }
    [[nodiscard]] const std::vector<Cost>& arc_costs() const { return costs_; }

    // Takes `arc` into the flow: a forward link becomes used, a used one turned around unused.
    void take(const Arc& arc) {
        switch (arc.kind) {
            case Arc::Kind::Forward: {
                const LinkList links = graph_.links(arc.graph_node);
                const UsedLink link{arc.graph_node, arc.index, links.targets[arc.index],
                                    links.costs[arc.index]};
                used_.insert(std::upper_bound(used_.begin(), used_.end(), link, by_source), link);
                break;
            }
            case Arc::Kind::Reverse: {
                const auto at =
                    std::lower_bound(used_.begin(), used_.end(),
                                     UsedLink{arc.graph_node, arc.index, 0, 0.0}, by_source);
                used_.erase(at);
                break;
            }
            case Arc::Kind::Through:
                through_.insert(std::upper_bound(through_.begin(), through_.end(), arc.graph_node),
                                arc.graph_node);
                break;
            case Arc::Kind::Back:
                through_.erase(std::lower_bound(through_.begin(), through_.end(), arc.graph_node));
                break;
        }
    }
    // After a route's arcs are taken: the used links by target, for the links turned around.
    void reindex() {
        used_in_ = used_;
        std::sort(used_in_.begin(), used_in_.end(), by_target);
    }

    // Adds a search's distances (`best` of each settled node, the goal's `goal_cost`) to the
    // potentials: a node the search did not settle is as if at the goal's distance, so only the
    // settled ones change.
    void settle(NodeId id, Cost best, Cost goal_cost) { potential_[id] += best - goal_cost; }

    [[nodiscard]] const std::vector<UsedLink>& used() const { return used_; }

  private:
    [[nodiscard]] static NodeId in(NodeId node) { return 2 * node; }
    [[nodiscard]] static NodeId out(NodeId node) { return 2 * node + 1; }

    [[nodiscard]] bool through(NodeId node) const {
        return std::binary_search(through_.begin(), through_.end(), node);
    }
    [[nodiscard]] Cost potential(NodeId id) const {
        const auto found = potential_.find(id);
        return found == potential_.end() ? 0.0 : found->second;
    }
    // The cost of a residual link less the potentials of its ends: zero or more, but for
    // rounding, which is taken up.
    [[nodiscard]] Cost reduced(Cost cost, NodeId from, NodeId to) const {
        const Cost reduced_cost = cost + potential(from) - potential(to);
        return reduced_cost > 0.0 ? reduced_cost : 0.0;
    }
    void add(NodeId to, Cost cost, NodeId from, Arc arc) {
        targets_.push_back(to);
        costs_.push_back(reduced(cost, from, to));
        arcs_.push_back(arc);
    }

    // The unused links of graph node `node`, leaving the residual node `from`.
    void forward(NodeId node, NodeId from) {
        const LinkList links = graph_.links(node);
        auto used =
            std::lower_bound(used_.begin(), used_.end(), UsedLink{node, 0, 0, 0.0}, by_source);
        const bool negative = graph_.has_negative_link();
        const bool some_excluded = !exclusions_.links.empty();
        for (std::uint32_t i = 0; i < links.size(); ++i) {
            const NodeId target = links.targets[i];
            const Cost cost = links.costs[i];
            if (used != used_.end() && used->source == node && used->index == i) {
                ++used;
                continue;
            }
            if (some_excluded &&
                std::binary_search(exclusions_.links.begin(), exclusions_.links.end(),
                                   std::pair{node, target})) {
                continue;
            }
            if (negative && cost < 0.0) {
                if (!exclusions_.excludes(target)) throw NegativeLinkMet{node, target, cost};
                continue;
            }
            if (!std::isfinite(cost)) continue;
            add(split_ ? in(target) : target, cost, from, {Arc::Kind::Forward, node, i});
        }
    }

    // The used links into graph node `node`, turned around, leaving the residual node `from`.
    void turned_around(NodeId node, NodeId from) {
        auto link = std::lower_bound(
            used_in_.begin(), used_in_.end(), UsedLink{0, 0, node, 0.0},
            [](const UsedLink& a, const UsedLink& b) { return a.target < b.target; });
        for (; link != used_in_.end() && link->target == node; ++link) {
            add(split_ ? out(link->source) : link->source, -link->cost, from,
                {Arc::Kind::Reverse, link->source, link->index});
        }
    }

    const Graph& graph_;
    bool split_;
    const Exclusions& exclusions_;
    NodeId start_ = 0;
    NodeId goal_ = 0;
    std::vector<NodeId> blocked_;
    std::vector<UsedLink> used_;     // by_source
    std::vector<UsedLink> used_in_;  // by_target
    std::vector<NodeId> through_;    // sorted
    std::unordered_map<NodeId, Cost> potential_;
    std::vector<NodeId> targets_;
    std::vector<Cost> costs_;
    std::vector<Arc> arcs_;
    unsigned countdown_ = 0;
};

// The routes of the flow's used links, from `start`: at each node the first used link not yet
// taken, in link order, until the goal. A node met twice closes a loop, which is cut out.
// Each route's length is its links' Ranges added in route order (NaN when the graph keeps none).
std::vector<IdPath> split_into_routes(const Graph& graph, const std::vector<UsedLink>& used,
                                      NodeId start, NodeId goal, std::size_t count) {
    std::vector<bool> taken(used.size(), false);
    std::vector<IdPath> routes;
    std::vector<Cost> costs;
    std::vector<Cost> ranges;
    for (std::size_t r = 0; r < count; ++r) {
        IdPath route{{start}, 0.0};
        costs.clear();
        ranges.clear();
        NodeId at = start;
        bool stuck = false;
        while (at != goal) {
            auto link =
                std::lower_bound(used.begin(), used.end(), UsedLink{at, 0, 0, 0.0}, by_source);
            while (link != used.end() && link->source == at &&
                   taken[static_cast<std::size_t>(link - used.begin())])
                ++link;
            if (link == used.end() || link->source != at) {
                stuck = true;  // never, by the flow's balance at every node
                break;
            }
            taken[static_cast<std::size_t>(link - used.begin())] = true;
            at = link->target;
            const auto seen = std::find(route.nodes.begin(), route.nodes.end(), at);
            if (seen != route.nodes.end()) {
                const auto keep = seen - route.nodes.begin();
                route.nodes.resize(static_cast<std::size_t>(keep) + 1);
                costs.resize(static_cast<std::size_t>(keep));
                ranges.resize(static_cast<std::size_t>(keep));
                continue;
            }
            route.nodes.push_back(at);
            costs.push_back(link->cost);
            const LinkList links = graph.links(link->source);
            ranges.push_back(links.ranges.empty() ? std::numeric_limits<Cost>::quiet_NaN()
                                                  : links.ranges[link->index]);
        }
        if (stuck) continue;
        for (const Cost cost : costs)
            route.cost += cost;
        Cost length = 0.0;
        for (const Cost range : ranges)
            length += range;
        route.length = length;
        routes.push_back(std::move(route));
    }
    return routes;
}

}  // namespace

PathsEnd disjoint_routes(const Graph& graph, NodeId start, NodeId goal, std::size_t k,
                         Separation separation, const Exclusions& exclusions,
                         SearchWorkspace& workspace, std::vector<IdPath>& routes) {
    routes.clear();
    if (k == 0 || start == goal) {
        if (k != 0) routes.push_back(IdPath{{start}, 0.0});  // the one route, of no link
        return {};
    }
    Residual residual(graph, start, goal, separation, exclusions);
    const auto successors = [&](NodeId id) { return residual.successors(id); };
    const NodeId target = residual.goal();
    const auto is_goal = [target](NodeId id) { return id == target; };
    const NodeId from = residual.start();
    std::size_t count = 0;
    std::vector<NodeId> path;
    try {
        for (; count < k; ++count) {
            const SearchEnd end = workspace.dijkstra(
                SearchWorkspace::Starts{{&from, 1}, residual.blocked()}, residual.node_count(),
                successors, is_goal, SearchWorkspace::Links::NeverNegative);
            if (end.kind != SearchEnd::Kind::Goal) break;
            const auto reached = workspace.reached();
            const Cost goal_cost = reached[end.position].best;
            path = workspace.route_to(end.position);
            // Each step of the route takes the residual link the search relaxed it over: the
            // cheapest by reduced cost (the potentials are still the search's).
            std::vector<Residual::Arc> steps;
            steps.reserve(path.size());
            for (std::size_t i = 0; i + 1 < path.size(); ++i) {
                (void)residual.successors(path[i]);
                const auto& targets = residual.arc_targets();
                const auto& costs = residual.arc_costs();
                std::size_t best = targets.size();
                for (std::size_t j = 0; j < targets.size(); ++j) {
                    if (targets[j] == path[i + 1] &&
                        (best == targets.size() || cost_less(costs[j], costs[best]))) {
                        best = j;
                    }
                }
                steps.push_back(residual.arcs()[best]);
            }
            for (const std::uint32_t position : workspace.settled())
                residual.settle(reached[position].node, reached[position].best, goal_cost);
            for (const Residual::Arc& step : steps)
                residual.take(step);
            residual.reindex();
        }
    } catch (const NegativeLinkMet& met) {
        return PathsEnd{PathsEnd::Kind::NegativeLink, met.source, met.target, met.cost};
    }
    routes = split_into_routes(graph, residual.used(), start, goal, count);
    std::sort(routes.begin(), routes.end(), path_before);
    return {};
}

}  // namespace satroute
