// Every node's route to the nearest goal (find_routes_to) against a plain search written from its
// documented rule, its costs against single routes, and exclusions against removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "graph/link_cost.h"
#include "graph/reverse_links.h"
#include "id_routes.h"
#include "query/avoid_exclusions.h"
#include "query/route.h"
#include "search/search.h"
#include "search_testing.h"

namespace satroute {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The documented rule in its plainest form: the goals in the order given at cost 0; a list of
// every cost found, scanned for the least (then the node reached first); the links into a node
// by source id, then load order; a next hop replaced only by a strictly smaller cost.
struct PlainReverse {
    std::vector<NodeId> order;
    std::vector<NodeId> next;
    std::vector<NodeId> goal;
    std::vector<std::uint32_t> found_at;  // by node: the order in which the search reached it

    PlainReverse(const Graph& graph, const std::vector<NodeId>& goals) {
        const std::size_t n = graph.size();
        std::vector<std::vector<std::pair<NodeId, Cost>>> into(n);
        for (NodeId from = 0; from < n; ++from) {
            const LinkList list = graph.links(from);
            for (std::size_t i = 0; i < list.size(); ++i)
                into[list.targets[i]].emplace_back(from, list.costs[i]);
        }
        next.assign(n, kNone);
        goal.assign(n, kNone);
        std::vector<Cost> best(n, 0.0);
        found_at.assign(n, kNone);
        std::vector<bool> done(n, false);
        std::uint32_t found = 0;
        std::vector<std::pair<Cost, NodeId>> entries;
        for (const NodeId g : goals) {
            if (found_at[g] != kNone) continue;
            found_at[g] = found++;
            goal[g] = g;
            entries.emplace_back(0.0, g);
        }
        while (!entries.empty()) {
            std::size_t least = 0;
            for (std::size_t i = 1; i < entries.size(); ++i) {
                const auto& [cost, at] = entries[i];
                const auto& [least_cost, least_at] = entries[least];
                if (cost_less(cost, least_cost) ||
                    (cost_equal(cost, least_cost) && found_at[at] < found_at[least_at])) {
                    least = i;
                }
            }
            const auto [cost, at] = entries[least];
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(least));
            if (done[at] || cost_less(best[at], cost)) continue;
            done[at] = true;
            order.push_back(at);
            for (const auto& [source, link_cost] : into[at]) {
                const Cost sum = best[at] + link_cost;
                if (found_at[source] == kNone) {
                    found_at[source] = found++;
                } else if (!cost_less(sum, best[source])) {
                    continue;
                }
                best[source] = sum;
                next[source] = at;
                goal[source] = goal[at];
                entries.emplace_back(sum, source);
            }
        }
    }
};

// The order of a GoalTable's rows: the nodes in the order the plain search took them, except
// that those no link leads into (leaves, never queued) come last in the order it reached them.
std::vector<NodeId> table_order(const Graph& graph, const PlainReverse& plain,
                                const std::vector<NodeId>& goals) {
    std::vector<bool> linked_into(graph.size(), false);
    for (NodeId from = 0; from < graph.size(); ++from) {
        for (const NodeId to : graph.links(from).targets)
            linked_into[to] = true;
    }
    std::vector<NodeId> order;
    std::vector<NodeId> leaves;
    for (const NodeId at : plain.order) {
        const bool goal = std::find(goals.begin(), goals.end(), at) != goals.end();
        (linked_into[at] || goal ? order : leaves).push_back(at);
    }
    std::sort(leaves.begin(), leaves.end(),
              [&](NodeId a, NodeId b) { return plain.found_at[a] < plain.found_at[b]; });
    order.insert(order.end(), leaves.begin(), leaves.end());
    return order;
}

// The cheapest link from `from` to `to`, NaN when there is none.
Cost cheapest_link(const Graph& graph, NodeId from, NodeId to) {
    const LinkList list = graph.links(from);
    Cost cheapest = kNan;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list.targets[i] == to && cost_less(list.costs[i], cheapest)) cheapest = list.costs[i];
    }
    return cheapest;
}

std::variant<GoalTable, RouteFailure> routes_to(const Graph& graph,
                                                const std::vector<NodeId>& goals,
                                                const Exclusions& exclusions = {}) {
    static SearchWorkspace workspace;
    const ReverseLinks reverse(graph);
    return find_routes_to(graph, reverse, goals, workspace, exclusions);
}

std::vector<NodeId> random_goals(std::mt19937& random, const Graph& graph) {
    std::uniform_int_distribution<NodeId> any_node(0, static_cast<NodeId>(graph.size() - 1));
    std::vector<NodeId> goals(std::uniform_int_distribution<int>(1, 4)(random));
    for (NodeId& goal : goals)
        goal = any_node(random);
    return goals;
}

