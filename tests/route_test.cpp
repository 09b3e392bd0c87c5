/*
 * Checks the forward route search both by node name, through find_route and find_routes_from, and
 * by id, through SearchWorkspace::dijkstra with callbacks for a node's links and the goal test. A
 * table of small graphs pins down ties, NaN, infinity and negative links. Random graphs are then
 * compared with PlainSearch, which scans a list where speed does not matter. A graph is filled
 * through node and link and frozen before a search reads it. Workspaces are reused between
 * searches on purpose, and reached() and settled() are read before the next search starts.
 */
#include "query/route.h"
#include "id_routes.h"
#include "query/node_copy.h"

#include "search/search.h"
#include "search_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace satroute {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// As a goal it matches no node, so a search given it runs until nothing reachable is left or a
// negative link stops it.
constexpr NodeId kNoNode = 0xFFFFFFFFu;  // above every node id

struct Edge {
    const char* from;
    const char* to;
    Cost cost;
};

// NoRoute also covers a goal missing from the graph; expect_outcome tells the two apart by looking
// the name up.
enum class Outcome { Route, NoRoute, Negative };

// A node exists in the case's graph if an edge or `isolated` names it. That is how "unknown_goal"
// can ask for a Z the graph lacks, while "start_without_links" has its A.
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

// The order of the edges is part of each case, as ties go to the node found first. With A->B
// loaded before A->C, both at cost 1, B is expanded first and gives D cost 2; C then offers 2 as
// well, which is not less, so the route keeps B. The reversed case swaps the two links and the
// route goes over C.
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

// Isolated nodes are created before the edges are read, so they get the lowest ids.
Graph build(const SearchCase& c) {
    Graph graph;
    for (const char* name : c.isolated)
        node(graph, name);
    for (const Edge& e : c.edges) {
        // The source gets its own statement so that it is created before the target. With both
        // node() calls as arguments of link, C++ would leave their order open, and so the ids.
        const NodeId from = node(graph, e.from);
        link(graph, from, node(graph, e.to), e.cost);
    }
    graph.freeze();
    return graph;
}

// NaN is unequal to itself, so EXPECT_EQ would fail on two NaN costs that should match. Infinities
// and zeros of either sign compare well with ==.
void expect_same_cost(Cost actual, Cost expected) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << actual;
    } else {
        EXPECT_EQ(actual, expected);
    }
}

std::vector<std::string> names_of(const Graph& graph, const std::vector<NodeId>& route) {
    std::vector<std::string> names;
    for (const NodeId id : route)
        names.emplace_back(graph.name(id));
    return names;
}

// Returns void because the ASSERT macros leave by a plain return. They end this function and not
// the calling test, so the remaining cases still run, and the null check keeps a wrong result type
// from being dereferenced.
void expect_outcome(const Graph& graph, const std::variant<IdRoute, RouteFailure>& result,
                    const SearchCase& c) {
    switch (c.outcome) {
        case Outcome::NoRoute: {
            const auto* failure = std::get_if<RouteFailure>(&result);
            ASSERT_NE(failure, nullptr);
            // A goal that names no node is told apart, and says so.
            const bool known = graph.find(c.goal).has_value();
            EXPECT_EQ(failure->kind,
                      known ? RouteFailure::Kind::NoRoute : RouteFailure::Kind::UnknownGoal);
            EXPECT_EQ(failure->describe(),
                      known ? "no route from \"" + std::string(c.start) + "\" to \"" + c.goal + "\""
                            : "goal node \"" + std::string(c.goal) + "\" is not in the network");
            break;
        }
        case Outcome::Route: {
            const auto* route = std::get_if<IdRoute>(&result);
            ASSERT_NE(route, nullptr);
            EXPECT_EQ(names_of(graph, route->nodes), c.route);
            // The total can be NaN here, as in "goal_only_over_nan", so == will not do. The
            // negative cost further down can use it, since a NaN is not below zero.
            expect_same_cost(route->cost, c.total);
            break;
        }
        case Outcome::Negative: {
            const auto* failure = std::get_if<RouteFailure>(&result);
            ASSERT_NE(failure, nullptr);
            EXPECT_EQ(failure->kind, RouteFailure::Kind::NegativeLink);
            EXPECT_EQ(failure->source, c.route[0]);
            EXPECT_EQ(failure->target, c.route[1]);
            EXPECT_EQ(failure->cost, c.total);
            break;
        }
    }
}

