// The graph (src/graph/graph.h): links kept in load order whatever runs they came in, the cheapest
// link into each node, the negative-link flag, and the node and link capacity.
#include "graph/graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace satroute {
namespace {

NodeId intern_ok(Graph& graph, std::string_view name) {
    NodeId id = 0;
    EXPECT_EQ(graph.intern(name, id), GraphStatus::Ok) << name;
    return id;
}

// Links added from sources taken at random, so that each node's links come in many runs (and
// in one run for some): once frozen, every node lists its own links in the order added.
TEST(Graph, LinksKeepLoadOrderWhateverTheRuns) {
    std::mt19937 rng(7);
    for (const int sources : {1, 2, 5, 40}) {
        SCOPED_TRACE(testing::Message() << sources << " sources");
        Graph graph;
        std::map<NodeId, std::vector<std::pair<NodeId, Cost>>> expected;
        std::uniform_int_distribution<int> pick(0, sources - 1);
        std::uniform_int_distribution<int> run_length(1, 6);
        int added = 0;
        while (added < 3000) {
            const NodeId from = intern_ok(graph, "N" + std::to_string(pick(rng)));
            for (int k = run_length(rng); k > 0; --k, ++added) {
                const NodeId to = intern_ok(graph, "T" + std::to_string(added % 17));
                const Cost cost = added;
                ASSERT_EQ(graph.add_link(from, to, cost), GraphStatus::Ok);
                expected[from].emplace_back(to, cost);
            }
        }
        graph.freeze();
        EXPECT_EQ(graph.link_count(), static_cast<std::uint64_t>(added));
        for (NodeId id = 0; id < graph.size(); ++id) {
            const LinkList links = graph.links(id);
            const auto& want = expected[id];
            ASSERT_EQ(links.size(), want.size()) << graph.name(id);
            for (std::size_t i = 0; i < want.size(); ++i) {
                ASSERT_EQ(links.targets[i], want[i].first) << graph.name(id) << " link " << i;
                ASSERT_EQ(links.costs[i], want[i].second) << graph.name(id) << " link " << i;
            }
        }
    }
}

// The floor of a node is the least cost into it by the cost order (NaN when no link leads in,
// or only NaN ones); the graph has a negative link when a cost is below zero (-0 and NaN are not).
TEST(Graph, CheapestLinkIntoAndNegativeLinks) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        std::vector<Cost> costs_into;
        Cost floor;  // NaN: none
        bool negative;
    } cases[] = {
        {"no link in", {}, NAN, false},
        {"one link", {5}, 5, false},
        {"least of several", {7, 3, 9}, 3, false},
        {"NaN only", {NAN}, NAN, false},
        {"NaN then a number", {NAN, 4}, 4, false},
        {"a number then NaN", {4, NAN}, 4, false},
        {"minus zero", {1, -0.0}, 0, false},
        {"infinity", {kInf}, kInf, false},
        {"negative", {2, -1}, -1, true},
        {"minus infinity", {-kInf, 0}, -kInf, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph;
        const NodeId from = intern_ok(graph, "A");
        const NodeId to = intern_ok(graph, "B");
        for (const Cost cost : c.costs_into)
            ASSERT_EQ(graph.add_link(from, to, cost), GraphStatus::Ok);
        graph.freeze();
        EXPECT_TRUE(cost_equal(graph.cheapest_link_into(to), c.floor))
            << graph.cheapest_link_into(to);
        EXPECT_TRUE(std::isnan(graph.cheapest_link_into(from)));
        EXPECT_EQ(graph.has_negative_link(), c.negative);
    }
}

