#include "query/route.h"

#include "query/closest_names.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

#include "base/interrupt.h"
#include "base/quote.h"
#include "query/route_length.h"

namespace satroute {
namespace {

// The shortest text that reads back as the same double.
std::string format_cost(Cost cost) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, cost);
    return std::string(text, result.ptr);
}

RouteFailure unknown_start(std::string_view start, std::string_view goal) {
    return RouteFailure{.kind = RouteFailure::Kind::UnknownStart,
                        .start = std::string(start),
                        .goal = std::string(goal)};
}

// `source` -> `target` is the link as loaded, which a search over the links turned around
// meets from its target.
RouteFailure negative_link(const Graph& graph, std::string_view start, std::string_view goal,
                           NodeId source, NodeId target, Cost cost) {
    return RouteFailure{.kind = RouteFailure::Kind::NegativeLink,
                        .start = std::string(start),
                        .goal = std::string(goal),
                        .source = std::string(graph.name(source)),
                        .target = std::string(graph.name(target)),
                        .cost = cost};
}

// The search needs to test each link it follows only when some link costs less than zero.
SearchWorkspace::Links links_of(const Graph& graph) {
    return graph.has_negative_link() ? SearchWorkspace::Links::MayBeNegative
                                     : SearchWorkspace::Links::NeverNegative;
}

// A successor function that the caller's InterruptCheck may end: it checks every few nodes, so
// that even a search whose steps are slow checks often.
template <class LinksOf>
auto interruptible(LinksOf links_of_node) {
    return [links_of_node, countdown = 0u](NodeId node) mutable {
        if (++countdown == 64) {
            countdown = 0;
            if (interrupt_requested()) throw SearchInterrupted{};
        }
        return links_of_node(node);
    };
}

RouteFailure interrupted(std::string_view start, std::string_view goal) {
    return RouteFailure{.kind = RouteFailure::Kind::Interrupted,
                        .start = std::string(start),
                        .goal = std::string(goal)};
}

IdRoute route_at(const Graph& graph, const SearchWorkspace& workspace, std::uint32_t position) {
    IdRoute route{workspace.route_to(position), workspace.reached()[position].best, 0.0};
    route.length = route_length(graph, route.nodes);
    return route;
}

}  // namespace

std::string RouteFailure::describe() const {
    // A route names both ends; a search from one start to all it reaches has no goal.
    const auto searched = [&] {
        if (goal.empty()) return "routes from " + quoted_for_message(start);
        return "the route from " + quoted_for_message(start) + " to " + quoted_for_message(goal);
    };
    switch (kind) {
        case Kind::UnknownStart:
            return "start node " + quoted_for_message(start) + " is not in the network" +
                   closest_names_suffix(suggestions);
        case Kind::UnknownGoal:
            return "goal node " + quoted_for_message(goal) + " is not in the network" +
                   closest_names_suffix(suggestions);
        case Kind::NoRoute:
            return "no route from " + quoted_for_message(start) + " to " + quoted_for_message(goal);
        case Kind::NegativeLink:
            return "the link from " + quoted_for_message(source) + " to " +
                   quoted_for_message(target) + " has a negative cost (" + format_cost(cost) +
                   "); routes are searched only over links that cost zero or more";
        case Kind::OutOfMemory:
            return "out of memory while searching " + searched();
        case Kind::Interrupted:
            return "interrupted while searching " + searched();
        case Kind::InvalidCount:
            return "asked for no routes from " + quoted_for_message(start) + " to " +
                   quoted_for_message(goal) + ": ask for 1 or more";
    }
    return "no route";
}