TEST(RouteSearch, Cases) {
    SearchWorkspace workspace;  // shared by every case: nothing may leak from one to the next
    for (const auto& c : kSearches) {
        SCOPED_TRACE(c.name);
        const Graph graph = build(c);
        expect_outcome(graph, find_route(graph, c.start, c.goal, workspace), c);
        // The same search asked again gives the same answer.
        expect_outcome(graph, find_route(graph, c.start, c.goal, workspace), c);
    }
}

// One search to many goals agrees with each single search wherever both succeed.
TEST(RouteSearch, RoutesFromAgreeWithSingleRoutes) {
    SearchWorkspace workspace;
    for (const auto& c : kSearches) {
        SCOPED_TRACE(c.name);
        const Graph graph = build(c);
        // A null goal list asks for a route to every node the start reaches; a list narrows the
        // answer to the nodes it names.
        const auto all = find_routes_from(graph, c.start, nullptr, workspace);
        // Holds a repeated goal, the start itself and a name in no graph, so that duplicates and
        // unknown names are tried in each case.
        const std::vector<std::string_view> goal_list = {c.goal, c.start, c.goal, "nowhere"};
        const auto some = find_routes_from(graph, c.start, &goal_list, workspace);
        if (c.outcome != Outcome::Negative) {
            // Only the listed goals, each once; a goal that names no node is left out.
            ASSERT_TRUE(std::holds_alternative<SearchTree>(some));
            const auto chosen = routes_of(std::get<SearchTree>(some));
            const bool goal_reached = c.outcome == Outcome::Route;
            // The start has a route to itself, which makes one; the goal adds a second if it is
            // reached and is another node. "start_is_goal" and the NoRoute cases give 1,
            // "zero_costs" gives 2. The std::string makes this a comparison of text, where two
            // const char* would compare addresses.
            ASSERT_EQ(chosen.size(), goal_reached && std::string(c.start) != c.goal ? 2u : 1u);
            for (const IdRoute& route : chosen) {
                const std::string goal(graph.name(route.nodes.back()));
                EXPECT_TRUE(goal == c.start || goal == c.goal) << goal;
            }
        }
        if (const auto* failure = std::get_if<RouteFailure>(&all)) {
            // The whole search may meet a negative link that the single one ended before.
            EXPECT_EQ(failure->kind, RouteFailure::Kind::NegativeLink);
            // "unreached_negative_link_changes_nothing" comes this way: the single search ends at
            // G with cost 1, but the whole search goes on to expand G and meets G->X at -1.
            continue;
        }
        // The whole search follows at least the links the single one did, so a case that fails
        // singly must have failed above.
        EXPECT_NE(c.outcome, Outcome::Negative);
        const auto routes = routes_of(std::get<SearchTree>(all));
        ASSERT_FALSE(routes.empty());
        // The start is settled first, at cost 0, so the first route is the start alone.
        EXPECT_EQ(names_of(graph, routes.front().nodes), std::vector<std::string>{c.start});
        for (const IdRoute& route : routes) {
            const std::string goal(graph.name(route.nodes.back()));
            // This reuses the workspace that produced `all` while its routes are still being
            // compared, so a result must hold its own data and not point into the workspace.
            const auto single = find_route(graph, c.start, goal, workspace);
            ASSERT_TRUE(std::holds_alternative<IdRoute>(single)) << goal;
            EXPECT_EQ(std::get<IdRoute>(single).nodes, route.nodes) << goal;
            expect_same_cost(route.cost, std::get<IdRoute>(single).cost);
        }
    }
}