// A graph holds as many nodes and links as its capacity says and refuses the next one, whichever
// way the link would be added (continuing its node's run, or starting another), keeping what it
// holds; known names still resolve when it is full.
TEST(GraphCapacity, TheNodeOrLinkPastTheLimitIsRefused) {
    {
        Graph graph(Capacity{2, 100});
        EXPECT_EQ(graph.capacity().nodes, 2u);
        const NodeId a = intern_ok(graph, "A");
        intern_ok(graph, "B");
        NodeId id = 99;
        EXPECT_EQ(graph.intern("C", id), GraphStatus::TooManyNodes);
        EXPECT_EQ(graph.intern("C", id), GraphStatus::TooManyNodes);  // not remembered as added
        EXPECT_EQ(graph.intern("A", id), GraphStatus::Ok);
        EXPECT_EQ(id, a);
        EXPECT_EQ(graph.size(), 2u);
        EXPECT_FALSE(graph.find("C"));
    }
    const struct {
        const char* name;
        std::vector<int> sources;  // the source of each link, by index: 0 is A, 1 is B
    } link_orders[] = {
        {"one run", {0, 0, 0, 0}},
        {"alternating runs", {0, 1, 0, 1}},
        {"a new run at the limit", {0, 0, 0, 1}},
    };
    for (const auto& c : link_orders) {
        SCOPED_TRACE(c.name);
        Graph graph(Capacity{10, 3});
        const NodeId nodes[] = {intern_ok(graph, "A"), intern_ok(graph, "B")};
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            const auto status = graph.add_link(nodes[c.sources[i]], nodes[1], static_cast<Cost>(i));
            EXPECT_EQ(status, i < 3 ? GraphStatus::Ok : GraphStatus::TooManyLinks) << "link " << i;
        }
        EXPECT_EQ(graph.link_count(), 3u);
        graph.freeze();
        EXPECT_EQ(graph.links(nodes[0]).size() + graph.links(nodes[1]).size(), 3u);
    }
}

// After an appended part the links and their count differ (the part's links start on a page of
// their own): a run continued after it still stops at the link limit, not at the array's size.
TEST(GraphCapacity, TheLinkLimitHoldsAfterAnAppend) {
    Graph graph(Capacity{10, 4});
    const NodeId a = intern_ok(graph, "A");
    const NodeId b = intern_ok(graph, "B");
    ASSERT_EQ(graph.add_link(a, b, 1.0), GraphStatus::Ok);
    Graph part(Capacity{10, 4});
    ASSERT_EQ(part.add_link(intern_ok(part, "B"), intern_ok(part, "A"), 2.0), GraphStatus::Ok);
    ASSERT_EQ(graph.append(std::move(part)), GraphStatus::Ok);
    EXPECT_EQ(graph.add_link(a, b, 3.0), GraphStatus::Ok);
    EXPECT_EQ(graph.add_link(a, b, 4.0), GraphStatus::Ok);
    EXPECT_EQ(graph.add_link(a, b, 5.0), GraphStatus::TooManyLinks);
    EXPECT_EQ(graph.link_count(), 4u);
    graph.freeze();
    ASSERT_EQ(graph.links(a).size(), 3u);
    EXPECT_EQ(graph.links(a).costs[2], 4.0);
    EXPECT_EQ(graph.links(b).size(), 1u);
}

// A scoped capacity reaches the graphs made on its thread while it lives, nested ones win, and
// the largest capacity comes back after; graphs on other threads never see it.
TEST(GraphCapacity, ScopedCapacityReachesGraphsMadeOnItsThread) {
    const Capacity largest = Graph().capacity();
    EXPECT_EQ(largest.nodes, NameTable::kMaxNames);
    EXPECT_EQ(largest.links, Graph::kMaxLinks);
    {
        const ScopedCapacity outer(Capacity{5, 6});
        EXPECT_EQ(Graph().capacity().nodes, 5u);
        {
            const ScopedCapacity inner(Capacity{7, 8});
            EXPECT_EQ(Graph().capacity().links, 8u);
        }
        EXPECT_EQ(Graph().capacity().links, 6u);
        std::uint64_t other_thread_nodes = 0;
        std::thread([&] { other_thread_nodes = Graph().capacity().nodes; }).join();
        EXPECT_EQ(other_thread_nodes, largest.nodes);
    }
    EXPECT_EQ(Graph().capacity().nodes, largest.nodes);
    // Asking for more than the largest gives the largest.
    const ScopedCapacity above(Capacity{~std::uint64_t{0}, ~std::uint64_t{0}});
    EXPECT_EQ(Graph().capacity().nodes, largest.nodes);
    EXPECT_EQ(Graph().capacity().links, largest.links);
}

}  // namespace
}  // namespace satroute

