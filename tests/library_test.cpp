// The library as an outside program uses it: only the public header, networks loaded from files,
// failures as values.
#include <gtest/gtest.h>
#include <satroute/satroute.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using satroute::FileRole;
using satroute::LoadFailure;
using satroute::Network;
using satroute::Route;
using satroute::RouteFailure;
using satroute::RouteTree;

// Loads networks from CSV files through the public header and checks the answers to queries
// against known values, against other queries that must agree, and against a network loaded from
// reduced files. The shipped example is loaded once by example() and shared as a const network;
// other tests load small fixtures or write large temporary files. Calls return a variant of a
// result and a failure value, so a test settles which one it holds before it reads the contents.
// The tests that cap the address space do so in a forked child, so that the cap cannot reach the
// tests after them.
const std::string kExamples = SATROUTE_EXAMPLES;
// The macro must be a string literal, since the compiler joins it to "e2e/". File names are
// appended to both prefixes without a separator, so each prefix has to end in a slash already.
const std::string kFixtures = SATROUTE_FIXTURES "e2e/";

Network load_example() {
    auto loaded = satroute::load_network(kExamples + "gateways.csv", kExamples + "satellites.csv",
                                         kExamples + "users.csv");
    if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
        // ADD_FAILURE records the text but does not leave the function. After a failed load the
        // std::get below therefore throws std::bad_variant_access, with the reason already in the
        // test's output.
        ADD_FAILURE() << failure->describe();
    }
    return std::get<Network>(std::move(loaded));
}

const Network& example() {
    // A function-local static is built on the first call, and the language makes concurrent first
    // calls wait for it. If load_example() throws, nothing is stored and the next call loads
    // again.
    static const Network network = load_example();
    return network;
}

// Keeps the order of names(), which the comparison with gateways() and users() further down relies
// on. The matching strings are moved out of the vector that names() returned, which lives until
// the loop ends.
std::vector<std::string> names_starting(const Network& network, std::string_view prefix) {
    std::vector<std::string> names;
    for (std::string& name : network.names()) {
        if (name.starts_with(prefix)) names.push_back(std::move(name));
    }
    return names;
}

TEST(Library, RoutesTheShippedExample) {
    const auto found = example().route("UT_Wellington", "GW_Madrid");
    // The message is evaluated only when the assertion fails, and then found does hold a
    // RouteFailure. Calling std::get for it ahead of the assertion would throw on success.
    ASSERT_TRUE(std::holds_alternative<Route>(found)) << std::get<RouteFailure>(found).describe();
    const Route& route = std::get<Route>(found);
    EXPECT_EQ(route.nodes,
              (std::vector<std::string>{"UT_Wellington", "SAT1-15-10", "SAT1-14-10", "SAT1-13-10",
                                        "SAT1-12-10", "SAT1-11-10", "SAT1-11-09", "SAT1-11-08",
                                        "SAT1-11-07", "SAT1-11-06", "SAT1-11-05", "GW_Madrid"}));
    // The expected cost is written with six decimals, so the tolerance matches its last digit.
    EXPECT_NEAR(route.cost, 1409139.935504, 1e-6);
}

TEST(Library, CountsAndNodes) {
    const Network& network = example();
    EXPECT_EQ(network.node_count(), 288u + 20u + 5u);
    EXPECT_EQ(network.names().size(), network.node_count());
    EXPECT_EQ(names_starting(network, "GW_").size(), 20u);
    EXPECT_TRUE(network.contains("GW_Madrid"));
    // Lookup by name is sensitive to letter case, unlike the suggestions for near names in a
    // failure's description.
    EXPECT_FALSE(network.contains("GW_madrid"));
    EXPECT_FALSE(network.node("nowhere").has_value());

    // Gateway rows are read backwards: the gateway has no links of its own, its satellites
    // link to it.
    const auto gateway = network.node("GW_Madrid");
    ASSERT_TRUE(gateway);
    EXPECT_TRUE(gateway->node_neighbours.empty());
    const auto satellite = network.node("SAT1-11-05");
    ASSERT_TRUE(satellite);
    bool links_to_madrid = false;
    for (const auto& [target, cost] : satellite->node_neighbours) {
        if (target == "GW_Madrid") {
            links_to_madrid = true;
            EXPECT_GT(cost, 1999.9 * 500);  // a slant range of hundreds of km, times 1999.9
        }
    }
    EXPECT_TRUE(links_to_madrid);

    // A link is listed under its source alone, so adding up the neighbours of all nodes counts it
    // once and must give link_count().
    std::uint64_t links = 0;
    for (const std::string& name : network.names())
        links += network.node(name)->node_neighbours.size();
    EXPECT_EQ(links, network.link_count());
}

// One search for many goals must give the same nodes and the same cost, to the bit, as a search
// for a single goal. EXPECT_EQ on the doubles leaves no room for a different order of adding.
TEST(Library, RoutesFromAgreeWithSingleRoutes) {
    const Network& network = example();
    const std::vector<std::string> gateways = names_starting(network, "GW_");
    for (const std::string& user : names_starting(network, "UT_")) {
        SCOPED_TRACE(user);
        const auto all = network.routes_from(user);
        ASSERT_TRUE(std::holds_alternative<RouteTree>(all));
        const RouteTree& tree = std::get<RouteTree>(all);
        EXPECT_EQ(tree.start(), user);
        ASSERT_NE(tree.size(), 0u);
        // The start is the tree's first entry: a route of one node, thus 0 hops by the rule
        // checked below that hops are one less than the nodes.
        EXPECT_EQ(tree.route(0).nodes, std::vector<std::string>{user});
        for (std::size_t i = 0; i < tree.size(); ++i) {
            const Route route = tree.route(i);
            EXPECT_EQ(route.nodes.back(), tree.goal(i));
            EXPECT_EQ(tree.row(i).cost, route.cost);
            EXPECT_EQ(tree.row(i).hops, route.nodes.size() - 1);
            EXPECT_EQ(tree.index(tree.goal(i)), i);
            const auto single = network.route(user, route.nodes.back());
            ASSERT_TRUE(std::holds_alternative<Route>(single));
            EXPECT_EQ(std::get<Route>(single).nodes, route.nodes);
            EXPECT_EQ(std::get<Route>(single).cost, route.cost);
        }

        // Four goals are asked for and two entries come back: "nowhere" is no node and gets no
        // entry, and gateways[3], given twice, gets one. Neither is a failure of the whole query.
        std::vector<std::string> goals = {gateways[3], gateways[0], "nowhere", gateways[3]};
        const auto some = network.routes_from(user, goals);
        ASSERT_TRUE(std::holds_alternative<RouteTree>(some));
        const RouteTree& chosen = std::get<RouteTree>(some);
        ASSERT_EQ(chosen.size(), 2u);
        // The entries are looked up by name, so the test does not fix the order in which the tree
        // holds goals that were given out of order.
        for (const std::string& goal : {gateways[0], gateways[3]}) {
            const std::optional<Route> in_tree = chosen.route(goal);
            ASSERT_TRUE(in_tree) << goal;
            EXPECT_EQ(in_tree->nodes, tree.route(goal)->nodes);
            EXPECT_EQ(in_tree->cost, tree.route(goal)->cost);
        }
        EXPECT_FALSE(chosen.route("nowhere"));
    }
}