// Random graphs full of ties (small whole numbers, zeros, infinity, NaN): the same next hops,
// goals and order as the plain search; every hop a link; costs the links added in route order.
TEST(RoutesTo, AgreesWithPlainSearchOnRandomGraphs) {
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const Graph graph = random_graph(random, 200, [](int draw) {
            return draw == 0 ? kNan : draw == 1 ? kInf : draw == 2 ? -0.0 : Cost(draw % 4);
        });
        const std::vector<NodeId> goals = random_goals(random, graph);
        const auto found = routes_to(graph, goals);
        ASSERT_TRUE(std::holds_alternative<GoalTable>(found));
        const GoalTable& table = std::get<GoalTable>(found);
        const PlainReverse plain(graph, goals);
        EXPECT_EQ(table.order, table_order(graph, plain, goals));
        EXPECT_EQ(table.next, plain.next);
        EXPECT_EQ(table.goal, plain.goal);
        for (const NodeId at : table.order) {
            Cost sum = 0.0;
            std::uint32_t hops = 0;
            for (NodeId step = at; table.next[step] != kNone; step = table.next[step], ++hops)
                sum += cheapest_link(graph, step, table.next[step]);
            EXPECT_EQ(table.hops[at], hops) << at;
            EXPECT_TRUE(cost_equal(table.cost[at], sum)) << at << ": " << table.cost[at];
        }
    }
}

// With real costs, each node's cost is the least over the goals of its single route's cost (to
// a relative 1e-12: the search adds from the goal backwards), its route is that route where the
// cheapest one is unique, and then the costs agree to the bit.
TEST(RoutesTo, AgreesWithSingleRoutesOnRandomGraphs) {
    std::mt19937 random(20261217);
    std::uniform_real_distribution<double> any_range(100.0, 5000.0);
    SearchWorkspace workspace;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const Graph graph =
            random_graph(random, 150, [&](int) { return any_range(random) * 2.718; });
        const std::vector<NodeId> goals = random_goals(random, graph);
        const auto found = routes_to(graph, goals);
        const GoalTable& table = std::get<GoalTable>(found);
        for (NodeId at = 0; at < graph.size(); ++at) {
            Cost least = kInf;
            std::vector<NodeId> cheapest;
            for (const NodeId goal : goals) {
                const auto single = find_route(graph, graph.name(at), graph.name(goal), workspace);
                if (const auto* route = std::get_if<IdRoute>(&single)) {
                    if (route->cost < least) {
                        least = route->cost;
                        cheapest = route->nodes;
                    }
                }
            }
            if (cheapest.empty()) {
                EXPECT_FALSE(table.reaches(at)) << at;
                continue;
            }
            ASSERT_TRUE(table.reaches(at)) << at;
            EXPECT_NEAR(table.cost[at], least, least * 1e-12) << at;
            if (table.route_from(at) == cheapest) {
                EXPECT_EQ(table.cost[at], least) << at;
            }
        }
    }
}

// The search adds costs from the goal backwards; the table adds them from the start, as a
// route does: 0.1 + 0.2 + 0.3 is 0.6000000000000001 that way, 0.6 the other.
TEST(RoutesTo, CostsAddedInRouteOrder) {
    Graph graph;
    const NodeId a = node(graph, "A");
    const NodeId b = node(graph, "B");
    const NodeId c = node(graph, "C");
    const NodeId g = node(graph, "G");
    link(graph, a, b, 0.1);
    link(graph, b, c, 0.2);
    link(graph, c, g, 0.3);
    graph.freeze();
    const auto found = routes_to(graph, {g});
    const GoalTable& table = std::get<GoalTable>(found);
    SearchWorkspace workspace;
    const IdRoute route = std::get<IdRoute>(find_route(graph, "A", "G", workspace));
    EXPECT_EQ(table.route_from(a), route.nodes);
    EXPECT_EQ(table.cost[a], route.cost);
    EXPECT_EQ(table.cost[a], (0.1 + 0.2) + 0.3);
    EXPECT_EQ(table.hops[a], 3u);
}

TEST(RoutesTo, NegativeLinkFails) {
    Graph graph;
    const NodeId u = node(graph, "U");
    const NodeId s = node(graph, "S");
    const NodeId g = node(graph, "G");
    link(graph, u, s, -1.0);
    link(graph, s, g, 1.0);
    graph.freeze();
    const auto found = routes_to(graph, {g});
    ASSERT_TRUE(std::holds_alternative<RouteFailure>(found));
    const RouteFailure& failure = std::get<RouteFailure>(found);
    EXPECT_EQ(failure.kind, RouteFailure::Kind::NegativeLink);
    EXPECT_EQ(failure.source, "U");  // the link as loaded, not as searched
    EXPECT_EQ(failure.target, "S");
    EXPECT_EQ(failure.cost, -1.0);
}