// The start's name ends in a line break to show that describe() escapes it, which keeps the
// message on one line.
TEST(RouteSearch, UnknownStart) {
    Graph graph;
    node(graph, "A");
    graph.freeze();
    SearchWorkspace workspace;
    const auto result = find_route(graph, "Z\n", "A", workspace);
    ASSERT_TRUE(std::holds_alternative<RouteFailure>(result));
    EXPECT_EQ(std::get<RouteFailure>(result).kind, RouteFailure::Kind::UnknownStart);
    EXPECT_EQ(std::get<RouteFailure>(result).describe(),
              "start node \"Z\\n\" is not in the network");
    const auto tree = find_routes_from(graph, "Z", nullptr, workspace);
    ASSERT_TRUE(std::holds_alternative<RouteFailure>(tree));
    EXPECT_EQ(std::get<RouteFailure>(tree).kind, RouteFailure::Kind::UnknownStart);
}

// Goes to dijkstra directly, because the number of callback calls is what counts. A node is tested
// as a goal before its links are asked for, so a start that is the goal costs one test and no
// expansion.
TEST(RouteSearch, StartIsTestedBeforeAnySuccessorCall) {
    Graph graph;
    const NodeId a = node(graph, "A");
    link(graph, a, a, 1);
    graph.freeze();
    int successor_calls = 0;
    int goal_tests = 0;
    SearchWorkspace workspace;
    const SearchEnd end = workspace.dijkstra(
        a, graph.size(),
        [&](NodeId node) {
            ++successor_calls;
            return get_neighbours(graph, node);
        },
        [&](NodeId node) {
            ++goal_tests;
            return node == a;
        });
    EXPECT_EQ(end.kind, SearchEnd::Kind::Goal);
    EXPECT_EQ(successor_calls, 0);
    EXPECT_EQ(goal_tests, 1);
}

TEST(RouteSearch, EachNodeExpandedOnceWithNonNegativeCosts) {
    // A dense graph with many improving paths: outdated entries are dropped, not expanded.
    constexpr NodeId kNodes = 200;
    Graph graph;
    // The check also does the building: without this call the graph would have no nodes. It pins
    // down that ids run from 0 in order of creation, which the loops below rely on when they use
    // ids as numbers.
    for (NodeId id = 0; id < kNodes; ++id)
        EXPECT_EQ(node(graph, "N" + std::to_string(id)), id);
    for (NodeId id = 0; id < kNodes; ++id) {
        // Farthest targets come first, so a node is found at a high cost that then falls step by
        // step. Node 5 is found from 0 at 25, then improves to 17, 11, 7 and 5 as nodes 1 to 4 are
        // expanded. Each improvement makes an earlier queued cost outdated.
        for (NodeId next = kNodes - 1; next > id; --next)
            link(graph, id, next, static_cast<Cost>((next - id) * (next - id)));
    }
    graph.freeze();
    std::vector<int> expansions(kNodes, 0);
    SearchWorkspace workspace;
    const SearchEnd end = workspace.dijkstra(
        0, graph.size(),
        [&](NodeId node) {
            ++expansions[node];
            return get_neighbours(graph, node);
        },
        [](NodeId node) { return node == kNodes - 1; });
    ASSERT_EQ(end.kind, SearchEnd::Kind::Goal);
    // 199 links of cost 1 add up to 199, against 199 * 199 = 39601 for the direct link. Whole
    // numbers this small are exact in a double, so == is enough.
    EXPECT_EQ(workspace.reached()[end.position].best, kNodes - 1);  // steps of one are cheapest
    EXPECT_EQ(workspace.route_to(end.position).size(), static_cast<std::size_t>(kNodes));
    // At most one and not exactly one, because the goal ends the search before its own links are
    // asked for.
    for (NodeId node = 0; node < kNodes; ++node)
        EXPECT_LE(expansions[node], 1) << node;
}

