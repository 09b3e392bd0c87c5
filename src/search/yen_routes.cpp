/*
 * Finds the cheapest routes by branching off the last one taken: from each of its nodes between
 * its deviation and the goal, a Dijkstra search looks for another way to finish, and the result
 * joins an ordered set of candidates. The cheapest candidate becomes the next route and is
 * branched from in turn. Rounds end when no candidate is left, when the next one costs more than
 * the k-th route, or when the allowance for ties is used up; a last sort and cut leave at most k.
 */
#include "search/yen_routes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <set>
#include <utility>

#include "base/interrupt.h"

namespace satroute {
namespace {

// A route found by a spur search and not yet taken, with the index of its spur node.
struct Candidate {
    IdPath path;
    std::size_t deviation = 0;
};

// Compares the paths alone, so a route found again from another spur counts as a duplicate and the
// set refuses it.
struct CandidateOrder {
    bool operator()(const Candidate& a, const Candidate& b) const {
        return path_before(a.path, b.path);
    }
};

// Whether `a` and `b` have the same first `count` nodes (both have that many).
bool same_prefix(const IdPath& a, const IdPath& b, std::size_t count) {
    return std::equal(a.nodes.begin(), a.nodes.begin() + static_cast<std::ptrdiff_t>(count),
                      b.nodes.begin());
}

}  // namespace

Cost cost_of_nodes(const Graph& graph, const std::vector<NodeId>& nodes) {
    Cost sum = 0.0;
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
        const LinkList links = graph.links(nodes[i]);
        // NaN means no link seen yet, which relies on cost_less placing a number before NaN.
        // Parallel links of cost 5 and 3 give a step of 3; a pair without a link makes the whole
        // sum NaN.
        Cost step = std::numeric_limits<Cost>::quiet_NaN();
        for (std::size_t j = 0; j < links.size(); ++j) {
            if (links.targets[j] == nodes[i + 1] && cost_less(links.costs[j], step)) {
                step = links.costs[j];
            }
        }
        sum += step;
    }
    return sum;
}

PathsEnd yen_routes(const Graph& graph, const IdPath& first, std::size_t k,
                    const Exclusions& exclusions, SearchWorkspace& workspace,
                    std::vector<IdPath>& routes) {
    routes.clear();
    if (k == 0 || first.nodes.empty()) return {};
    // For k = 3 this is 67; a k too near the largest size stays as it is instead of wrapping
    // round.
    const std::size_t most =
        k > std::numeric_limits<std::size_t>::max() - kTieRoutes ? k : k + kTieRoutes;
    const NodeId goal = first.nodes.back();
    const auto links = graph.has_negative_link() ? SearchWorkspace::Links::MayBeNegative
                                                 : SearchWorkspace::Links::NeverNegative;
    // Without negative links a spur search may end once the goal's cost can no longer fall.
    const SearchWorkspace::GoalBound bound{goal, graph.cheapest_link_into(goal)};

    routes.push_back(first);
    std::vector<std::size_t> deviations{0};
    std::set<Candidate, CandidateOrder> candidates;
    // With k = 1 no later push brings the count to k, so this starting value is the one the tie
    // test uses.
    Cost kth_cost = first.cost;  // the k-th route's cost, once there are k

    Exclusions spur_exclusions;
    std::vector<NodeId> blocked;
    unsigned countdown = 0;
    const auto is_goal = [goal](NodeId node) { return node == goal; };
    for (;;) {
        const IdPath last = routes.back();
        for (std::size_t i = deviations.back(); i + 1 < last.nodes.size(); ++i) {
            const NodeId spur = last.nodes[i];
            blocked.assign(exclusions.nodes.begin(), exclusions.nodes.end());
            blocked.insert(blocked.end(), last.nodes.begin(),
                           last.nodes.begin() + static_cast<std::ptrdiff_t>(i));
            // The links every route found so far with this root takes from the spur.
            spur_exclusions.links = exclusions.links;
            for (const IdPath& found : routes) {
                // The size test comes first because both same_prefix() and the read of nodes[i +
                // 1] need that many nodes.
                if (found.nodes.size() > i + 1 && same_prefix(found, last, i + 1)) {
                    spur_exclusions.links.emplace_back(spur, found.nodes[i + 1]);
                }
            }
            std::sort(spur_exclusions.links.begin(), spur_exclusions.links.end());
            spur_exclusions.links.erase(
                std::unique(spur_exclusions.links.begin(), spur_exclusions.links.end()),
                spur_exclusions.links.end());
            LinkFilter filter(spur_exclusions, LinkFilter::Direction::Forward);
            const auto successors = [&](NodeId node) {
                // The count runs on from one spur search to the next, so many short searches still
                // poll once in 64 expansions.
                if (++countdown == 64) {
                    countdown = 0;
                    if (interrupt_requested()) throw SearchInterrupted{};
                }
                return filter.apply(node, graph.links(node));
            };
            const SearchEnd end =
                workspace.dijkstra(SearchWorkspace::Starts{{&spur, 1}, blocked}, graph.size(),
                                   successors, is_goal, links, &bound);
            if (end.kind == SearchEnd::Kind::NegativeLink) {
                return PathsEnd{PathsEnd::Kind::NegativeLink, end.link_source, end.link_target,
                                end.link_cost};
            }
            if (end.kind != SearchEnd::Kind::Goal) continue;
            Candidate candidate;
            candidate.deviation = i;
            // The root stops short of the spur, which spur_route brings as its own first node.
            candidate.path.nodes.assign(last.nodes.begin(),
                                        last.nodes.begin() + static_cast<std::ptrdiff_t>(i));
            const std::vector<NodeId> spur_route = workspace.route_to(end.position);
            candidate.path.nodes.insert(candidate.path.nodes.end(), spur_route.begin(),
                                        spur_route.end());
            // Added afresh from the start: summing root and spur parts separately could round
            // differently and split routes that tie.
            candidate.path.cost = cost_of_nodes(graph, candidate.path.nodes);
            candidates.insert(std::move(candidate));
            // Only the cheapest of them can still be taken.
            if (candidates.size() > most - routes.size())
                candidates.erase(std::prev(candidates.end()));
        }
        if (candidates.empty()) break;
        // The comparison is strict so that ties go on. With k = 2 and costs 5, 7, 7, 9, the second
        // 7 is still taken and the 9 ends the search.
        if (routes.size() >= k && cost_less(kth_cost, candidates.begin()->path.cost)) break;
        auto next = candidates.extract(candidates.begin());
        routes.push_back(std::move(next.value().path));
        deviations.push_back(next.value().deviation);
        if (routes.size() == k) kth_cost = routes.back().cost;
        if (routes.size() >= most) break;
    }
    // Ties can be taken out of order, since a later spur search may turn up an equal-cost route
    // with smaller node ids.
    std::sort(routes.begin(), routes.end(), path_before);  // no two routes are equal
    if (routes.size() > k) routes.resize(k);
    return {};
}

}  // namespace satroute
