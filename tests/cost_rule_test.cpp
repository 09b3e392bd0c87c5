// The cost rules of a network (satroute/cost_rule.h) and the lengths and delays of its routes,
// through the public header: each rule's costs on a network where every rule picks its own
// route, from rows and from files, in every kind of answer; the text forms and their errors; the
// cost column's errors.
#include <gtest/gtest.h>
#include <satroute/satroute.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <variant>
#include <vector>

namespace {

using satroute::BuildOptions;
using satroute::CostRule;
using satroute::LinkRow;
using satroute::LoadFailure;
using satroute::LoadOptions;
using satroute::Network;
using satroute::Route;
using satroute::RouteFailure;

const std::string kFixtures = SATROUTE_FIXTURES "cost/";
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(CostRules, TextFormsReadBack) {
    struct Case {
        const char* text;
        CostRule rule;
    };
    const Case cases[] = {
        {"weighted", CostRule::weighted()},
        {"range", CostRule::range()},
        {"hops", CostRule::hops()},
        {"column:Latency", CostRule::cost_column("Latency")},
        {"column:a:b ", CostRule::cost_column("a:b ")},  // the rest as it stands
    };
    for (const Case& c : cases) {
        const auto parsed = satroute::parse_cost_rule(c.text);
        ASSERT_TRUE(std::holds_alternative<CostRule>(parsed)) << c.text;
        EXPECT_EQ(std::get<CostRule>(parsed), c.rule) << c.text;
        EXPECT_EQ(c.rule.name(), c.text);
    }
    const std::string rules = "the rules are weighted, range, hops and column:NAME";
    struct Bad {
        const char* text;
        std::string message;
    };
    const Bad bad[] = {
        {"", "unknown cost rule \"\": " + rules},
        {"Weighted", "unknown cost rule \"Weighted\": " + rules},
        {"hops ", "unknown cost rule \"hops \": " + rules},
        {"column", "unknown cost rule \"column\": " + rules},
        {"column:",
         "cost rule \"column:\" names no column: write column:NAME, NAME a column of the link "
         "files"},
    };
    for (const Bad& b : bad) {
        const auto parsed = satroute::parse_cost_rule(b.text);
        ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << b.text;
        EXPECT_EQ(std::get<std::string>(parsed), b.message);
    }
}

// The network of tests/fixtures/cost/ as rows. Two ways from U to GW:
//   U -> S1 (Range 100, then a parallel link of 50; Latency 10) -> GW (1; 10)
//   U -> S2 (5; 1) -> S3 (5; 1) -> GW (5; 1)
// weighted takes the first (S1 weighs 3.141, S2 4.04, S3 2.718, GW 1999.9) over the cheaper
// parallel link, range and column:Latency the second, hops the first over the first of its
// parallel links (both cost 1).
const std::vector<LinkRow> kGateways = {{"GW", "S1", 1, 10}, {"GW", "S3", 5, 1}};
const std::vector<LinkRow> kSatellites = {{"S2", "S3", 5, 1}};
const std::vector<LinkRow> kUsers = {{"U", "S1", 100, 10}, {"U", "S1", 50, 10}, {"U", "S2", 5, 1}};

struct Expected {
    CostRule rule;
    std::vector<std::string> nodes;
    double cost;
    double length_km;
};

const std::vector<Expected>& expected_routes() {
    static const std::vector<Expected> expected = {
        {CostRule::weighted(), {"U", "S1", "GW"}, 50 * 3.141 + 1 * 1999.9, 51},
        {CostRule::range(), {"U", "S2", "S3", "GW"}, 15, 15},
        {CostRule::hops(), {"U", "S1", "GW"}, 2, 101},
        {CostRule::cost_column("Latency"), {"U", "S2", "S3", "GW"}, 3, 15},
    };
    return expected;
}

// Every answer the network gives for U to GW: the route, its cost alone, the tree from U, the
// tree toward GW.
void expect_answers(const Network& network, const Expected& e) {
    const double delay = e.length_km / 299.792458;
    const auto found = network.route("U", "GW");
    ASSERT_TRUE(std::holds_alternative<Route>(found)) << std::get<RouteFailure>(found).describe();
    const Route& route = std::get<Route>(found);
    EXPECT_EQ(route.nodes, e.nodes);
    EXPECT_EQ(route.cost, e.cost);
    EXPECT_EQ(route.length_km, e.length_km);
    EXPECT_EQ(route.delay_ms, delay);

    const auto cost = std::get<satroute::RouteCost>(network.route_cost("U", "GW"));
    EXPECT_EQ(cost.cost, e.cost);
    EXPECT_EQ(cost.hops, e.nodes.size() - 1);
    EXPECT_EQ(cost.length_km, e.length_km);
    EXPECT_EQ(cost.delay_ms, delay);

    for (const bool with_goals : {false, true}) {
        const auto from = with_goals ? network.routes_from("U", {"GW"}) : network.routes_from("U");
        const auto& tree = std::get<satroute::RouteTree>(from);
        const auto row = tree.find("GW");
        ASSERT_TRUE(row);
        EXPECT_EQ(row->cost, e.cost);
        EXPECT_EQ(row->length_km, e.length_km);
        EXPECT_EQ(row->delay_ms, delay);
        EXPECT_EQ(tree.route("GW")->length_km, e.length_km);
        if (!with_goals) {
            EXPECT_EQ(tree.find("U")->length_km, 0.0);
        }
    }

    const std::vector<std::string> goals = {"GW"};
    const auto toward = network.routes_to(goals);
    const auto& to = std::get<satroute::GoalTree>(toward);
    const auto row = to.find("U");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->cost, e.cost);
    EXPECT_EQ(row->hops, e.nodes.size() - 1);
    EXPECT_EQ(row->length_km, e.length_km);
    EXPECT_EQ(row->delay_ms, delay);
    EXPECT_EQ(to.route("U")->nodes, e.nodes);
    EXPECT_EQ(to.route("U")->length_km, e.length_km);
    EXPECT_EQ(to.find("GW")->length_km, 0.0);
}