// Equal costs in bulk: a hub whose links all cost the same, behind it a second hub reached over
// links of cost zero. Nodes of equal cost leave the queue in the order they were found, and the
// whole search stays near linear: with a step per tied entry at each pop it would take hours
// (the test's CTest timeout catches that).
TEST(RouteSearch, EqualCostsInBulkLeaveInOrderOfDiscovery) {
    constexpr NodeId kSpokes = 300'000;
    Graph graph;
    const NodeId hub = node(graph, "HUB");
    const NodeId second_hub = node(graph, "HUB2");
    std::vector<NodeId> spokes;
    for (NodeId i = 0; i < kSpokes; ++i)
        spokes.push_back(node(graph, "S" + std::to_string(i)));
    const NodeId goal = node(graph, "GW");
    for (NodeId i = 0; i < kSpokes / 2; ++i)
        link(graph, hub, spokes[i], 1.0);
    // Loaded after the first half of the spokes, so the second hub is found behind them and, at
    // the same cost, leaves after them. Its zero-cost links then add 150,000 more entries that tie
    // with cost 1 while the search is under way.
    link(graph, hub, second_hub, 1.0);
    for (NodeId i = kSpokes / 2; i < kSpokes; ++i)
        link(graph, second_hub, spokes[i], 0.0);
    // The goal hangs on the spoke found last, so every other spoke has to leave the queue before
    // the goal is even found, at cost 2.
    link(graph, spokes[kSpokes - 1], goal, 1.0);
    graph.freeze();

    SearchWorkspace workspace;
    const SearchEnd end = workspace.dijkstra(
        hub, graph.size(), [&](NodeId at) { return get_neighbours(graph, at); },
        [&](NodeId at) { return at == goal; });
    ASSERT_EQ(end.kind, SearchEnd::Kind::Goal);
    EXPECT_EQ(workspace.route_to(end.position),
              (std::vector<NodeId>{hub, second_hub, spokes[kSpokes - 1], goal}));
    // Every node of cost 1 (both hubs' spokes and the second hub) leaves in the order found.
    const std::vector<std::uint32_t>& settled = workspace.settled();
    // Two hubs, the spokes and the goal. The entries are positions in reached(), not node ids; as
    // positions are given out in order of discovery, an ascending list means that nodes left in
    // the order they were found.
    ASSERT_EQ(settled.size(), kSpokes + 3);
    EXPECT_TRUE(std::is_sorted(settled.begin(), settled.end() - 1));
    EXPECT_EQ(workspace.reached()[settled.back()].node, goal);
}

// A search from the head of a long chain: the tree keeps each node's predecessor, not its route,
// so it stays linear in the nodes settled (a route per node would be 5 * 10^9 ids here).
TEST(RouteSearch, DeepTreesStayLinear) {
    constexpr NodeId kLength = 100'000;
    Graph graph;
    NodeId previous = node(graph, "N0");
    for (NodeId i = 1; i < kLength; ++i) {
        const NodeId next = node(graph, "N" + std::to_string(i));
        link(graph, previous, next, 1.0);
        previous = next;
    }
    graph.freeze();
    SearchWorkspace workspace;
    const auto found = find_routes_from(graph, "N0", nullptr, workspace);
    ASSERT_TRUE(std::holds_alternative<SearchTree>(found));
    const SearchTree& tree = std::get<SearchTree>(found);
    // tree.routes holds indexes into tree.entries, one for each node reached, the start included.
    ASSERT_EQ(tree.routes.size(), kLength);
    const SearchTree::Entry& last = tree.entries[tree.routes.back()];
    // A chain of 100,000 nodes has 99,999 links, each of cost 1.0, so hops and cost come to the
    // same number, and the sum is exact.
    EXPECT_EQ(last.hops, kLength - 1);
    EXPECT_EQ(last.cost, kLength - 1);
    // The route is put together on request from the stored predecessors, so asking for this one
    // costs memory for one route.
    const std::vector<NodeId> route = tree.route_to(tree.routes.back());
    ASSERT_EQ(route.size(), kLength);
    EXPECT_EQ(route.front(), 0u);
    EXPECT_EQ(route.back(), kLength - 1);
}