// The roles come from the files: gateways are the gateway file's Source names, users the user
// file's, in the order of names().
// The copy-free walk gives what node() gives, for every node, with names by index.
TEST(Library, AWalkByIndexIsTheNodesAndTheirLinks) {
    const Network& network = example();
    std::vector<satroute::Node> walked(network.node_count());
    for (std::size_t i = 0; i < network.node_count(); ++i) {
        walked[i].node_name = std::string(network.node_name(i));
        EXPECT_EQ(network.node_index(network.node_name(i)), i);
    }
    std::uint64_t links = 0;
    // The walk hands out the same indices that node_name() takes, so source can index walked
    // directly and target can be turned back into a name. The names had to be filled in first only
    // for the comparison at the end.
    network.for_each_link([&](std::size_t source, std::size_t target, double cost) {
        walked[source].node_neighbours.emplace_back(network.node_name(target), cost);
        ++links;
    });
    EXPECT_EQ(links, network.link_count());
    const std::vector<std::string> names = network.names();
    ASSERT_EQ(walked.size(), names.size());
    // The right side is an optional, and a Node compares unequal to an empty one. A name that
    // node() did not find would therefore fail here instead of being dereferenced.
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(walked[i], network.node(names[i])) << names[i];
    EXPECT_FALSE(network.node_index("nowhere"));
}

// Goals as a braced list or a span of views give the tree the strings give.
TEST(Library, RoutesFromTakesGoalsOfAnyStringKind) {
    const Network& network = example();
    const std::vector<std::string> strings = {"GW_Madrid", "nowhere", "GW_London"};
    // The views refer to the characters held by strings, which must outlive them and stay
    // unchanged.
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    const auto want = std::get<RouteTree>(network.routes_from("UT_Wellington", strings));
    for (const auto& got :
         {network.routes_from("UT_Wellington", {"GW_Madrid", "nowhere", "GW_London"}),
          network.routes_from("UT_Wellington", std::span(views))}) {
        const RouteTree& tree = std::get<RouteTree>(got);
        // Equal sizes are asserted before the entries are compared by index, as want is indexed up
        // to the size of tree. Comparing by index also means that the order of the goals must not
        // depend on how they were passed.
        ASSERT_EQ(tree.size(), want.size());
        for (std::size_t i = 0; i < tree.size(); ++i) {
            EXPECT_EQ(tree.goal(i), want.goal(i));
            EXPECT_EQ(tree.route(i).nodes, want.route(i).nodes);
        }
    }
}

TEST(Library, GatewaysAndUsers) {
    const Network& network = example();
    // Vectors are compared, so the order counts as well as the names. The prefixes can stand for
    // the roles because the example names its nodes that way; the library's own answer comes from
    // the files.
    EXPECT_EQ(network.gateways(), names_starting(network, "GW_"));
    EXPECT_EQ(network.users(), names_starting(network, "UT_"));
}

// A GoalTree says why a node has no entry: no such node, or a node that reaches no goal.
TEST(Library, GoalTreeLookupTellsNoNodeFromNoGoal) {
    const Network& network = example();
    // With this goal the tree holds a single row, the goal itself. That gives all three outcomes
    // from one tree: a name that is no node, a gateway that is a node but cannot reach the user,
    // and the user with its row.
    const std::vector<std::string> goals = {network.users().front()};  // nothing leads into it
    const std::string& user = goals.front();
    const auto tree = std::get<satroute::GoalTree>(network.routes_to(goals));
    using Missing = satroute::GoalTree::Missing;
    // Turns the lookup's variant into an optional: the reason when there is no row, nullopt when
    // there is one. It copies the reason out, since found ends with the call.
    const auto missing = [&](std::string_view node) -> std::optional<Missing> {
        const auto found = tree.lookup(node);
        if (const auto* why = std::get_if<Missing>(&found)) return *why;
        return std::nullopt;
    };
    EXPECT_EQ(missing("nobody"), Missing::NotANode);
    EXPECT_EQ(missing(network.gateways().front()), Missing::ReachesNoGoal);
    EXPECT_EQ(missing(user), std::nullopt);
    EXPECT_EQ(std::get<satroute::GoalTree::Row>(tree.lookup(user)).goal, user);
    // A default-made tree belongs to no network, so even the name of a real node is NotANode there
    // and not ReachesNoGoal.
    EXPECT_EQ(std::get<Missing>(satroute::GoalTree().lookup(user)), Missing::NotANode);
    EXPECT_EQ(satroute::GoalTree::describe(Missing::NotANode, "GW_X"),
              "node \"GW_X\" is not in the network");
    EXPECT_EQ(satroute::GoalTree::describe(Missing::ReachesNoGoal, "UT_Oslo"),
              "no route from \"UT_Oslo\" to any of the goals");
}