TEST(CostRules, EachRuleGivesItsCostsInEveryAnswer) {
    for (const Expected& e : expected_routes()) {
        SCOPED_TRACE(e.rule.name());
        auto built = satroute::build_network(kGateways, kSatellites, kUsers,
                                             BuildOptions{.cost = e.rule, .lengths = true});
        ASSERT_TRUE(std::holds_alternative<Network>(built));
        EXPECT_EQ(std::get<Network>(built).cost_rule(), e.rule);
        expect_answers(std::get<Network>(built), e);

        // The same rows in files (the users' columns in another order), on one thread or more.
        for (const unsigned threads : {1u, 4u}) {
            auto loaded = satroute::load_network(
                kFixtures + "gateways.csv", kFixtures + "satellites.csv", kFixtures + "users.csv",
                LoadOptions{.threads = threads, .cost = e.rule, .lengths = true});
            ASSERT_TRUE(std::holds_alternative<Network>(loaded))
                << std::get<LoadFailure>(loaded).describe();
            expect_answers(std::get<Network>(loaded), e);
        }
    }
}

// The link costs each rule gives, link by link.
TEST(CostRules, LinkCostsByRule) {
    struct Case {
        CostRule rule;
        std::vector<double> user_costs;  // U's three links in load order
    };
    const Case cases[] = {
        {CostRule::weighted(), {100 * 3.141, 50 * 3.141, 5 * 4.04}},
        {CostRule::range(), {100, 50, 5}},
        {CostRule::hops(), {1, 1, 1}},
        {CostRule::cost_column("Latency"), {10, 10, 1}},
    };
    for (const Case& c : cases) {
        const auto built = satroute::build_network(kGateways, kSatellites, kUsers,
                                                   BuildOptions{.cost = c.rule, .lengths = true});
        const auto node = std::get<Network>(built).node("U");
        ASSERT_TRUE(node);
        std::vector<double> costs;
        for (const auto& [target, cost] : node->node_neighbours)
            costs.push_back(cost);
        EXPECT_EQ(costs, c.user_costs) << c.rule.name();
    }
}

// Without its Ranges a network's lengths and delays are NaN, under every rule; under range the
// Ranges are the costs, kept or not.
TEST(CostRules, WithoutRangesLengthsAreNaN) {
    for (const Expected& e : expected_routes()) {
        SCOPED_TRACE(e.rule.name());
        const auto built = satroute::build_network(kGateways, kSatellites, kUsers,
                                                   BuildOptions{.cost = e.rule, .lengths = false});
        const Network& network = std::get<Network>(built);
        EXPECT_FALSE(network.has_lengths());
        const Route route = std::get<Route>(network.route("U", "GW"));
        EXPECT_EQ(route.cost, e.cost);
        EXPECT_TRUE(std::isnan(route.length_km));
        EXPECT_TRUE(std::isnan(route.delay_ms));
        const std::vector<std::string> goals = {"GW"};
        EXPECT_TRUE(std::isnan(
            std::get<satroute::GoalTree>(network.routes_to(goals)).find("U")->length_km));
        EXPECT_TRUE(std::isnan(
            std::get<satroute::RouteTree>(network.routes_from("U")).find("GW")->length_km));
    }
}