// The search as documented, in its plainest form: a list of every cost ever found, scanned for
// the least (cost_less, then the node found first), outdated entries dropped.
struct PlainSearch {
    // In order of discovery. A record's index is its position, and `predecessor` is such a
    // position too, not a node id.
    std::vector<SearchWorkspace::Reached> reached;
    std::vector<std::uint32_t> settled;
    // Keeps its default value when the list runs empty with neither a goal nor a negative link;
    // dijkstra is expected to return the same in that case.
    SearchEnd end;

    // Runs the whole search; the fields hold its result afterwards. A goal that is no node id is
    // allowed, as it is compared but not used as an index.
    PlainSearch(const Graph& graph, NodeId start, NodeId goal) {
        // Indexed by node id. kNoPredecessor doubles as the mark for a node not reached yet.
        std::vector<std::uint32_t> position_of(graph.size(), SearchWorkspace::kNoPredecessor);
        std::vector<std::pair<Cost, std::uint32_t>> entries;  // cost, position
        const auto found = [&](NodeId node, std::uint32_t predecessor, Cost cost) {
            // Must come before the push_back, while the size of `reached` is still the index the
            // new record will get.
            position_of[node] = static_cast<std::uint32_t>(reached.size());
            reached.push_back({cost, node, predecessor});
            entries.emplace_back(cost, position_of[node]);
        };
        found(start, SearchWorkspace::kNoPredecessor, 0.0);
        while (!entries.empty()) {
            std::size_t least = 0;
            for (std::size_t i = 1; i < entries.size(); ++i) {
                const auto& [cost, position] = entries[i];
                const auto& [least_cost, least_position] = entries[least];
                // Plain < and == would go wrong on NaN, which is neither less than nor equal to
                // anything: a NaN taken as the least could not be displaced by a number. These
                // helpers rank NaN behind every number and let two NaN costs tie, so that position
                // decides.
                if (cost_less(cost, least_cost) ||
                    (cost_equal(cost, least_cost) && position < least_position)) {
                    least = i;
                }
            }
            // Copies the entry, since the erase on the next line would leave references into
            // `entries` pointing at the wrong element or past the end.
            const auto [cost, position] = entries[least];
            entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(least));
            // A copy as well: found() below can grow `reached` and move its records while the
            // links are still being read.
            const SearchWorkspace::Reached current = reached[position];
            // An improved cost is added as a new entry and the old one stays in the list. If a
            // node was found at 5 and later at 1, the entry for 1 is taken first, and the entry
            // for 5 is dropped here because 1 is less. As improvements are strict, one entry per
            // node matches its best cost, so a node is settled once.
            if (cost_less(current.best, cost)) continue;  // outdated
            settled.push_back(position);
            // Comes after the node is recorded as settled and before its links are read, so the
            // goal is in `settled` and a negative link leaving it does no harm.
            if (current.node == goal) {
                end = SearchEnd{SearchEnd::Kind::Goal, position, 0, 0, 0.0};
                return;
            }
            const LinkList links = graph.links(current.node);
            for (std::size_t i = 0; i < links.size(); ++i) {
                const NodeId next = links.targets[i];
                // Tested before the target is looked at, so a negative link back to a settled node
                // ends the search too. -0.0 and NaN are not below zero and pass on to the sum.
                if (links.costs[i] < 0.0) {
                    end = SearchEnd{SearchEnd::Kind::NegativeLink, 0, current.node, next,
                                    links.costs[i]};
                    return;
                }
                const Cost next_cost = current.best + links.costs[i];
                if (position_of[next] == SearchWorkspace::kNoPredecessor) {
                    found(next, position, next_cost);
                } else if (cost_less(next_cost, reached[position_of[next]].best)) {
                    // The record is changed in place, so the node keeps the position of its first
                    // discovery, and later ties are still decided by that. An equal cost does not
                    // get here, which is why the first predecessor stays.
                    reached[position_of[next]].best = next_cost;
                    reached[position_of[next]].predecessor = position;
                    entries.emplace_back(next_cost, position_of[next]);
                }
            }
        }
    }
};

