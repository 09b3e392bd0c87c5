#include "route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace satroute {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Edge {
    const char* from;
    const char* to;
    Cost cost;
};

enum class Outcome { Route, NoRoute, Negative };

struct SearchCase {
    const char* name;
    std::vector<Edge> edges;
    std::vector<const char*> isolated;  // nodes without links of their own
    const char* start;
    const char* goal;
    Outcome outcome;
    std::vector<std::string> route;  // the route, or for Negative: {from, to}
    Cost total;                      // the route's total, or the negative link's cost
};

const SearchCase kSearches[] = {
    {"start_is_goal", {{"A", "B", 1}}, {}, "A", "A", Outcome::Route, {"A"}, 0},
    {"start_without_links", {{"B", "G", 1}}, {"A"}, "A", "G", Outcome::NoRoute, {}, 0},
    {"unknown_goal", {{"A", "B", 1}, {"B", "C", 1}}, {}, "A", "Z", Outcome::NoRoute, {}, 0},
    {"goal_only_reaches_start", {{"G", "A", 1}}, {}, "A", "G", Outcome::NoRoute, {}, 0},
    {"parallel_links_cheaper_counts",
     {{"A", "B", 5}, {"A", "B", 1}, {"A", "B", 3}},
     {},
     "A",
     "B",
     Outcome::Route,
     {"A", "B"},
     1},
    {"equal_cost_keeps_first_predecessor",
     {{"A", "B", 1}, {"A", "C", 1}, {"B", "D", 1}, {"C", "D", 1}, {"D", "G", 1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "D", "G"},
     3},
    {"equal_cost_keeps_first_predecessor_reversed",
     {{"A", "C", 1}, {"A", "B", 1}, {"B", "D", 1}, {"C", "D", 1}, {"D", "G", 1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "C", "D", "G"},
     3},
    {"costly_first_path_beaten",
     {{"A", "G", 10}, {"A", "B", 1}, {"B", "C", 1}, {"C", "G", 1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "C", "G"},
     3},
    {"self_links_and_links_back_to_start",
     {{"A", "A", 0}, {"A", "B", 1}, {"B", "A", 0}, {"B", "B", 0}, {"B", "G", 1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "G"},
     2},
    {"zero_costs",
     {{"A", "B", 0}, {"B", "G", -0.0}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "G"},
     0},
    {"goal_only_over_nan",
     {{"A", "G", kNan}, {"A", "B", 1}, {"B", "C", 1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "G"},
     kNan},
    {"numeric_beats_nan",
     {{"A", "G", kNan}, {"A", "B", 1e300}, {"B", "G", 1e300}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "G"},
     2e300},
    {"numeric_replaces_nan_best",
     {{"A", "B", kNan}, {"A", "C", 1}, {"C", "B", 1}, {"B", "G", 1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "C", "B", "G"},
     3},
    {"nan_never_replaces_numeric",
     {{"A", "B", 1}, {"A", "C", 0}, {"C", "B", kNan}, {"B", "G", 1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "G"},
     2},
    {"infinity_before_nan",
     {{"A", "G", kNan}, {"A", "B", kInf}, {"B", "G", 0}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "G"},
     kInf},
    {"overflow_to_infinity",
     {{"A", "B", 1.7e308}, {"B", "G", 1.7e308}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "B", "G"},
     kInf},
    {"negative_link_stops",
     {{"A", "B", 1}, {"B", "C", -2}, {"C", "G", 1}},
     {},
     "A",
     "G",
     Outcome::Negative,
     {"B", "C"},
     -2},
    {"negative_cycle_stops",
     {{"A", "B", 1}, {"B", "A", -5}, {"B", "G", 100}},
     {},
     "A",
     "G",
     Outcome::Negative,
     {"B", "A"},
     -5},
    {"negative_infinity_stops",
     {{"A", "G", -kInf}},
     {},
     "A",
     "G",
     Outcome::Negative,
     {"A", "G"},
     -kInf},
    {"unreached_negative_link_changes_nothing",
     {{"A", "G", 1}, {"X", "Y", -1}, {"G", "X", -1}},
     {},
     "A",
     "G",
     Outcome::Route,
     {"A", "G"},
     1},
};

void build(NodeRegistry& registry, const SearchCase& c) {
    const auto network = registry.lock();
    for (const char* name : c.isolated)
        network->intern(name);
    for (const Edge& e : c.edges) {
        const NodeId from = network->intern(e.from);
        network->add_link(from, network->intern(e.to), e.cost);
    }
}

void expect_same_cost(Cost actual, Cost expected) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
    } else {
        EXPECT_EQ(actual, expected);
    }
}

template <class N, class NameOf>
void expect_outcome(const SearchResult<N>& result, const SearchCase& c, NameOf name_of) {
    switch (c.outcome) {
        case Outcome::NoRoute:
            EXPECT_TRUE(std::holds_alternative<NoRoute>(result));
            break;
        case Outcome::Route: {
            const auto* path = std::get_if<ShortestPath<N>>(&result);
            ASSERT_NE(path, nullptr);
            std::vector<std::string> names;
            for (const N& node : path->route)
                names.push_back(name_of(node));
            EXPECT_EQ(names, c.route);
            expect_same_cost(path->total, c.total);
            break;
        }
        case Outcome::Negative: {
            const auto* negative = std::get_if<NegativeLink<N>>(&result);
            ASSERT_NE(negative, nullptr);
            EXPECT_EQ(name_of(negative->from), c.route[0]);
            EXPECT_EQ(name_of(negative->to), c.route[1]);
            EXPECT_EQ(negative->cost, c.total);
            break;
        }
    }
}

// Both searches, over Node copies and over node ids, give the same settled outcome.
TEST(RouteSearch, Cases) {
    for (const auto& c : kSearches) {
        SCOPED_TRACE(c.name);
        NodeRegistry registry;
        build(registry, c);
        NodeId start;
        Node start_node;
        {
            const auto network = registry.lock();
            start = *network->find(c.start);
            start_node = network->copy_node(start);
        }
        expect_outcome(shortest_path(start_node, c.goal, registry), c,
                       [](const Node& node) { return node.node_name; });
        const auto network_names = [&](NodeId id) {
            return std::string(registry.lock()->name(id));
        };
        expect_outcome(shortest_path_ids(registry, start, c.goal), c, network_names);
    }
}

TEST(RouteSearch, StartIsTestedBeforeAnySuccessorCall) {
    int successor_calls = 0;
    int goal_tests = 0;
    const auto result = dijkstra<int>(
        7, HashIndex<int>{}, [&](int, auto&&) { ++successor_calls; },
        [&](int node) {
            ++goal_tests;
            return node == 7;
        });
    EXPECT_TRUE(std::holds_alternative<ShortestPath<int>>(result));
    EXPECT_EQ(successor_calls, 0);
    EXPECT_EQ(goal_tests, 1);
}

TEST(RouteSearch, EachNodeExpandedOnceWithNonNegativeCosts) {
    // A dense graph with many improving paths: outdated entries are dropped, not expanded.
    constexpr int kNodes = 200;
    std::vector<int> expansions(kNodes, 0);
    const auto result = dijkstra<int>(
        0, HashIndex<int>{},
        [&](int node, auto&& emit) {
            ++expansions[node];
            for (int next = kNodes - 1; next > node; --next) {
                emit(next, static_cast<Cost>((next - node) * (next - node)));
            }
        },
        [](int node) { return node == kNodes - 1; });
    const auto* path = std::get_if<ShortestPath<int>>(&result);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->total, kNodes - 1);  // steps of one are cheapest
    EXPECT_EQ(path->route.size(), static_cast<std::size_t>(kNodes));
    for (int node = 0; node < kNodes; ++node)
        EXPECT_LE(expansions[node], 1) << node;
}

TEST(Neighbours, CopiesOfEveryLinkInOrder) {
    NodeRegistry registry;
    {
        const auto network = registry.lock();
        const NodeId a = network->intern("A");
        const NodeId b = network->intern("B");
        network->add_link(a, b, 2);
        network->add_link(a, a, 1);
        network->add_link(a, b, 2);
        network->add_link(b, a, 3);
    }
    const Node a = registry.lock()->copy_node(0);
    const auto list = get_neighbours(a, registry);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].first, Node("B", {{"A", 3}}));
    EXPECT_EQ(list[0].second, 2);
    EXPECT_EQ(list[1].first, a);
    EXPECT_EQ(list[1].second, 1);
    EXPECT_EQ(list[2].first, list[0].first);
    EXPECT_TRUE(get_neighbours(Node("B", {}), registry).empty());
}

TEST(RouteOutput, OneQuotedNamePerLine) {
    NodeRegistry registry;
    const auto network = registry.lock();
    const std::vector<NodeId> route = {network->intern("UT \"x\""), network->intern("S1"),
                                       network->intern("a\nb\x1b"), network->intern("GW'")};
    EXPECT_EQ(format_route(*network, route),
              "\"UT \\\"x\\\"\"\n\"S1\"\n\"a\\nb\\u{1b}\"\n\"GW'\"\n");
}

}  // namespace
}  // namespace satroute