// Both trees read the same way: their rows in order by row(i) and by a range-for, one row by
// name with find(), its route by name with route() as by index, contains(); a name the tree
// holds no route for gives nothing, and an empty tree has no rows.
template <class Tree, class Key>
void expect_reads_alike(const Tree& tree, Key key, std::string_view not_held) {
    // key gives the name by which a row is looked up, the goal in a RouteTree and the node in a
    // GoalTree. The tree must not be empty, because tree.row(0) is read at the end. A failed
    // ASSERT leaves this helper only; the calling test goes on.
    ASSERT_NE(tree.size(), 0u);
    std::size_t i = 0;
    for (const typename Tree::Row& row : tree) {
        // Stops an iteration that yields more rows than size() before row(i) is asked for an index
        // out of range. The check of i after the loop catches one that yields too few.
        ASSERT_LT(i, tree.size());
        const typename Tree::Row at = tree.row(i);
        EXPECT_EQ(key(row), key(at));
        EXPECT_EQ(row.cost, at.cost);
        EXPECT_EQ(row.hops, at.hops);
        const auto found = tree.find(key(row));
        ASSERT_TRUE(found) << key(row);
        EXPECT_EQ(key(*found), key(row));
        EXPECT_EQ(found->cost, row.cost);
        EXPECT_TRUE(tree.contains(key(row)));
        const std::optional<Route> by_name = tree.route(key(row));
        ASSERT_TRUE(by_name);
        const Route by_index = tree.route(i);
        EXPECT_EQ(by_name->nodes, by_index.nodes);
        EXPECT_EQ(by_name->cost, row.cost);
        // A route lists both of its ends, so it has one node more than it has hops.
        EXPECT_EQ(by_name->nodes.size(), row.hops + 1);
        ++i;
    }
    EXPECT_EQ(i, tree.size());
    EXPECT_FALSE(tree.find(not_held));
    EXPECT_FALSE(tree.contains(not_held));
    EXPECT_FALSE(tree.route(not_held));
    // The empty tree is asked for a name that the full tree does hold, so a miss can come only
    // from the tree being empty and not from an unknown name.
    const Tree empty;
    EXPECT_EQ(empty.begin(), empty.end());
    EXPECT_FALSE(empty.find(key(tree.row(0))));
    EXPECT_FALSE(empty.route(key(tree.row(0))));
}

TEST(Library, RouteTreeAndGoalTreeReadAlike) {
    const Network& network = example();
    const std::string user = "UT_Wellington";
    {
        SCOPED_TRACE("RouteTree");
        // "GW_Atlantis" is asked for as a goal but is no node, so three goals give two entries. It
        // then serves as the name that the tree must not hold, which shows that asking for a goal
        // does not make an entry.
        const std::vector<std::string> goals = {"GW_Madrid", "GW_London", "GW_Atlantis"};
        const auto tree = std::get<RouteTree>(network.routes_from(user, goals));
        EXPECT_EQ(tree.size(), 2u);
        expect_reads_alike(
            tree, [](const RouteTree::Row& row) { return row.goal; }, "GW_Atlantis");
        for (const RouteTree::Row& row : tree)
            EXPECT_EQ(tree.route(row.goal)->nodes,
                      std::get<Route>(network.route(user, row.goal)).nodes);
    }
    {
        SCOPED_TRACE("GoalTree");
        const std::vector<std::string> goals = {"GW_Madrid"};
        const auto tree = std::get<satroute::GoalTree>(network.routes_to(goals));
        expect_reads_alike(
            tree, [](const satroute::GoalTree::Row& row) { return row.node; }, "nobody");
        // This includes the goal's own row, whose route is the single node "GW_Madrid" and so ends
        // there too.
        for (const satroute::GoalTree::Row& row : tree)
            EXPECT_EQ(tree.route(row.node)->nodes.back(), "GW_Madrid");
    }
}

// Every user's best gateway in one search: the goal's single route is the cheapest of all the
// gateways' (to a relative 1e-12), a real route of that cost, and where it is the same route as
// route() gives, the same cost to the bit.
TEST(Library, RoutesToAgreeWithSingleRoutes) {
    const Network& network = example();
    const std::vector<std::string> gateways = network.gateways();
    const auto found = network.routes_to(gateways);
    ASSERT_TRUE(std::holds_alternative<satroute::GoalTree>(found));
    const auto& tree = std::get<satroute::GoalTree>(found);
    // The search runs towards the goals, so the tree has a row for each node that can reach one,
    // satellites and the gateways themselves included, and not just for the users.
    EXPECT_EQ(tree.size(), network.node_count());  // every node of the example reaches one
    for (std::size_t i = 0; i < gateways.size(); ++i) {
        const auto row = tree.row(i);  // the goals first, in the order given
        EXPECT_EQ(row.node, gateways[i]);
        EXPECT_EQ(row.goal, gateways[i]);
        EXPECT_EQ(row.cost, 0.0);
        EXPECT_EQ(row.hops, 0u);
        EXPECT_FALSE(row.next_hop);
    }
    for (const std::string& user : network.users()) {
        SCOPED_TRACE(user);
        const auto row = tree.find(user);
        ASSERT_TRUE(row);
        // The reference value is found the slow way, with one search for each pair of user and
        // gateway. INFINITY is the neutral start for the minimum, and std::get throws if a pair
        // has no route.
        double least = INFINITY;
        for (const std::string& gateway : gateways) {
            const auto single = network.route_cost(user, gateway);
            least = std::min(least, std::get<satroute::RouteCost>(single).cost);
        }
        // Two gateways whose costs differ by rounding alone may be ranked differently by the two
        // kinds of search, so the bound is relative. For a cost of 1409139.9 it allows a
        // difference of about 0.0000014.
        EXPECT_NEAR(row->cost, least, least * 1e-12);
        const std::optional<Route> route = tree.route(user);
        ASSERT_TRUE(route);
        EXPECT_EQ(route->nodes.front(), user);
        EXPECT_EQ(route->nodes.back(), row->goal);
        EXPECT_EQ(route->nodes.size(), row->hops + 1);
        // Reading nodes[1] and next_hop relies on the user not being a goal itself. A goal has a
        // route of one node and no next hop.
        EXPECT_EQ(route->nodes[1], *row->next_hop);
        EXPECT_EQ(route->cost, row->cost);
        // Each hop is a link of the network, and the links' costs add up to the row's cost.
        double sum = 0.0;
        // The costs are added from the user towards the goal and compared to the bit.
        // Floating-point sums depend on the order of adding, so the row's cost must be the sum in
        // this direction even though the search works from the goals.
        for (std::size_t hop = 0; hop + 1 < route->nodes.size(); ++hop) {
            const auto node = network.node(route->nodes[hop]);
            // A node may hold several links to the same target, and a route uses the cheapest of
            // them. If the value is still INFINITY after the loop, the two nodes are not linked
            // and the hop is not real.
            double cheapest = INFINITY;
            for (const auto& [target, cost] : node->node_neighbours) {
                if (target == route->nodes[hop + 1]) cheapest = std::min(cheapest, cost);
            }
            ASSERT_NE(cheapest, INFINITY) << route->nodes[hop];
            sum += cheapest;
        }
        EXPECT_EQ(sum, row->cost);
        const auto single = std::get<Route>(network.route(user, row->goal));
        if (single.nodes == route->nodes) {
            EXPECT_EQ(single.cost, row->cost);
        }
    }
    EXPECT_FALSE(tree.find("nobody"));
    EXPECT_FALSE(tree.route("nobody"));
}

