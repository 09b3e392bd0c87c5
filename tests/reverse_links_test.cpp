// The links turned around: the same lists on any number of threads as the plain rule gives (the
// links into each node by source id, then load order), and a stop asked for on the calling
// thread ends a build on several.
#include "graph/reverse_links.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/interrupt.h"
#include "search_testing.h"

namespace satroute {
namespace {

// The links into each node by the plain rule: by source id, then in load order.
std::vector<std::vector<std::pair<NodeId, Cost>>> plain_links_into(const Graph& graph) {
    std::vector<std::vector<std::pair<NodeId, Cost>>> into(graph.size());
    for (NodeId from = 0; from < graph.size(); ++from) {
        const LinkList list = graph.links(from);
        for (std::size_t i = 0; i < list.size(); ++i)
            into[list.targets[i]].emplace_back(from, list.costs[i]);
    }
    return into;
}

void expect_plain(const Graph& graph, const ReverseLinks& reverse) {
    const auto plain = plain_links_into(graph);
    for (NodeId id = 0; id < graph.size(); ++id) {
        const LinkList list = reverse.links_into(id);
        ASSERT_EQ(list.size(), plain[id].size()) << id;
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list.targets[i], plain[id][i].first) << id << " " << i;
            EXPECT_EQ(std::bit_cast<std::uint64_t>(list.costs[i]),
                      std::bit_cast<std::uint64_t>(plain[id][i].second))
                << id << " " << i;
        }
        EXPECT_EQ(reverse.is_leaf(id), plain[id].empty()) << id;
    }
}

// Random graphs, with repeated links and nodes of many links, on 1 to 9 threads (more threads than
// nodes too), and the empty graph.
TEST(ReverseLinks, SameListsOnAnyNumberOfThreads) {
    std::mt19937 random(20261218);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const Graph graph = random_graph(random, round % 10 == 0 ? 3 : 300,
                                         [](int draw) { return Cost(draw % 7); });
        const auto threads = static_cast<unsigned>(1 + round % 9);
        expect_plain(graph, ReverseLinks(graph, threads));
    }
    Graph empty;
    empty.freeze();
    expect_plain(empty, ReverseLinks(empty, 4));
}

// A hub that most links lead into and one node that holds most links, as a satellite network's
// users and a gateway's row do: the stretches cut around the heavy node still cover every source.
TEST(ReverseLinks, SameListsWithAHeavyNode) {
    Graph graph;
    const NodeId hub = node(graph, "HUB");
    std::vector<NodeId> ids;
    for (int i = 0; i < 50; ++i)
        ids.push_back(node(graph, "N" + std::to_string(i)));
    for (int i = 0; i < 1000; ++i)
        link(graph, ids[7], i % 3 == 0 ? hub : ids[i % 50], Cost(i));
    for (const NodeId id : ids)
        link(graph, id, hub, 1.0);
    link(graph, hub, ids[0], 2.0);
    graph.freeze();
    for (const unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        expect_plain(graph, ReverseLinks(graph, threads));
    }
}

// The calling thread's poll says to stop: the build ends with SearchInterrupted, its other
// threads stopped, and a build after it (with no poll) is whole.
TEST(ReverseLinks, AStopOnTheCallingThreadEndsABuildOnSeveral) {
    Graph graph;
    constexpr int kNodes = 4000;
    for (int i = 0; i < kNodes; ++i)
        (void)node(graph, "N" + std::to_string(i));
    for (NodeId from = 0; from < kNodes; ++from) {
        for (NodeId k = 0; k < 100; ++k)
            link(graph, from, (from * 7 + k) % kNodes, Cost(k));
    }
    graph.freeze();
    int asked = 0;
    const InterruptPoll previous =
        install_interrupt_poll(InterruptPoll{&asked, [](const void* owner) {
                                                 ++*static_cast<int*>(const_cast<void*>(owner));
                                                 return true;
                                             }});
    EXPECT_THROW(ReverseLinks(graph, 4), SearchInterrupted);
    (void)install_interrupt_poll(previous);
    EXPECT_GT(asked, 0);
    expect_plain(graph, ReverseLinks(graph, 4));
}

}  // namespace
}  // namespace satroute