namespace satroute {
namespace {

// Rows (source, target) of a part: `users` new sources of `per_user` links each to the shared
// targets, and sources that the graph before or an earlier part has already (names above 16
// bytes among them, which the name table tells apart by their bytes).
std::vector<std::pair<std::string, std::string>> part_rows(int part, int users, int per_user) {
    std::vector<std::pair<std::string, std::string>> rows;
    const std::string long_name = "a satellite of a long name " + std::to_string(part % 2);
    for (int user = 0; user < users; ++user) {
        const std::string name = "U" + std::to_string(part) + "_" + std::to_string(user);
        for (int k = 0; k < per_user; ++k)
            rows.emplace_back(name, "S" + std::to_string((user * 7 + k) % 41));
        if (user % 1000 == 0) rows.emplace_back("S" + std::to_string(user % 41), long_name);
    }
    rows.emplace_back(long_name, "U0_0");
    return rows;
}

void add_rows(Graph& graph, const std::vector<std::pair<std::string, std::string>>& rows,
              double cost) {
    for (const auto& [source, target] : rows) {
        const NodeId from = intern_ok(graph, source);
        ASSERT_EQ(graph.add_link(from, intern_ok(graph, target), cost), GraphStatus::Ok);
        cost += 0.25;
    }
}

std::string summary(Graph& graph) {
    graph.freeze();
    std::string text;
    for (NodeId id = 0; id < graph.size(); ++id) {
        text +=
            std::string(graph.name(id)) + " " + std::to_string(graph.cheapest_link_into(id)) + ":";
        const LinkList links = graph.links(id);
        for (std::size_t i = 0; i < links.size(); ++i)
            text += " " + std::to_string(links.targets[i]) + "/" + std::to_string(links.costs[i]);
        text += "\n";
    }
    return text + std::to_string(graph.link_count());
}

// Parts appended to a graph, however they were readied (their tags noted by their thread or
// not, room for their nodes made in one step beforehand or not, their links renumbered on one
// thread or several), give the graph their rows give loaded into it one after another. The
// largest part has links enough to be renumbered in several shares.
TEST(GraphAppend, PartsJoinAsTheirRowsLoadWhateverTheirPreparation) {
    const int sizes[][2] = {{3, 2}, {200'000, 6}, {0, 0}, {5000, 3}};
    Graph whole;
    add_rows(whole, part_rows(-1, 50, 2), 1.0);
    for (int part = 0; part < 4; ++part)
        add_rows(whole, part_rows(part, sizes[part][0], sizes[part][1]), 10.0 * part);
    const std::string expected = summary(whole);

    struct Preparation {
        bool tags;
        bool reserve_nodes;
        std::uint64_t later_nodes;  // estimated beyond the parts
        unsigned threads;
    };
    for (const Preparation& how : {Preparation{false, false, 0, 1}, Preparation{true, false, 0, 1},
                                   Preparation{true, true, 0, 4}, Preparation{false, true, 9, 3},
                                   Preparation{true, true, 1'000'000, 8}}) {
        SCOPED_TRACE(testing::Message() << "tags " << how.tags << ", reserve " << how.reserve_nodes
                                        << " + " << how.later_nodes << ", threads " << how.threads);
        Graph graph;
        add_rows(graph, part_rows(-1, 50, 2), 1.0);
        std::vector<Graph> parts(4);
        for (int part = 0; part < 4; ++part) {
            add_rows(parts[part], part_rows(part, sizes[part][0], sizes[part][1]), 10.0 * part);
            if (how.tags) parts[part].ready_to_append();
        }
        std::vector<const Graph*> views;
        for (const Graph& part : parts)
            views.push_back(&part);
        if (how.reserve_nodes) {
            ASSERT_TRUE(graph.reserve_nodes_for_appends(views, how.later_nodes, how.threads));
        }
        for (Graph& part : parts)
            ASSERT_EQ(graph.append(std::move(part), nullptr, how.threads), GraphStatus::Ok);
        EXPECT_EQ(summary(graph), expected);
    }
}

// Room made for more nodes than the capacity holds stops at the capacity, and the append that
// passes it fails as before, whatever room was made.
TEST(GraphAppend, RoomForNodesStopsAtTheCapacity) {
    for (const bool reserve : {false, true}) {
        SCOPED_TRACE(reserve);
        Graph graph(Capacity{5, 100});
        add_rows(graph, {{"A", "B"}, {"X", "A"}}, 1.0);
        Graph part(Capacity{5, 100});
        add_rows(part, {{"C", "A"}, {"D", "E"}}, 2.0);
        part.ready_to_append();
        const Graph* views[] = {&part};
        if (reserve) {
            EXPECT_TRUE(graph.reserve_nodes_for_appends(views, 1000, 2));
        }
        EXPECT_EQ(graph.append(std::move(part), nullptr, 2), GraphStatus::TooManyNodes);
        EXPECT_EQ(graph.size(), 5u);  // the names before E, as loading the rows here registers them
        EXPECT_EQ(graph.name(4), "D");
    }
}

}  // namespace
}  // namespace satroute