// A node and a link left out act as if the files had not held their rows; the network is not
// changed for queries without them.
TEST(Library, AvoidActsAsRemoval) {
    const std::string dir = kFixtures + "avoid/";
    // The first network holds the full satellite file and is queried with an Avoid; the second is
    // loaded from a file without those rows and is queried plainly. The answers of the two must
    // match.
    auto whole =
        satroute::load_network(dir + "gateways.csv", dir + "satellites.csv", dir + "users.csv");
    auto reduced = satroute::load_network(dir + "gateways.csv", dir + "satellites_without.csv",
                                          dir + "users.csv");
    ASSERT_TRUE(std::holds_alternative<Network>(whole));
    ASSERT_TRUE(std::holds_alternative<Network>(reduced));
    const Network& network = std::get<Network>(whole);
    const Network& plain = std::get<Network>(reduced);
    // satellites_without.csv lacks S2's rows and the link S1 -> S3.
    const satroute::Avoid avoid{{"S2", "not a node"}, {{"S1", "S3"}}};

    // The entry "not a node" in the avoid list names nothing in the network. It must be passed
    // over and not turn the query into a failure.
    const auto with = network.route("U", "G", avoid);
    ASSERT_TRUE(std::holds_alternative<Route>(with));
    EXPECT_EQ(std::get<Route>(with).nodes, std::get<Route>(plain.route("U", "G")).nodes);
    EXPECT_EQ(std::get<Route>(with).cost, std::get<Route>(plain.route("U", "G")).cost);
    // Without the Avoid the same network takes another route. This shows both that the avoided
    // parts matter to the answer and that the query before left the network as it was.
    EXPECT_NE(std::get<Route>(network.route("U", "G")).nodes, std::get<Route>(with).nodes);
    // An avoided node is reported as unknown, at either end of the route, just as if no file had
    // named it.
    EXPECT_EQ(std::get<RouteFailure>(network.route("S2", "G", avoid)).kind,
              RouteFailure::Kind::UnknownStart);
    EXPECT_EQ(std::get<RouteFailure>(network.route("U", "S2", avoid)).kind,
              RouteFailure::Kind::UnknownGoal);

    const std::vector<std::string> goals = {"G"};
    const auto tree = std::get<satroute::GoalTree>(network.routes_to(goals, avoid));
    const auto plain_tree = std::get<satroute::GoalTree>(plain.routes_to(goals));
    ASSERT_EQ(tree.size(), plain_tree.size());  // S2, in the plain network too, reaches nothing
    // Rows are matched by node name and not by position, so the two trees need not list their
    // nodes in the same order. The equal sizes asserted above rule out rows that only the plain
    // tree has.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const auto row = tree.row(i);
        const auto want = plain_tree.find(row.node);
        ASSERT_TRUE(want) << row.node;
        EXPECT_EQ(row.goal, want->goal);
        EXPECT_EQ(row.next_hop, want->next_hop);
        EXPECT_EQ(row.cost, want->cost);
    }
    const auto from = std::get<RouteTree>(network.routes_from("U", avoid));
    EXPECT_FALSE(from.index("S2"));
    EXPECT_EQ(from.route("G")->nodes, std::get<Route>(with).nodes);
}

TEST(Library, ThreadsGetTheSameAnswers) {
    const Network& network = example();
    const std::vector<std::string> users = names_starting(network, "UT_");
    const std::vector<std::string> gateways = names_starting(network, "GW_");
    // The closure only reads what it captures by reference, so several threads may run it at once.
    // The answers are collected in a fixed order of round, user and gateway, which lets them be
    // compared by index later.
    const auto all_routes = [&] {
        std::vector<Route> routes;
        for (int round = 0; round < 5; ++round) {
            for (const std::string& user : users) {
                for (const std::string& gateway : gateways)
                    routes.push_back(std::get<Route>(network.route(user, gateway)));
            }
        }
        return routes;
    };
    // Worked out on this thread before any other starts, so the reference answers cannot be
    // affected by concurrent searches.
    const std::vector<Route> expected = all_routes();
    // The four slots exist before the threads start and the vector does not grow after that, so
    // each thread can hold a reference to its own slot and write it without a lock.
    std::vector<std::vector<Route>> answers(4);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for the four
        // threads. Reading answers inside the block would race with them.
        std::vector<std::jthread> threads;
        for (auto& answer : answers)
            threads.emplace_back([&] { answer = all_routes(); });
    }
    for (const auto& answer : answers) {
        ASSERT_EQ(answer.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(answer[i].nodes, expected[i].nodes);
            EXPECT_EQ(answer[i].cost, expected[i].cost);
        }
    }
}

TEST(Library, NetworksMoveAndStayIndependent) {
    auto first = satroute::load_network(kFixtures + "gateways.csv", kFixtures + "satellites.csv",
                                        kFixtures + "users.csv");
    // Loading accepts a link with a negative cost, and the files with nothing but a header are
    // valid too. A negative link becomes a failure only when a search meets it.
    auto second =
        satroute::load_network(kFixtures + "header_only.csv", kFixtures + "negative_link.csv",
                               kFixtures + "header_only.csv");
    ASSERT_TRUE(std::holds_alternative<Network>(first));
    ASSERT_TRUE(std::holds_alternative<Network>(second));
    Network moved = std::get<Network>(std::move(first));
    EXPECT_EQ(std::get<Route>(moved.route("U", "GW")).nodes,
              (std::vector<std::string>{"U", "S3", "S6", "GW"}));
    EXPECT_FALSE(std::get<Network>(second).contains("GW"));
    // Assigns over a network that still has contents, which must be dropped. S3 is in both
    // networks, so it is the absence of GW that shows the old nodes are gone.
    moved = std::get<Network>(std::move(second));
    EXPECT_TRUE(moved.contains("S3"));
    EXPECT_FALSE(moved.contains("GW"));
}

