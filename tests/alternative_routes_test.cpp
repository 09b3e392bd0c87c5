// Several routes for one pair through the public header: what the Python tests cannot reach
// (an InterruptCheck inside the later searches, a moved-from network, the C++ failure values).
#include <gtest/gtest.h>
#include <satroute/satroute.h>

#include <set>
#include <string>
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
