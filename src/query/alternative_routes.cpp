// Several routes between two names: the k cheapest loopless ones, and up to k disjoint ones.
#include <new>
#include <string>
#include <utility>

#include "base/interrupt.h"
#include "query/avoid_exclusions.h"
#include "query/network_impl.h"
#include "query/route.h"
#include "query/route_length.h"
#include "satroute/satroute.h"
#include "search/alternative_paths.h"
#include "search/disjoint_routes.h"
#include "search/yen_routes.h"

namespace satroute {
namespace {

using Routes = std::variant<std::vector<Route>, RouteFailure>;

RouteFailure failure_of(RouteFailure::Kind kind, std::string_view start, std::string_view goal) {
    return RouteFailure{.kind = kind, .start = std::string(start), .goal = std::string(goal)};
}

// The failure of a search that ran out of memory. The names are given if there is room for them.
RouteFailure out_of_memory(std::string_view start, std::string_view goal) noexcept {
    RouteFailure failure{.kind = RouteFailure::Kind::OutOfMemory};
    // Copying the names can itself run out of memory, and an exception leaving this noexcept
    // function would end the program. If just the second copy fails, the start is still given.
    try {
        failure.start = std::string(start);
        failure.goal = std::string(goal);
    } catch (const std::bad_alloc&) {
        // Left empty.
    }
    return failure;
}

// Turns id paths into routes with node names, keeping their order. The names are copied, so the
// routes do not depend on the graph afterwards.
std::vector<Route> named(const Graph& graph, const std::vector<IdPath>& paths) {
    std::vector<Route> routes;
    routes.reserve(paths.size());
    for (const IdPath& path : paths) {
        Route& route = routes.emplace_back();
        route.nodes.reserve(path.nodes.size());
        for (const NodeId id : path.nodes)
            route.nodes.emplace_back(graph.name(id));
        route.cost = path.cost;
        // The length the search supplied is used when there is one; otherwise it is computed along
        // the nodes. The delay below is derived from it, so it has to be set first.
        route.length_km = path.length ? *path.length : route_length(graph, path.nodes);
        route.delay_ms = propagation_delay_ms(route.length_km);
    }
    return routes;
}

// The routes `search(first, exclusions, workspace, paths)` finds once route() has found the
// cheapest, `first`: so an unknown start or goal, no route and a negative link on the way to the
// goal fail as they do for route().
template <class Search>
Routes several_routes(const Graph& graph, SearchWorkspace& workspace, std::string_view start,
                      std::string_view goal, const Avoid& avoid, Search&& search) {
    // Without anything to avoid, the name lookups are skipped and the exclusions stay empty. The
    // same exclusions serve the first route and the search after it.
    const Exclusions exclusions = avoid.empty() ? Exclusions{} : resolve(graph, avoid);
    auto found = find_route(graph, start, goal, workspace, exclusions);
    if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
    // A reference into found, whose node list is moved out below, so found must not be used for
    // the route after that.
    IdRoute& first = std::get<IdRoute>(found);
    std::vector<IdPath> paths;
    PathsEnd end;
    try {
        end = search(IdPath{std::move(first.nodes), first.cost}, exclusions, paths);
    } catch (const SearchInterrupted&) {
        // Paths collected before the interruption are dropped, not returned as a partial answer.
        return failure_of(RouteFailure::Kind::Interrupted, start, goal);
    }
    // The search can also end on a negative link after the first route was found. The failure then
    // names that link and its cost, and the paths found so far are dropped. With another end the
    // paths are returned as they are, so fewer than k is not a failure.
    if (end.kind == PathsEnd::Kind::NegativeLink) {
        RouteFailure failure = failure_of(RouteFailure::Kind::NegativeLink, start, goal);
        failure.source = std::string(graph.name(end.link_source));
        failure.target = std::string(graph.name(end.link_target));
        failure.cost = end.link_cost;
        return failure;
    }
    return named(graph, paths);
}

}  // namespace

Routes Network::routes(std::string_view start, std::string_view goal, std::size_t k,
                       const Avoid& avoid) const {
    try {
        // The count is tested before anything else, so a k of 0 is reported even when the names
        // are unknown too.
        if (k == 0) return failure_of(RouteFailure::Kind::InvalidCount, start, goal);
        // A network without an implementation has no graph to look names up in, so the start is
        // the first name to be unknown.
        if (!impl_) return failure_of(RouteFailure::Kind::UnknownStart, start, goal);
        // The lease is held until the routes are built and is given back on return or on an
        // exception. The first route and the search after it share this one workspace.
        const Impl::Lease workspace(*impl_);
        const Graph& graph = impl_->graph;
        // The lambda captures by reference, which is fine because several_routes calls it before
        // returning.
        return several_routes(
            graph, *workspace, start, goal, avoid,
            [&](const IdPath& first, const Exclusions& exclusions, std::vector<IdPath>& paths) {
                return yen_routes(graph, first, k, exclusions, *workspace, paths);
            });
    } catch (const std::bad_alloc&) {
        return out_of_memory(start, goal);
    }
}

Routes Network::disjoint_routes(std::string_view start, std::string_view goal, std::size_t k,
                                Disjoint disjoint, const Avoid& avoid) const {
    try {
        if (k == 0) return failure_of(RouteFailure::Kind::InvalidCount, start, goal);
        if (!impl_) return failure_of(RouteFailure::Kind::UnknownStart, start, goal);
        const Impl::Lease workspace(*impl_);
        const Graph& graph = impl_->graph;
        const Separation separation =
            disjoint == Disjoint::Nodes ? Separation::Nodes : Separation::Links;
        // Just the two ends of the first route are passed on: the disjoint search chooses its own
        // paths between them, so the cheapest route need not be among the results.
        return several_routes(
            graph, *workspace, start, goal, avoid,
            [&](const IdPath& first, const Exclusions& exclusions, std::vector<IdPath>& paths) {
                // The namespace is spelled out because the plain name would find this member
                // function, which hides the free one.
                return satroute::disjoint_routes(graph, first.nodes.front(), first.nodes.back(), k,
                                                 separation, exclusions, *workspace, paths);
            });
    } catch (const std::bad_alloc&) {
        return out_of_memory(start, goal);
    }
}

}  // namespace satroute