class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/satroute_cost_XXXXXX";
        path_ = ::mkdtemp(name);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { std::filesystem::remove_all(path_); }
    [[nodiscard]] std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

  private:
    std::string path_;
};

// A cost column that a file lacks, or a value in it that is no number: the file, the row and
// the column named, as a Range's errors are.
TEST(CostRules, CostColumnErrorsNameTheFileAndColumn) {
    const TempDir dir;
    const std::string gateways = dir.file("gateways.csv", "Source,Dest,Range,Latency\nGW,S1,1,2\n");
    const std::string satellites = dir.file("satellites.csv", "Source,Dest,Range\nS1,S2,1\n");
    const std::string users_path = dir.file("users.csv", "");
    struct Case {
        const char* what;
        std::string users;
        std::string detail;
    };
    const Case cases[] = {
        {"a value that is no number", "Source,Dest,Range,Latency\nU,S1,1,3\nU,S2,1,fast\n",
         "user file \"" + users_path +
             "\": invalid \"Latency\" at line 3 (byte 35, record 2), field 3: \"fast\" is not a "
             "number"},
        {"an empty value", "Source,Dest,Range,Latency\nU,S1,1,\n",
         "user file \"" + users_path +
             "\": invalid \"Latency\" at line 2 (byte 26, record 1), field 3: the field is empty"},
    };
    for (const Case& c : cases) {
        const std::string users = dir.file("users.csv", c.users);
        // The satellite file lacks the column: its first row fails, naming the header found.
        auto loaded = satroute::load_network(gateways, satellites, users,
                                             LoadOptions{.cost = CostRule::cost_column("Latency")});
        ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded)) << c.what;
        EXPECT_EQ(std::get<LoadFailure>(loaded).describe(),
                  "satellite file \"" + satellites +
                      "\": decode error at line 2 (byte 18, record 1): missing field `Latency`, "
                      "the cost column; the header row is \"Source,Dest,Range\"");
        const std::string good_satellites =
            dir.file("satellites2.csv", "Source,Dest,Range,Latency\nS1,S2,1,1\n");
        loaded = satroute::load_network(gateways, good_satellites, users,
                                        LoadOptions{.cost = CostRule::cost_column("Latency")});
        ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded)) << c.what;
        const LoadFailure& failure = std::get<LoadFailure>(loaded);
        EXPECT_EQ(failure.kind, LoadFailure::Kind::Decode) << c.what;
        EXPECT_EQ(failure.describe(), c.detail) << c.what;
        // The Range's own rules still hold for the Range under a cost column.
        EXPECT_FALSE(std::holds_alternative<LoadFailure>(
            satroute::load_network(gateways, good_satellites, users)))
            << "weighted ignores the column: " << c.what;
    }
}

// Under a cost column a negative value is a negative link (met by the search), NaN the dearest
// cost, and infinity a link no cheaper route takes, as the Range's are under weighted.
TEST(CostRules, CostColumnNumbersFollowTheRangesRules) {
    const std::vector<LinkRow> gateways = {{"GW", "S1", 1, 1}, {"GW", "S2", 1, 1}};
    const std::vector<LinkRow> none = {};
    struct Case {
        double to_s1;
        double to_s2;
        std::string via;  // empty: the search fails on a negative link
    };
    const Case cases[] = {
        {kNaN, 7, "S2"},
        {std::numeric_limits<double>::infinity(), 7, "S2"},
        {-0.0, 7, "S1"},
        {-1, 7, ""},
    };
    for (const Case& c : cases) {
        const std::vector<LinkRow> users = {{"U", "S1", 1, c.to_s1}, {"U", "S2", 1, c.to_s2}};
        const auto built = satroute::build_network(
            gateways, none, users,
            BuildOptions{.cost = CostRule::cost_column("x"), .lengths = true});
        const auto found = std::get<Network>(built).route("U", "GW");
        if (c.via.empty()) {
            ASSERT_TRUE(std::holds_alternative<RouteFailure>(found)) << c.to_s1;
            EXPECT_EQ(std::get<RouteFailure>(found).kind, RouteFailure::Kind::NegativeLink);
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Route>(found)) << c.to_s1;
        EXPECT_EQ(std::get<Route>(found).nodes, (std::vector<std::string>{"U", c.via, "GW"}));
        EXPECT_EQ(std::get<Route>(found).length_km, 2.0);
    }
}

}  // namespace