// What is left of a network moved from, by construction or by assignment, is an empty network.
TEST(Library, AMovedFromNetworkIsEmpty) {
    auto loaded = satroute::load_network(kFixtures + "gateways.csv", kFixtures + "satellites.csv",
                                         kFixtures + "users.csv");
    ASSERT_TRUE(std::holds_alternative<Network>(loaded));
    // The reference stays valid after the move: the variant still holds its Network alternative,
    // now in the moved-from state that is examined below.
    Network& source = std::get<Network>(loaded);
    Network taken = std::move(source);
    Network assigned = std::move(taken);
    // Both moved-from networks are checked, source after a move into taken and taken after a move
    // into assigned. The contents have passed through both moves, which the last check confirms.
    for (const Network* left : {&source, &taken}) {
        EXPECT_EQ(left->node_count(), 0u);
        EXPECT_EQ(left->link_count(), 0u);
        EXPECT_FALSE(left->contains("U"));
        EXPECT_FALSE(left->node("U").has_value());
        EXPECT_TRUE(left->names().empty());
        const auto found = left->route("U", "GW");
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(found));
        EXPECT_EQ(std::get<RouteFailure>(found).kind, RouteFailure::Kind::UnknownStart);
        EXPECT_EQ(std::get<RouteFailure>(found).describe(),
                  "start node \"U\" is not in the network");
        const std::vector<std::string> goals = {"GW"};
        for (const auto& tree : {left->routes_from("U"), left->routes_from("U", goals)}) {
            ASSERT_TRUE(std::holds_alternative<RouteFailure>(tree));
            EXPECT_EQ(std::get<RouteFailure>(tree).kind, RouteFailure::Kind::UnknownStart);
        }
        EXPECT_EQ(std::get<RouteFailure>(left->route_cost("U", "GW")).kind,
                  RouteFailure::Kind::UnknownStart);
        EXPECT_TRUE(left->gateways().empty());
        EXPECT_TRUE(left->users().empty());
        // With no nodes, a query from a start fails with UnknownStart, but routes_to has no start
        // to miss. Goals that are not nodes are passed over, so the result is a tree without rows
        // and not a failure.
        const auto table = left->routes_to(goals);
        ASSERT_TRUE(std::holds_alternative<satroute::GoalTree>(table));
        EXPECT_EQ(std::get<satroute::GoalTree>(table).size(), 0u);
    }
    EXPECT_TRUE(assigned.contains("U"));
}

// An InterruptCheck that says to stop ends a load or a search on its thread with a failure
// value; the network stays usable, and once the check ends the same calls succeed. A check that
// says to go on is asked and changes nothing.
TEST(Library, AnInterruptCheckEndsLongCalls) {
    const std::vector<std::string> gateways = {"GW_Madrid", "GW_London"};
    // Besides giving the reference route, this loads the shared example before any check exists.
    // If the first call to example() came under a check that says stop, that load would be
    // interrupted instead of the search under test.
    const auto expected = example().route("UT_Wellington", "GW_Madrid");
    ASSERT_TRUE(std::holds_alternative<Route>(expected));
    // A new check is asked at the first chance; later ones 50 ms apart.
    const auto stopped = [](auto&& call) {
        // The check is in force from here until it is destroyed on return, after call() has made
        // its result. The result is therefore examined with no check active.
        const satroute::InterruptCheck check([] { return true; });
        return call();
    };
    {
        const auto loaded = stopped([] {
            return satroute::load_network(kExamples + "gateways.csv", kExamples + "satellites.csv",
                                          kExamples + "users.csv");
        });
        ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded));
        // An interrupted load has no kind of its own: it appears as a Read failure with EINTR,
        // where a search has the kind Interrupted. The role is Gateway because the load is stopped
        // at the first question, while it is at the first file.
        EXPECT_EQ(std::get<LoadFailure>(loaded).kind, LoadFailure::Kind::Read);
        EXPECT_EQ(std::get<LoadFailure>(loaded).os_error, EINTR);
        EXPECT_EQ(std::get<LoadFailure>(loaded).role, FileRole::Gateway);

        const auto found = stopped([] { return example().route("UT_Wellington", "GW_Madrid"); });
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(found));
        EXPECT_EQ(std::get<RouteFailure>(found).kind, RouteFailure::Kind::Interrupted);
        EXPECT_EQ(std::get<RouteFailure>(found).describe(),
                  "interrupted while searching the route from \"UT_Wellington\" to "
                  "\"GW_Madrid\"");
        for (const auto& tree :
             {stopped([] { return example().routes_from("UT_Wellington"); }),
              stopped([&] { return example().routes_from("UT_Wellington", gateways); })}) {
            ASSERT_TRUE(std::holds_alternative<RouteFailure>(tree));
            EXPECT_EQ(std::get<RouteFailure>(tree).kind, RouteFailure::Kind::Interrupted);
            EXPECT_EQ(std::get<RouteFailure>(tree).describe(),
                      "interrupted while searching routes from \"UT_Wellington\"");
        }
        // A check is its thread's alone.
        const satroute::InterruptCheck check([] { return true; });
        // While a check that says stop is active on this thread, the same search on another thread
        // must still find its route. The join comes before the block ends, so the check is active
        // for the whole of that search.
        std::thread other([] {
            EXPECT_TRUE(
                std::holds_alternative<Route>(example().route("UT_Wellington", "GW_Madrid")));
        });
        other.join();
    }
    int polls = 0;
    {
        const satroute::InterruptCheck check([&] {
            ++polls;
            return false;
        });
        // Both a load and a search run under a check that lets them go on. The count of polls
        // afterwards shows that the check was really asked, so the results were not equal simply
        // because it was ignored.
        EXPECT_TRUE(std::holds_alternative<Network>(satroute::load_network(
            kExamples + "gateways.csv", kExamples + "satellites.csv", kExamples + "users.csv")));
        const auto found = example().route("UT_Wellington", "GW_Madrid");
        ASSERT_TRUE(std::holds_alternative<Route>(found));
        EXPECT_EQ(std::get<Route>(found).nodes, std::get<Route>(expected).nodes);
    }
    EXPECT_GT(polls, 0);
    EXPECT_TRUE(std::holds_alternative<RouteTree>(example().routes_from("UT_Wellington")));
}