// Random graphs with many equal costs (small whole numbers, zeros of both signs), some infinite
// and NaN costs, and in some a negative link: the search settles the same nodes in the same
// order, with the same predecessors and costs, and ends the same way as the plain one.
TEST(RouteSearch, AgreesWithPlainSearchOnRandomGraphs) {
    // The fixed seed repeats the same graphs on each run with a given standard library, so a
    // failing round can be run again.
    std::mt19937 random(20240611);
    SearchWorkspace workspace;  // shared by every search, as in a long-running program
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        // Rounds 9, 19, 29 and so on may hold negative links; the others cannot, so both Links
        // modes below get used.
        const bool negative = round % 10 == 9;
        const Graph graph = random_graph(random, 400, [&](int draw) {
            return draw == 0               ? kNan
                   : draw == 1             ? kInf
                   : draw == 2             ? -0.0
                   : draw == 3 && negative ? -1.0
                                           : static_cast<Cost>(draw % 4);
        });
        // Needs a graph with at least one node: with none, size() - 1 would wrap round to a huge
        // id.
        std::uniform_int_distribution<NodeId> any_node(0, static_cast<NodeId>(graph.size() - 1));
        const NodeId start = any_node(random);
        // Every third round searches for no node at all, which compares the order of everything
        // reachable and not just the part before a goal.
        const NodeId goal = round % 3 == 0 ? kNoNode : any_node(random);
        // NeverNegative is a promise by the caller that lets the search leave out its test of each
        // link, so it is taken from the graph's own flag and not from `negative`, which says
        // merely that such a cost may be drawn.
        const SearchEnd end = workspace.dijkstra(
            start, graph.size(), [&](NodeId at) { return get_neighbours(graph, at); },
            [&](NodeId at) { return at == goal; },
            graph.has_negative_link() ? SearchWorkspace::Links::MayBeNegative
                                      : SearchWorkspace::Links::NeverNegative);
        const PlainSearch plain(graph, start, goal);

        EXPECT_EQ(end.kind, plain.end.kind);
        EXPECT_EQ(end.position, plain.end.position);
        EXPECT_EQ(end.link_source, plain.end.link_source);
        EXPECT_EQ(end.link_target, plain.end.link_target);
        EXPECT_EQ(end.link_cost, plain.end.link_cost);
        EXPECT_EQ(workspace.settled(), plain.settled);
        // Stops the test on a mismatch, as the loop below would otherwise index past the end of a
        // shorter list.
        ASSERT_EQ(workspace.reached().size(), plain.reached.size());
        for (std::size_t i = 0; i < plain.reached.size(); ++i) {
            const auto& got = workspace.reached()[i];
            const auto& want = plain.reached[i];
            EXPECT_EQ(got.node, want.node) << i;
            EXPECT_EQ(got.predecessor, want.predecessor) << i;
            EXPECT_TRUE(cost_equal(got.best, want.best)) << i << ": " << got.best;
        }
    }
}

// A route search may end before its goal leaves the queue, once the goal's cost can no longer
// fall; the route and its cost stay those of the whole search, ties, NaN, infinity and zero-cost
// links included, and a graph with a negative link is searched whole.
TEST(RouteSearch, RoutesAgreeWithPlainSearchOnRandomGraphs) {
    std::mt19937 random(20261215);
    SearchWorkspace workspace;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const bool negative = round % 10 == 9;
        const Graph graph = random_graph(random, 300, [&](int draw) {
            // The multiples of 0.1 are not exact in binary, so sums round, and two routes equal on
            // paper may differ in the last digits. The whole numbers among them keep real ties in
            // play.
            return draw == 0               ? kNan
                   : draw == 1             ? kInf
                   : draw == 2             ? -0.0
                   : draw == 3 && negative ? -1.0
                   : draw < 50             ? static_cast<Cost>(draw % 3)
                                           : 0.1 * (draw % 7);
        });
        std::uniform_int_distribution<NodeId> any_node(0, static_cast<NodeId>(graph.size() - 1));
        const NodeId start = any_node(random);
        const NodeId goal = any_node(random);
        const PlainSearch plain(graph, start, goal);
        // Counts on random_graph naming node n "N" followed by n.
        const auto found =
            find_route(graph, "N" + std::to_string(start), "N" + std::to_string(goal), workspace);
        // Covers both a goal out of reach and a negative link met on the way: either must come
        // back as a failure, even if the early end could have found a route.
        if (plain.end.kind != SearchEnd::Kind::Goal) {
            EXPECT_FALSE(std::holds_alternative<IdRoute>(found));
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<IdRoute>(found));
        const IdRoute& route = std::get<IdRoute>(found);
        std::vector<NodeId> want;
        // Walks back from the goal by position until the start, the one record without a
        // predecessor. Inserting at the front turns the route the right way round.
        for (std::uint32_t at = plain.end.position; at != SearchWorkspace::kNoPredecessor;
             at = plain.reached[at].predecessor)
            want.insert(want.begin(), plain.reached[at].node);
        EXPECT_EQ(route.nodes, want);
        EXPECT_TRUE(cost_equal(route.cost, plain.reached[plain.end.position].best)) << route.cost;
    }
}