// `graph` as if the excluded nodes and links had never been loaded: the same nodes (an excluded
// node stays, without links), every other link in load order.
Graph without(const Graph& graph, const Exclusions& exclusions) {
    Graph reduced;
    for (NodeId id = 0; id < graph.size(); ++id)
        node(reduced, graph.name(id));
    for (NodeId from = 0; from < graph.size(); ++from) {
        const LinkList list = graph.links(from);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const NodeId to = list.targets[i];
            if (exclusions.excludes(from) || exclusions.excludes(to) ||
                std::binary_search(exclusions.links.begin(), exclusions.links.end(),
                                   std::pair{from, to})) {
                continue;
            }
            link(reduced, from, to, list.costs[i]);
        }
    }
    reduced.freeze();
    return reduced;
}

bool same(const std::variant<IdRoute, RouteFailure>& a,
          const std::variant<IdRoute, RouteFailure>& b) {
    if (a.index() != b.index()) return false;
    if (const auto* route = std::get_if<IdRoute>(&a)) {
        return route->nodes == std::get<IdRoute>(b).nodes &&
               cost_equal(route->cost, std::get<IdRoute>(b).cost);
    }
    const auto& x = std::get<RouteFailure>(a);
    const auto& y = std::get<RouteFailure>(b);
    return x.kind == y.kind && x.source == y.source && x.target == y.target;
}

// Excluded nodes and links act as if they had not been loaded, for all three searches; the
// graph searched with exclusions is itself untouched.
TEST(Exclusions, ActAsRemoval) {
    std::mt19937 random(20261218);
    SearchWorkspace workspace;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const bool negative = round % 10 == 9;
        const Graph graph = random_graph(random, 60, [&](int draw) {
            return draw == 0 && negative ? -1.0 : draw == 1 ? kNan : Cost(draw % 5);
        });
        std::uniform_int_distribution<NodeId> any_node(0, static_cast<NodeId>(graph.size() - 1));
        Avoid avoid;
        for (int i = 0; i < 3; ++i)
            avoid.nodes.emplace_back(graph.name(any_node(random)));
        for (NodeId from = 0; from < graph.size(); ++from) {
            const LinkList list = graph.links(from);
            if (list.size() != 0 && random() % 4 == 0) {
                avoid.links.emplace_back(graph.name(from), graph.name(list.targets[0]));
            }
        }
        avoid.nodes.emplace_back("no such node");
        const Exclusions exclusions = resolve(graph, avoid);
        const Graph reduced = without(graph, exclusions);

        const NodeId start = any_node(random);
        const NodeId goal = any_node(random);
        const std::string from(graph.name(start));
        const std::string to(graph.name(goal));
        const auto route = find_route(graph, from, to, workspace, exclusions);
        if (exclusions.excludes(start)) {
            EXPECT_EQ(std::get<RouteFailure>(route).kind, RouteFailure::Kind::UnknownStart);
        } else if (!exclusions.excludes(goal)) {
            EXPECT_TRUE(same(route, find_route(reduced, from, to, workspace)));
            const auto tree = find_routes_from(graph, from, nullptr, workspace, exclusions);
            const auto plain = find_routes_from(reduced, from, nullptr, workspace);
            ASSERT_EQ(tree.index(), plain.index());
            if (tree.index() == 0) {
                const auto a = routes_of(std::get<SearchTree>(tree));
                const auto b = routes_of(std::get<SearchTree>(plain));
                ASSERT_EQ(a.size(), b.size());
                for (std::size_t i = 0; i < a.size(); ++i)
                    EXPECT_EQ(a[i].nodes, b[i].nodes) << i;
            }
        }

        std::vector<NodeId> goals = random_goals(random, graph);
        std::vector<NodeId> kept;
        std::copy_if(goals.begin(), goals.end(), std::back_inserter(kept),
                     [&](NodeId id) { return !exclusions.excludes(id); });
        const auto table = routes_to(graph, goals, exclusions);
        const auto plain = routes_to(reduced, kept);
        ASSERT_EQ(table.index(), plain.index());
        if (const auto* got = std::get_if<GoalTable>(&table)) {
            const GoalTable& want = std::get<GoalTable>(plain);
            // The same nodes; not always in the same order, as a node whose every link in is
            // excluded is no leaf of the loaded graph, but one of the reduced graph.
            auto got_nodes = got->order;
            auto want_nodes = want.order;
            std::sort(got_nodes.begin(), got_nodes.end());
            std::sort(want_nodes.begin(), want_nodes.end());
            EXPECT_EQ(got_nodes, want_nodes);
            EXPECT_EQ(got->next, want.next);
            EXPECT_EQ(got->goal, want.goal);
            for (const NodeId at : got->order)
                EXPECT_TRUE(cost_equal(got->cost[at], want.cost[at])) << at;
        } else {
            EXPECT_EQ(std::get<RouteFailure>(table).source, std::get<RouteFailure>(plain).source);
        }
    }
}

}  // namespace
}  // namespace satroute