// The process's address space, in KiB.
long address_space_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    long kib = -1;
    char line[256];
    while (status != nullptr && std::fgets(line, sizeof line, status) != nullptr) {
        if (std::sscanf(line, "VmSize: %ld kB", &kib) == 1) break;
    }
    if (status != nullptr) std::fclose(status);
    return kib;
}

// Atomic because the threads of a burst store into it at the same time. Each pointer stored is
// freed soon after, so the value must not be dereferenced.
std::atomic<void*> allocation_sink{nullptr};

// Each of a burst of concurrent searches needs a work space of its own, which maps room for every
// node; once they end, only a few are kept for later searches.
TEST(Library, WorkSpacesOfABurstOfSearchesAreReleased) {
    if (SATROUTE_SANITIZED) GTEST_SKIP() << "the sanitizers keep memory of their own";
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char dir[] = "/tmp/satroute-library-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string users = std::string(dir) + "/users.csv";
    constexpr int kNodes = 1'000'000;  // 16 MB of search state a work space
    {
        std::FILE* out = std::fopen(users.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("Source,Dest,Range\n", out);
        for (int i = 0; i < 100; ++i)  // a chain: a search along it settles more than 64 nodes
            std::fprintf(out, "A%d,A%d,1\n", i, i + 1);
        for (int i = 0; i < kNodes; ++i)
            std::fprintf(out, "U%d,S1,1\n", i);
        std::fclose(out);
    }
    // The temporary file and its directory are removed right after the load and before the result
    // is checked, so a failed assertion below leaves nothing behind. The network has to work
    // without the file from then on.
    auto loaded =
        satroute::load_network(kFixtures + "header_only.csv", kFixtures + "header_only.csv", users);
    ::unlink(users.c_str());
    ::rmdir(dir);
    ASSERT_TRUE(std::holds_alternative<Network>(loaded));
    const Network& network = std::get<Network>(loaded);

    constexpr int kThreads = 16;
    // Runs kThreads threads at once and returns when they have ended. With search false they go
    // through the same motions without a search, so that what threads cost by themselves can be
    // paid for before measuring.
    const auto burst = [&](bool search) {
        // A latch cannot be reset, so each burst makes its own. It must be declared before the
        // threads that use it and outlive them, which the joins at the end ensure.
        std::latch inside(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                // Every search waits inside, holding its work space, until all are inside.
                bool arrived = false;
                // The check may be asked many times during one search, but the latch takes exactly
                // kThreads arrivals. The exchange lets a thread arrive the first time and go
                // straight on after that; counting down further would be undefined behaviour.
                const satroute::InterruptCheck together([&] {
                    if (!std::exchange(arrived, true)) inside.arrive_and_wait();
                    return false;
                });
                if (!search) {
                    // Takes a malloc arena, as a search does (the pointer escapes, so that the
                    // compiler keeps the allocation).
                    void* const memory = std::malloc(4096);
                    allocation_sink.store(memory);
                    inside.arrive_and_wait();
                    std::free(memory);
                    return;
                }
                // A search that ended without asking its check would not arrive at the latch, and
                // the threads already waiting there would wait for good. The route therefore runs
                // along the whole chain, from A0 to A100.
                EXPECT_TRUE(std::holds_alternative<Route>(network.route("A0", "A100")));
                EXPECT_TRUE(arrived);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
    };
    burst(false);  // the threads' stacks and malloc arenas, kept after them, come before
    // One search before the measurement puts a first work space, and whatever else a first search
    // sets up, into the starting figure.
    EXPECT_TRUE(std::holds_alternative<Route>(network.route("A0", "A100")));
    const long before = address_space_kib();
    burst(true);
    const long grown = address_space_kib() - before;
    // 1000000 * 16 / 1024 gives 15625 KiB for one work space, so the bound of six is 93750 KiB.
    // Keeping the spaces of all 16 threads would take about 250000 KiB and exceed it clearly,
    // while a few kept for later searches fit.
    constexpr long kWorkSpaceKib = kNodes * 16 / 1024;
    EXPECT_LT(grown, 6 * kWorkSpaceKib) << "the burst's work spaces are kept";
}

// One query that must fail. The description is compared with the whole text of describe(), so a
// change of wording in the library has to be made here as well; from is also expected back as the
// failure's start.
struct RouteFailureCase {
    const char* name;
    std::string from;
    std::string to;
    RouteFailure::Kind kind;
    std::string description;
};

TEST(Library, RouteFailuresAreValues) {
    auto loaded =
        satroute::load_network(kFixtures + "header_only.csv", kFixtures + "negative_link.csv",
                               kFixtures + "header_only.csv");
    ASSERT_TRUE(std::holds_alternative<Network>(loaded));
    const Network& network = std::get<Network>(loaded);
    // "S4" is one changed letter away from both "S1" and "S3", so both are suggested. The control
    // byte in "Z\x1b" must come out as a written escape and not raw, since descriptions may end up
    // on a terminal.
    const RouteFailureCase cases[] = {
        {"unknown_start", "Nobody", "G", RouteFailure::Kind::UnknownStart,
         "start node \"Nobody\" is not in the network"},
        {"no_route", "G", "U", RouteFailure::Kind::NoRoute, "no route from \"G\" to \"U\""},
        {"unknown_goal", "S3", "Z\x1b", RouteFailure::Kind::UnknownGoal,
         "goal node \"Z\\u{1b}\" is not in the network"},
        // A name near those of the network: the closest are named (letter case counts for
        // nothing, so S3, one edit further, is left out), in node order.
        {"unknown_start_near", "s1", "G", RouteFailure::Kind::UnknownStart,
         "start node \"s1\" is not in the network; the closest name in the network: \"S1\""},
        {"unknown_goal_near", "S3", "S4", RouteFailure::Kind::UnknownGoal,
         "goal node \"S4\" is not in the network; the closest names in the network: \"S1\", "
         "\"S3\""},
        {"negative_link", "U", "G", RouteFailure::Kind::NegativeLink,
         "the link from \"S1\" to \"S3\" has a negative cost (-5.436); routes are searched only "
         "over links that cost zero or more"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = network.route(c.from, c.to);
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(found));
        const RouteFailure& failure = std::get<RouteFailure>(found);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.start, c.from);
        EXPECT_EQ(failure.describe(), c.description);
    }
    const auto found = network.route("U", "G");
    const RouteFailure& negative = std::get<RouteFailure>(found);
    EXPECT_EQ(negative.source, "S1");
    EXPECT_EQ(negative.target, "S3");
    // Doubling is exact in binary floating point, so the cost can be compared for equality; the
    // description shows the same value as -5.436.
    EXPECT_EQ(negative.cost, -2 * 2.718);
    // The process goes on, and a route that avoids the link is still given.
    EXPECT_EQ(std::get<Route>(network.route("S3", "G")).nodes,
              (std::vector<std::string>{"S3", "G"}));
    // routes_from reports what route reports for the same start, whether or not its goals name
    // nodes.
    const std::vector<std::string> no_goals;
    const std::vector<std::string> unknown = {"nowhere"};
    for (const auto& tree : {network.routes_from("U"), network.routes_from("U", no_goals),
                             network.routes_from("U", unknown)}) {
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(tree));
        EXPECT_EQ(std::get<RouteFailure>(tree).kind, RouteFailure::Kind::NegativeLink);
        EXPECT_EQ(std::get<RouteFailure>(tree).source, "S1");
    }
    // From "U" the search meets the negative link, and that is reported although the goal is no
    // node. From "S3" the cases above get UnknownGoal for unknown goals, so the negative link
    // takes precedence only where the search comes upon it.
    EXPECT_EQ(std::get<RouteFailure>(network.route("U", "nowhere")).kind,
              RouteFailure::Kind::NegativeLink);
}