namespace {

// Runs `workspace`'s search over the links `links_of_node(node)` gives, less the excluded links
// when there are any (filtered in `direction`); the excluded nodes are blocked.
// The caller's InterruptCheck may end it: SearchInterrupted leaves through it.
template <class LinksOf, class Goal>
SearchEnd search_without(SearchWorkspace& workspace, const Graph& graph,
                         std::span<const NodeId> starts, const Exclusions& exclusions,
                         LinkFilter::Direction direction, LinksOf links_of_node, Goal&& is_goal,
                         const SearchWorkspace::GoalBound* bound = nullptr) {
    const SearchWorkspace::Starts from{starts, exclusions.nodes};
    if (exclusions.links.empty()) {
        return workspace.dijkstra(from, graph.size(), interruptible(links_of_node), is_goal,
                                  links_of(graph), bound);
    }
    LinkFilter filter(exclusions, direction);
    return workspace.dijkstra(from, graph.size(), interruptible([&](NodeId node) {
                                  return filter.apply(node, links_of_node(node));
                              }),
                              is_goal, links_of(graph), bound);
}

}  // namespace

std::variant<IdRoute, RouteFailure> find_route(const Graph& graph, std::string_view src_user,
                                               std::string_view dst_gateway,
                                               SearchWorkspace& workspace,
                                               const Exclusions& exclusions) {
    const std::optional<NodeId> starting_node = graph.find(src_user);
    if (!starting_node || exclusions.excludes(*starting_node)) {
        return unknown_start(src_user, dst_gateway);
    }
    // One node per name: the goal test compares ids. A goal that names no node (or an excluded
    // one) never holds.
    std::optional<NodeId> goal = graph.find(dst_gateway);
    if (goal && exclusions.excludes(*goal)) goal.reset();
    // Without negative links, the search may end once the goal's cost can no longer fall. The
    // cheapest link into the goal bounds its cost from below also when some links are excluded.
    const SearchWorkspace::GoalBound bound{goal.value_or(0),
                                           goal ? graph.cheapest_link_into(*goal) : 0.0};
    SearchEnd end;
    try {
        end = search_without(
            workspace, graph, std::span<const NodeId>(&*starting_node, 1), exclusions,
            LinkFilter::Direction::Forward,
            [&](NodeId cur_node) { return get_neighbours(graph, cur_node); },
            [&](NodeId fin) { return goal && fin == *goal; }, goal ? &bound : nullptr);
    } catch (const SearchInterrupted&) {
        return interrupted(src_user, dst_gateway);
    }
    switch (end.kind) {
        case SearchEnd::Kind::Goal:
            return route_at(graph, workspace, end.position);
        case SearchEnd::Kind::NegativeLink:
            return negative_link(graph, src_user, dst_gateway, end.link_source, end.link_target,
                                 end.link_cost);
        case SearchEnd::Kind::Exhausted:
            break;
    }
    // The search ran even for a goal that is no node: a negative link it meets is the failure.
    return RouteFailure{
        .kind = goal ? RouteFailure::Kind::NoRoute : RouteFailure::Kind::UnknownGoal,
        .start = std::string(src_user),
        .goal = std::string(dst_gateway)};
}

