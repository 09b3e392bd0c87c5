// Several routes for one pair through the public header: what the Python tests cannot reach
// (an InterruptCheck inside the later searches, a moved-from network, the C++ failure values).
#include <gtest/gtest.h>
#include <satroute/satroute.h>

#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

namespace {

using satroute::Disjoint;
using satroute::FileRole;
using satroute::Network;
using satroute::Route;
using satroute::RouteFailure;

// S reaches T over each of `count` nodes A0x, A1x, ... (the first the cheapest).
Network fan(int count) {
    satroute::NetworkBuilder builder;
    for (int i = 0; i < count; ++i) {
        const std::string middle = "A" + std::to_string(i) + "x";  // all of one class
        EXPECT_FALSE(builder.add(FileRole::Satellite, "S", middle, 1.0 + i));
        EXPECT_FALSE(builder.add(FileRole::Satellite, middle, "T", 1.0));
    }
    return std::get<Network>(std::move(builder).build());
}

using Call = std::variant<std::vector<Route>, RouteFailure> (*)(const Network&, std::size_t);

const std::pair<const char*, Call> kCalls[] = {
    {"routes", [](const Network& net, std::size_t k) { return net.routes("S", "T", k); }},
    {"disjoint links",
     [](const Network& net, std::size_t k) {
         return net.disjoint_routes("S", "T", k, Disjoint::Links);
     }},
    {"disjoint nodes",
     [](const Network& net, std::size_t k) {
         return net.disjoint_routes("S", "T", k, Disjoint::Nodes);
     }},
};

TEST(AlternativeRoutes, FindEveryRouteOfAFan) {
    const Network net = fan(40);
    for (const auto& [name, call] : kCalls) {
        SCOPED_TRACE(name);
        const auto found = call(net, 100);
        ASSERT_TRUE(std::holds_alternative<std::vector<Route>>(found));
        const auto& routes = std::get<std::vector<Route>>(found);
        ASSERT_EQ(routes.size(), 40u);
        for (std::size_t i = 0; i < routes.size(); ++i) {
            EXPECT_EQ(routes[i].nodes,
                      (std::vector<std::string>{"S", "A" + std::to_string(i) + "x", "T"}));
        }
    }
}

// The first search (route()'s) takes few nodes; the later ones are the ones a check must end.
TEST(AlternativeRoutes, AnInterruptCheckEndsTheLaterSearches) {
    const Network net = fan(40);
    for (const auto& [name, call] : kCalls) {
        SCOPED_TRACE(name);
        const satroute::InterruptCheck check([] { return true; });
        const auto found = call(net, 40);
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(found));
        const auto& failure = std::get<RouteFailure>(found);
        EXPECT_EQ(failure.kind, RouteFailure::Kind::Interrupted);
        EXPECT_EQ(failure.describe(), "interrupted while searching the route from \"S\" to \"T\"");
    }
    // Once the check ends, the network answers again.
    EXPECT_TRUE(std::holds_alternative<std::vector<Route>>(net.routes("S", "T", 40)));
}

TEST(AlternativeRoutes, RefuseZeroRoutesAndAnswerFromAMovedFromNetwork) {
    Network net = fan(2);
    for (const auto& [name, call] : kCalls) {
        SCOPED_TRACE(name);
        const auto none = call(net, 0);
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(none));
        EXPECT_EQ(std::get<RouteFailure>(none).kind, RouteFailure::Kind::InvalidCount);
        EXPECT_EQ(std::get<RouteFailure>(none).describe(),
                  "asked for no routes from \"S\" to \"T\": ask for 1 or more");
    }
    const Network taken = std::move(net);
    for (const auto& [name, call] : kCalls) {
        SCOPED_TRACE(name);
        const auto found = call(net, 2);  // NOLINT(bugprone-use-after-move): what is tested
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(found));
        EXPECT_EQ(std::get<RouteFailure>(found).kind, RouteFailure::Kind::UnknownStart);
        EXPECT_TRUE(std::holds_alternative<std::vector<Route>>(call(taken, 2)));
    }
}

}  // namespace

// Each route carries the length of the links it takes. Under hops the two links from S to A
// (and from A to T) cost the same, so the costs cannot tell which one a route took: route() and
// routes() take the first of the cheapest, the disjoint routes one each.
TEST(AlternativeRoutes, RoutesCarryTheLengthsOfTheirLinks) {
    const auto build = [](bool lengths) {
        satroute::NetworkBuilder builder(
            satroute::BuildOptions{.cost = satroute::CostRule::hops(), .lengths = lengths});
        for (const auto& [from, to, range] : {std::tuple{"S", "A", 5.0}, std::tuple{"S", "A", 7.0},
                                              std::tuple{"A", "T", 1.0}, std::tuple{"A", "T", 2.0}})
            EXPECT_FALSE(builder.add(FileRole::Satellite, from, to, range));
        return std::get<Network>(std::move(builder).build());
    };
    const Network net = build(true);
    const auto single = net.route("S", "T");
    ASSERT_TRUE(std::holds_alternative<Route>(single));
    EXPECT_EQ(std::get<Route>(single).length_km, 6.0);

    struct Case {
        const char* name;
        std::variant<std::vector<Route>, RouteFailure> found;
        std::multiset<double> lengths;
    };
    const Case cases[] = {
        {"routes", net.routes("S", "T", 3), {6.0}},
        {"disjoint links", net.disjoint_routes("S", "T", 2, Disjoint::Links), {6.0, 9.0}},
        {"disjoint nodes", net.disjoint_routes("S", "T", 2, Disjoint::Nodes), {6.0}},
        {"one node", net.routes("S", "S", 1), {0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(std::holds_alternative<std::vector<Route>>(c.found));
        std::multiset<double> lengths;
        for (const Route& route : std::get<std::vector<Route>>(c.found)) {
            lengths.insert(route.length_km);
            EXPECT_EQ(route.delay_ms, satroute::propagation_delay_ms(route.length_km));
        }
        EXPECT_EQ(lengths, c.lengths);
    }

    // A network that keeps no Ranges has no lengths, as route() has none.
    const Network bare = build(false);
    for (const auto& [name, call] : kCalls) {
        SCOPED_TRACE(name);
        const auto found = call(bare, 2);
        ASSERT_TRUE(std::holds_alternative<std::vector<Route>>(found));
        for (const Route& route : std::get<std::vector<Route>>(found))
            EXPECT_TRUE(std::isnan(route.length_km) && std::isnan(route.delay_ms));
    }
}