struct LoadFailureCase {
    const char* name;
    std::vector<std::string> files;  // gateway, satellite, user, in the fixture directory
    LoadFailure::Kind kind;
    FileRole role;
    std::size_t faulty_file;  // which of `files` the failure names
    int os_error;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> byte;
    std::optional<std::uint64_t> record;
    std::optional<std::size_t> field;
    std::string detail;
};

TEST(Library, LoadFailuresAreValues) {
    // Some cases settle which of several faults is reported. With the gateway and user files both
    // absent, the gateway file is named. An absent user file comes before the short row in the
    // gateway file, because all files are opened before any is read. A directory can be opened but
    // not read, hence Read with EISDIR and not Open.
    const LoadFailureCase cases[] = {
        {"missing_gateway_file_first",
         {"missing.csv", "satellites.csv", "missing.csv"},
         LoadFailure::Kind::Open,
         FileRole::Gateway,
         0,
         ENOENT,
         {},
         {},
         {},
         {},
         "No such file or directory (os error 2)"},
        {"missing_user_file_before_any_is_read",
         {"gateways_short_row.csv", "satellites.csv", "missing.csv"},
         LoadFailure::Kind::Open,
         FileRole::User,
         2,
         ENOENT,
         {},
         {},
         {},
         {},
         "No such file or directory (os error 2)"},
        {"directory",
         {"gateways.csv", ".", "users.csv"},
         LoadFailure::Kind::Read,
         FileRole::Satellite,
         1,
         EISDIR,
         {},
         {},
         {},
         {},
         "read error: Is a directory (os error 21)"},
        {"short_row",
         {"gateways_short_row.csv", "satellites.csv", "users.csv"},
         LoadFailure::Kind::FieldCount,
         FileRole::Gateway,
         0,
         0,
         6,
         38,
         3,
         {},
         "field count error at line 6 (byte 38, record 3): expected 3 fields, found 2"},
        {"range_text",
         {"gateways.csv", "satellites_range_text.csv", "users_range_empty.csv"},
         LoadFailure::Kind::Decode,
         FileRole::Satellite,
         1,
         0,
         3,
         26,
         2,
         1,
         "invalid \"Range\" at line 3 (byte 26, record 2), field 1: \"12km\" is not a number"},
        {"bad_utf8",
         {"gateways.csv", "satellites.csv", "users_bad_utf8.csv"},
         LoadFailure::Kind::InvalidUtf8,
         FileRole::User,
         2,
         0,
         2,
         18,
         1,
         1,
         "invalid UTF-8 at line 2 (byte 18, record 1), field 1: only the first 3 bytes of the "
         "field are valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The failure must name the file at fault by the path exactly as it was passed in,
        // whichever of the three it is.
        const std::string path = kFixtures + c.files[c.faulty_file];
        const auto loaded = satroute::load_network(kFixtures + c.files[0], kFixtures + c.files[1],
                                                   kFixtures + c.files[2]);
        ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded));
        const LoadFailure& failure = std::get<LoadFailure>(loaded);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.role, c.role);
        EXPECT_EQ(failure.path, path);
        EXPECT_EQ(failure.os_error, c.os_error);
        EXPECT_EQ(failure.line, c.line);
        EXPECT_EQ(failure.byte, c.byte);
        EXPECT_EQ(failure.record, c.record);
        EXPECT_EQ(failure.field, c.field);
        EXPECT_EQ(failure.detail, c.detail);
        EXPECT_EQ(failure.describe(),
                  std::string(satroute::role_name(c.role)) + " file \"" + path + "\": " + c.detail);
    }
}

// Long texts in descriptions are cut as in the command line's messages: a path like a name (at
// 256 bytes, where a name is cut at 64), and a search that ran out of memory names both ends, as
// the command line does.
TEST(Library, DescriptionsCutLongTextsAndNameBothEnds) {
    // The path is 5 + 1048576 = 1048581 bytes long, far beyond what the system accepts, so opening
    // it fails. The description keeps its first 256 bytes, "/tmp/" and 251 times 'p', and then
    // gives the full length.
    const std::string long_path = "/tmp/" + std::string(1 << 20, 'p');
    const auto loaded =
        satroute::load_network(long_path, kFixtures + "satellites.csv", kFixtures + "users.csv");
    ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded));
    EXPECT_EQ(std::get<LoadFailure>(loaded).describe(),
              "gateway file \"/tmp/" + std::string(251, 'p') + "\"... (" +
                  std::to_string(long_path.size()) + " bytes): File name too long (os error 36)");

    // describe() works from the fields alone, so a failure filled in by hand is enough and no
    // memory has to run out. Whether goal is empty picks between the wording for one route and
    // that for routes from a start.
    RouteFailure failure;
    failure.kind = RouteFailure::Kind::OutOfMemory;
    failure.start = "U";
    failure.goal = "GW";
    EXPECT_EQ(failure.describe(), "out of memory while searching the route from \"U\" to \"GW\"");
    failure.goal.clear();  // routes_from
    EXPECT_EQ(failure.describe(), "out of memory while searching routes from \"U\"");
}