std::variant<SearchTree, RouteFailure> find_routes_from(const Graph& graph, std::string_view from,
                                                        const std::vector<std::string_view>* goals,
                                                        SearchWorkspace& workspace,
                                                        const Exclusions& exclusions) {
    const std::optional<NodeId> start = graph.find(from);
    if (!start || exclusions.excludes(*start)) return unknown_start(from, {});

    // The goals that name nodes, each once, and whether the search has settled each yet. With
    // none, the search still runs (to its end), as a route to a goal that names no node does.
    std::vector<NodeId> wanted;
    if (goals) {
        for (const std::string_view goal : *goals) {
            const auto id = graph.find(goal);
            if (id && !exclusions.excludes(*id)) wanted.push_back(*id);
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    }
    std::vector<bool> taken(wanted.size(), false);
    std::size_t left = wanted.size();
    const auto is_goal = [&](NodeId node) {
        if (!goals) return false;  // the whole reachable graph
        const auto it = std::lower_bound(wanted.begin(), wanted.end(), node);
        if (it == wanted.end() || *it != node) return false;
        const auto index = static_cast<std::size_t>(it - wanted.begin());
        if (!taken[index]) {
            taken[index] = true;
            --left;
        }
        return left == 0;
    };
    SearchEnd end;
    try {
        end = search_without(
            workspace, graph, std::span<const NodeId>(&*start, 1), exclusions,
            LinkFilter::Direction::Forward,
            [&](NodeId node) { return get_neighbours(graph, node); }, is_goal);
    } catch (const SearchInterrupted&) {
        return interrupted(from, {});
    }
    if (end.kind == SearchEnd::Kind::NegativeLink) {
        return negative_link(graph, from, {}, end.link_source, end.link_target, end.link_cost);
    }

    // The tree: every settled node, or with goals only those on the goals' routes, in the order
    // settled; entry_of maps a position in the reached table to its entry.
    const std::span<const SearchWorkspace::Reached> reached = workspace.reached();
    const std::vector<std::uint32_t>& settled = workspace.settled();
    std::vector<std::uint32_t> entry_of(reached.size(), kNone);
    const auto is_wanted = [&](NodeId node) {
        return std::binary_search(wanted.begin(), wanted.end(), node);
    };
    constexpr std::uint32_t kKept = kNone - 1;
    if (goals) {
        for (const std::uint32_t position : settled) {
            if (!is_wanted(reached[position].node)) continue;
            for (std::uint32_t at = position;
                 at != SearchWorkspace::kNoPredecessor && entry_of[at] == kNone;
                 at = reached[at].predecessor)
                entry_of[at] = kKept;
        }
    }
    SearchTree tree;
    for (const std::uint32_t position : settled) {
        if (goals && entry_of[position] != kKept) continue;
        const SearchWorkspace::Reached& node = reached[position];
        const bool root = node.predecessor == SearchWorkspace::kNoPredecessor;
        const std::uint32_t parent = root ? kNone : entry_of[node.predecessor];
        const auto index = static_cast<std::uint32_t>(tree.entries.size());
        tree.entries.push_back(
            SearchTree::Entry{node.node, parent, root ? 0 : tree.entries[parent].hops + 1,
                              node.best, std::numeric_limits<Cost>::quiet_NaN()});
        entry_of[position] = index;
        if (!goals || is_wanted(node.node)) tree.routes.push_back(index);
    }
    if (graph.keeps_ranges()) {
        try {
            add_lengths(graph, tree);
        } catch (const SearchInterrupted&) {
            return interrupted(from, {});
        }
    }
    return tree;
}

std::variant<GoalTable, RouteFailure> find_routes_to(const Graph& graph,
                                                     const ReverseLinks& reverse,
                                                     std::span<const NodeId> goals,
                                                     SearchWorkspace& workspace,
                                                     const Exclusions& exclusions) {
    std::vector<NodeId> starts;
    for (const NodeId goal : goals) {
        if (!exclusions.excludes(goal)) starts.push_back(goal);
    }
    // Nodes no link leads into (the users) are leaves of this search: never queued.
    const SearchWorkspace::Starts from{starts, exclusions.nodes};
    const auto is_leaf = [&](NodeId node) { return reverse.is_leaf(node); };
    SearchEnd end;
    try {
        if (exclusions.links.empty()) {
            end = workspace.dijkstra_with_leaves(
                from, graph.size(),
                interruptible([&](NodeId node) { return reverse.links_into(node); }), is_leaf,
                links_of(graph));
        } else {
            LinkFilter filter(exclusions, LinkFilter::Direction::Backward);
            end = workspace.dijkstra_with_leaves(
                from, graph.size(), interruptible([&](NodeId node) {
                    return filter.apply(node, reverse.links_into(node));
                }),
                is_leaf, links_of(graph));
        }
    } catch (const SearchInterrupted&) {
        return interrupted({}, {});
    }
    if (end.kind == SearchEnd::Kind::NegativeLink) {
        // The search went against the link: it leads from link_target to link_source.
        return negative_link(graph, {}, {}, end.link_target, end.link_source, end.link_cost);
    }

    const std::size_t nodes = graph.size();
    GoalTable table;
    table.next.assign(nodes, kNone);
    table.goal.assign(nodes, kNone);
    table.hops.assign(nodes, 0);
    table.cost.assign(nodes, 0.0);
    const bool ranges = graph.keeps_ranges();
    table.length.assign(nodes, ranges ? 0.0 : std::numeric_limits<Cost>::quiet_NaN());
    // The settled nodes in the order settled, then the leaves in the order reached: each node
    // after its next hop, which is settled (a leaf leads nowhere).
    const std::span<const SearchWorkspace::Reached> reached = workspace.reached();
    table.order.reserve(reached.size());
    const auto take = [&](const SearchWorkspace::Reached& at) {
        table.order.push_back(at.node);
        if (at.predecessor == SearchWorkspace::kNoPredecessor) {
            table.goal[at.node] = at.node;
            return;
        }
        const NodeId next = reached[at.predecessor].node;
        table.next[at.node] = next;
        table.goal[at.node] = table.goal[next];
        table.hops[at.node] = table.hops[next] + 1;
    };
    for (const std::uint32_t position : workspace.settled())
        take(reached[position]);
    // The nodes lie anywhere in the tables: each is asked for a few ahead (kAhead), so that the
    // cache misses of a large network's users overlap.
    constexpr std::size_t kAhead = 16;
    for (std::size_t i = 0; i < reached.size(); ++i) {
        if (i + kAhead < reached.size()) __builtin_prefetch(&table.goal[reached[i + kAhead].node]);
        if (table.goal[reached[i].node] == kNone) take(reached[i]);
    }

    // Each node's step to its next hop costs its cheapest link there (no link between the two is
    // excluded, or the search could not have taken it), and is that link's Range long. Kept in
    // `cost` for now (and, with the Ranges, in `steps` side by side with the Range, so that the
    // walks below read one line a step). In id order, as the links lie in memory much in that
    // order.
    std::vector<std::array<Cost, 2>> steps(ranges ? nodes : 0);
    for (NodeId node = 0; node < nodes; ++node) {
        const NodeId next = table.next[node];
        if (next == kNone) continue;
        const LinkList list = graph.links(node);
        Cost step = std::numeric_limits<Cost>::quiet_NaN();
        std::size_t taken = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Cost cost = list.costs[i];
            if (list.targets[i] == next && cost_less(cost, step)) {
                step = cost;
                taken = i;
            }
        }
        table.cost[node] = step;
        if (ranges) steps[node] = {step, list.size() == 0 ? step : list.ranges[taken]};
    }
    // Then each route's cost, its steps added in route order from its start, as a search from
    // that start adds them, and its length likewise. Costs are only read from nodes further on,
    // whose steps stay put.
    if (!ranges) {
        std::vector<Cost> total(table.order.size());
        for (std::size_t i = 0; i < table.order.size(); ++i) {
            if (i + kAhead < table.order.size()) {
                __builtin_prefetch(&table.next[table.order[i + kAhead]]);
                __builtin_prefetch(&table.cost[table.order[i + kAhead]]);
            }
            Cost sum = 0.0;
            for (NodeId at = table.order[i]; table.next[at] != kNone; at = table.next[at])
                sum += table.cost[at];
            total[i] = sum;
        }
        for (std::size_t i = 0; i < table.order.size(); ++i) {
            if (i + kAhead < table.order.size())
                __builtin_prefetch(&table.cost[table.order[i + kAhead]]);
            table.cost[table.order[i]] = total[i];
        }
        return table;
    }
    for (std::size_t i = 0; i < table.order.size(); ++i) {
        if (i + kAhead < table.order.size()) {
            const NodeId ahead = table.order[i + kAhead];
            __builtin_prefetch(&table.next[ahead]);
            __builtin_prefetch(&steps[ahead]);
            __builtin_prefetch(&table.cost[ahead]);
            __builtin_prefetch(&table.length[ahead]);
        }
        Cost sum = 0.0;
        Cost length = 0.0;
        for (NodeId at = table.order[i]; table.next[at] != kNone; at = table.next[at]) {
            sum += steps[at][0];
            length += steps[at][1];
        }
        table.cost[table.order[i]] = sum;
        table.length[table.order[i]] = length;
    }
    return table;
}

std::string format_route(const Graph& graph, const std::vector<NodeId>& route) {
    std::string text;
    for (const NodeId id : route) {
        append_quoted(text, graph.name(id));
        text.push_back('\n');
    }
    return text;
}

}  // namespace satroute
