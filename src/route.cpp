#include "route.h"

#include <algorithm>
#include <charconv>

#include "interrupt.h"
#include "quote.h"

namespace satroute {
namespace {

// The shortest text that reads back as the same double.
std::string format_cost(Cost cost) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, cost);
    return std::string(text, result.ptr);
}

RouteFailure unknown_start(std::string_view from, std::string_view to) {
    return RouteFailure{
        RouteFailure::Kind::UnknownStart, std::string(from), std::string(to), {}, {}, 0.0};
}

RouteFailure negative_link(const Graph& graph, std::string_view from, std::string_view to,
                           const SearchEnd& end) {
    return RouteFailure{RouteFailure::Kind::NegativeLink,
                        std::string(from),
                        std::string(to),
                        std::string(graph.name(end.link_from)),
                        std::string(graph.name(end.link_to)),
                        end.link_cost};
}

// The search needs to test each link it follows only when some link costs less than zero.
SearchWorkspace::Links links_of(const Graph& graph) {
    return graph.has_negative_link() ? SearchWorkspace::Links::MayBeNegative
                                     : SearchWorkspace::Links::NeverNegative;
}

// The successor function of a search that the caller's InterruptCheck may end: it checks every
// few nodes, so that even a search whose steps are slow checks often.
auto interruptible(const Graph& graph) {
    return [&graph, countdown = 0u](NodeId node) mutable {
        if (++countdown == 64) {
            countdown = 0;
            if (interrupt_requested()) throw SearchInterrupted{};
        }
        return get_neighbours(graph, node);
    };
}

RouteFailure interrupted(std::string_view from, std::string_view to) {
    return RouteFailure{
        RouteFailure::Kind::Interrupted, std::string(from), std::string(to), {}, {}, 0.0};
}

IdRoute route_at(const SearchWorkspace& workspace, std::uint32_t position) {
    return IdRoute{workspace.route_to(position), workspace.reached()[position].best};
}

}  // namespace

std::string RouteFailure::describe() const {
    // A route names both ends; a search from one start to all it reaches has no goal.
    const auto searched = [&] {
        if (to.empty()) return "routes from " + quoted_for_message(from);
        return "the route from " + quoted_for_message(from) + " to " + quoted_for_message(to);
    };
    switch (kind) {
        case Kind::UnknownStart:
            return "start node " + quoted_for_message(from) + " is not in the network";
        case Kind::NoRoute:
            return "no route from " + quoted_for_message(from) + " to " + quoted_for_message(to);
        case Kind::NegativeLink:
            return "the link from " + quoted_for_message(link_from) + " to " +
                   quoted_for_message(link_to) + " has a negative cost (" + format_cost(link_cost) +
                   "); routes are searched only over links that cost zero or more";
        case Kind::OutOfMemory:
            return "out of memory while searching " + searched();
        case Kind::Interrupted:
            return "interrupted while searching " + searched();
    }
    return "no route";
}

std::variant<IdRoute, RouteFailure> find_route(const Graph& graph, std::string_view src_user,
                                               std::string_view dst_gateway,
                                               SearchWorkspace& workspace) {
    const std::optional<NodeId> starting_node = graph.find(src_user);
    if (!starting_node) return unknown_start(src_user, dst_gateway);
    // One node per name: the goal test compares ids. A goal that names no node never holds.
    const std::optional<NodeId> goal = graph.find(dst_gateway);
    // Without negative links, the search may end once the goal's cost can no longer fall.
    const SearchWorkspace::GoalBound bound{goal.value_or(0),
                                           goal ? graph.cheapest_link_into(*goal) : 0.0};
    SearchEnd end;
    try {
        end = workspace.dijkstra(
            *starting_node, graph.size(), interruptible(graph),
            [&](NodeId fin) { return goal && fin == *goal; }, links_of(graph),
            goal ? &bound : nullptr);
    } catch (const SearchInterrupted&) {
        return interrupted(src_user, dst_gateway);
    }
    switch (end.kind) {
        case SearchEnd::Kind::Goal:
            return route_at(workspace, end.position);
        case SearchEnd::Kind::NegativeLink:
            return negative_link(graph, src_user, dst_gateway, end);
        case SearchEnd::Kind::Exhausted:
            break;
    }
    return RouteFailure{
        RouteFailure::Kind::NoRoute, std::string(src_user), std::string(dst_gateway), {}, {}, 0.0};
}

std::variant<std::vector<IdRoute>, RouteFailure> find_routes_from(
    const Graph& graph, std::string_view from, const std::vector<std::string_view>* goals,
    SearchWorkspace& workspace) {
    const std::optional<NodeId> start = graph.find(from);
    if (!start) return unknown_start(from, {});

    // The goals that name nodes, each once, and whether the search has settled each yet.
    std::vector<NodeId> wanted;
    if (goals) {
        for (const std::string_view goal : *goals) {
            if (const auto id = graph.find(goal)) wanted.push_back(*id);
        }
        std::sort(wanted.begin(), wanted.end());
        wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
        if (wanted.empty()) return std::vector<IdRoute>{};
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
        end = workspace.dijkstra(*start, graph.size(), interruptible(graph), is_goal,
                                 links_of(graph));
    } catch (const SearchInterrupted&) {
        return interrupted(from, {});
    }
    if (end.kind == SearchEnd::Kind::NegativeLink) return negative_link(graph, from, {}, end);

    std::vector<IdRoute> routes;
    for (const std::uint32_t position : workspace.settled()) {
        const NodeId node = workspace.reached()[position].node;
        if (goals && !std::binary_search(wanted.begin(), wanted.end(), node)) continue;
        routes.push_back(route_at(workspace, position));
    }
    return routes;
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