// Running out of memory while loading is a failure value: the process goes on.
// Searches that run out of memory are failure values naming what was searched, and the network
// goes on answering once memory is back.
TEST(Library, OutOfMemoryWhileSearchingIsAFailureValue) {
    if (SATROUTE_SANITIZED) GTEST_SKIP() << "the sanitizers need an unlimited address space";
    char dir[] = "/tmp/satroute-library-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string users = std::string(dir) + "/users.csv";
    {
        std::FILE* out = std::fopen(users.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("Source,Dest,Range\n", out);
        // Two rows in a row share a user, since row / 2 runs from 0 to 499999. That makes 500,000
        // user nodes with two links each, and "UT_0499999", used below, is the last of them.
        for (int row = 0; row < 1'000'000; ++row)
            std::fprintf(out, "UT_%07d,SAT1-%02d-%02d,%d\n", row / 2, row % 18, row % 16, row);
        std::fclose(out);
    }
    // The limit is set in a child so that this process keeps its own. Only the forking thread
    // exists in the child, so no other thread may be running here that could hold a lock the child
    // needs, such as the allocator's.
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto loaded =
            satroute::load_network(kExamples + "gateways.csv", kExamples + "satellites.csv", users);
        // The child reports through its exit code: 0 for the expected result, 1 for another
        // result, 2 when the setup did not work. It leaves with _exit, which skips exit handlers
        // and does not write out the buffers inherited from the parent a second time.
        if (!std::holds_alternative<Network>(loaded)) ::_exit(2);
        const Network& network = std::get<Network>(loaded);
        // A soft limit a little above what the process holds: no room for a search's work
        // space over 500,000 nodes, nor for the links turned around.
        long pages = 0;
        // The first number in statm is the size of the process's address space in pages, the
        // quantity that RLIMIT_AS limits. It is read after the load, so the network itself is
        // included.
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        rlimit old{};
        if (pages == 0 || ::getrlimit(RLIMIT_AS, &old) != 0) ::_exit(2);
        // Pages are taken as 4096 bytes. The limit leaves 1 MiB above the present size, enough for
        // small allocations such as the goals vector below.
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (rlim_t{1} << 20);
        // Only the soft limit is lowered. The hard limit stays as it was, because a process
        // without privileges could not raise it again, and the old soft limit is needed back
        // further down.
        const rlimit tight{limit, old.rlim_max};
        if (::setrlimit(RLIMIT_AS, &tight) != 0) ::_exit(2);
        const auto route = network.route("UT_0499999", "GW_Madrid");
        const auto tree = network.routes_from("UT_0499999");
        const std::vector<std::string> goals = {"GW_Madrid"};
        const auto table = network.routes_to(goals);
        // The results are examined only after the limit is lifted, because describe() and the
        // comparisons build strings and need memory themselves.
        if (::setrlimit(RLIMIT_AS, &old) != 0) ::_exit(2);
        const auto oom = [](const auto& result) {
            const auto* failure = std::get_if<RouteFailure>(&result);
            return failure != nullptr && failure->kind == RouteFailure::Kind::OutOfMemory;
        };
        // The order matters: oom(route) has to hold before std::get reads the failure out of
        // route. The last two terms repeat queries that had just failed, to show that the network
        // still answers once there is memory.
        const bool as_expected =
            oom(route) && oom(tree) && oom(table) &&
            std::get<RouteFailure>(route).describe() ==
                "out of memory while searching the route from \"UT_0499999\" to \"GW_Madrid\"" &&
            std::holds_alternative<Route>(network.route("UT_0499999", "GW_Madrid")) &&
            std::holds_alternative<satroute::GoalTree>(network.routes_to(goals));
        ::_exit(as_expected ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    // waitpid may return early when a signal arrives, so it is called again for as long as the
    // reason is EINTR.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::unlink(users.c_str());
    ::rmdir(dir);
    // The exit code has a meaning only if the child exited by itself. An exception that escaped in
    // the child would abort it and show up here as a signal.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "a search out of memory was not an OutOfMemory failure";
}

TEST(Library, OutOfMemoryWhileLoadingIsAFailureValue) {
    if (SATROUTE_SANITIZED) GTEST_SKIP() << "the sanitizers need an unlimited address space";
    char dir[] = "/tmp/satroute-library-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string users = std::string(dir) + "/users.csv";
    {
        std::FILE* out = std::fopen(users.c_str(), "w");
        ASSERT_NE(out, nullptr);
        std::fputs("Source,Dest,Range\n", out);
        // Ten rows in a row share a user, which gives 200,000 users from two million rows.
        for (int row = 0; row < 2'000'000; ++row)
            std::fprintf(out, "UT_%07d,SAT1-%02d-%02d,%d\n", row / 10, row % 18, row % 16, row);
        std::fclose(out);
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // In a child, so that the limit stays there: room for the start of a load (each large
        // array of a load is its own mapping of 2 MiB or more), not for all its rows.
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        // Read before the load, so the 32 MiB on top are what the whole load may use. The
        // example's gateway and satellite files fit into that; the rows of the user file do not.
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + (rlim_t{32} << 20);
        // Both limits are lowered, as this child does nothing after the load but judge the result
        // and exit, so the old limit is not needed again.
        const rlimit as{limit, limit};
        if (pages == 0 || ::setrlimit(RLIMIT_AS, &as) != 0) ::_exit(2);
        const auto loaded =
            satroute::load_network(kExamples + "gateways.csv", kExamples + "satellites.csv", users);
        const auto* failure = std::get_if<LoadFailure>(&loaded);
        const bool as_expected = failure != nullptr &&
                                 failure->kind == LoadFailure::Kind::OutOfMemory &&
                                 failure->role == FileRole::User && failure->line > 1u &&
                                 failure->detail.starts_with("out of memory while loading the row");
        ::_exit(as_expected ? 0 : 1);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::unlink(users.c_str());
    ::rmdir(dir);
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no OutOfMemory failure of the user file at a row";
}

}  // namespace