// Parallel links and links to the node itself are kept, not merged or dropped. A's links come out
// as B, A, B with costs 2, 1, 2, without the link of B that was loaded between them.
TEST(Neighbours, EveryLinkInLoadOrder) {
    Graph graph;
    const NodeId a = node(graph, "A");
    const NodeId b = node(graph, "B");
    const NodeId c = node(graph, "C");
    link(graph, a, b, 2);
    link(graph, b, a, 3);
    link(graph, a, a, 1);
    link(graph, a, b, 2);
    graph.freeze();
    const LinkList list = get_neighbours(graph, a);
    EXPECT_EQ(std::vector<NodeId>(list.targets.begin(), list.targets.end()),
              (std::vector<NodeId>{b, a, b}));
    EXPECT_EQ(std::vector<Cost>(list.costs.begin(), list.costs.end()),
              (std::vector<Cost>{2, 1, 2}));
    // The copy names its targets, where LinkList gives ids.
    EXPECT_EQ(copy_node(graph, b), (Node{"B", {{"A", 3}}}));
    EXPECT_EQ(get_neighbours(graph, c).size(), 0u);
}

// Only a cost below zero counts, wherever it comes among the links; the search tests each link
// it follows only on a graph with one (the negative_* cases above).
TEST(Neighbours, NegativeLinkFlag) {
    const struct {
        const char* name;
        std::vector<Cost> costs;
        bool negative;
    } cases[] = {
        {"no_links", {}, false},
        {"zero_and_positive", {0, 1, kInf}, false},
        {"negative_zero", {-0.0, 2}, false},
        {"nan", {kNan, -kNan}, false},
        {"negative_last", {1, 2, -1e-300}, true},
        {"negative_first", {-kInf, 1}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph;
        const NodeId a = node(graph, "A");
        for (const Cost cost : c.costs)
            link(graph, a, node(graph, "B"), cost);
        // Asked before and after freeze, as freezing must neither lose the flag nor set it. In the
        // table, -1e-300 counts although it is tiny, while -0.0 and a NaN with its sign flipped do
        // not.
        EXPECT_EQ(graph.has_negative_link(), c.negative);
        graph.freeze();
        EXPECT_EQ(graph.has_negative_link(), c.negative);
    }
}

// Each name ends with a line break, the last one included. Double quotes, line breaks and control
// characters are escaped, so a name with a line break in it still takes one line; a single quote
// stays as it is.
TEST(RouteOutput, OneQuotedNamePerLine) {
    Graph graph;
    const std::vector<NodeId> route = {node(graph, "UT \"x\""), node(graph, "S1"),
                                       node(graph, "a\nb\x1b"), node(graph, "GW'")};
    graph.freeze();
    EXPECT_EQ(format_route(graph, route), "\"UT \\\"x\\\"\"\n\"S1\"\n\"a\\nb\\u{1b}\"\n\"GW'\"\n");
}

}  // namespace
}  // namespace satroute
