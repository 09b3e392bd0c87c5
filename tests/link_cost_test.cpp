// Link costs (src/graph/link_cost.h): the class read off a target's name, the cost of a link into
// it, and the order of costs that the searches and node equality follow.
#include "graph/link_cost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "satroute/satroute.h"

namespace satroute {
namespace {

TEST(TargetClass, LastCharacterDecides) {
    const struct {
        std::string_view name;
        TargetType type;
    } cases[] = {
        {"Sat7", TargetType::Starmeleon},
        {"Sat12", TargetType::Starzard},
        {"x0", TargetType::Starmander},
        {"3", TargetType::Starmander},
        {"9", TargetType::Starmander},
        {"S4", TargetType::Starmeleon},
        {"S8", TargetType::Starzard},
        {"Sat-", TargetType::UserOrGatewayStation},
        {"Sat+", TargetType::UserOrGatewayStation},
        {"GW", TargetType::UserOrGatewayStation},
        {"Sat3 ", TargetType::UserOrGatewayStation},
        {"", TargetType::UserOrGatewayStation},              // no last character
        {"Caf\xC3\xA9", TargetType::UserOrGatewayStation},   // last character of two bytes
        {"\xE2\x91\xA0", TargetType::UserOrGatewayStation},  // circled digit one
        {"\xEF\xBC\x93", TargetType::UserOrGatewayStation},  // fullwidth digit three
        {std::string_view("S3\0", 3), TargetType::UserOrGatewayStation},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        EXPECT_EQ(determine_target_type(c.name), c.type);
    }
}

// The cost of a link is its range times the weight of its target's last character, as the user
// documentation's table gives them: 2.718 for 0, 3, 6, 9; 3.141 for 1, 4, 7; 4.04 for 2, 5, 8;
// 1999.9 for anything else. One IEEE multiplication: no rounding to float, no saturation, signs,
// infinities and NaN carried through.
TEST(TargetClass, CostIsTheRangeTimesTheWeightOfTheTargetsLastCharacter) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        std::string_view target;
        double range;
        double cost;
    } cases[] = {
        {"SAT1-11-10", 830.5, 830.5 * 2.718},
        {"S3", 10, 10 * 2.718},
        {"S6", 0.1, 0.1 * 2.718},
        {"S9", 1e-300, 1e-300 * 2.718},
        {"S1", 830.5, 830.5 * 3.141},
        {"S4", 7, 7 * 3.141},
        {"S7", 1234.5678, 1234.5678 * 3.141},
        {"S2", 830.5, 830.5 * 4.04},
        {"S5", 3, 3 * 4.04},
        {"S8", 0.3, 0.3 * 4.04},
        {"GW_Madrid", 830.5, 830.5 * 1999.9},
        {"UT_Wellington", 2, 2 * 1999.9},
        {"", 1, 1999.9},
        {"S3x", -5, -5 * 1999.9},
        {"GW", 1e308, kInf},
        {"GW", -1e308, -kInf},
        {"S2", kInf, kInf},
        {"S0", -kInf, -kInf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.target) << " " << c.range);
        EXPECT_EQ(get_target_traversal_cost(c.range, determine_target_type(c.target)), c.cost);
    }
    EXPECT_TRUE(std::isnan(get_target_traversal_cost(NAN, determine_target_type("S1"))));
    // The weights are double constants: a product in float would lose this.
    EXPECT_NE(get_target_traversal_cost(1.0, determine_target_type("S0")),
              static_cast<double>(2.718f));
}

// The loader's cost_into() reads the weight off a table by the last byte: every byte and the empty
// name give what the class and its weight give.
TEST(TargetClass, CostIntoAgreesWithTheClassForEveryLastByte) {
    EXPECT_EQ(cost_into(2.0, ""), get_target_traversal_cost(2.0, determine_target_type("")));
    for (unsigned byte = 0; byte < 256; ++byte) {
        const std::string name = "SAT1-02-0" + std::string(1, static_cast<char>(byte));
        SCOPED_TRACE(byte);
        EXPECT_EQ(cost_into(830.5, name),
                  get_target_traversal_cost(830.5, determine_target_type(name)));
    }
}

// NaN is above every number and equal to itself; -0 equals 0. Searches order by this, so a NaN
// link is taken last, and node equality compares link costs by it.
TEST(CostOrder, NanAboveEveryNumberAndMinusZeroEqualsZero) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const struct {
        double a, b;
        bool less, equal;
    } cases[] = {
        {1, 2, true, false},        {2, 1, false, false},     {-kInf, -1e308, true, false},
        {1e308, kInf, true, false}, {kInf, NAN, true, false}, {NAN, kInf, false, false},
        {NAN, NAN, false, true},    {-NAN, NAN, false, true}, {-0.0, 0.0, false, true},
        {0.0, -0.0, false, true},   {-5, -5, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_EQ(cost_less(c.a, c.b), c.less);
        EXPECT_EQ(cost_equal(c.a, c.b), c.equal);
    }
}

TEST(NodeValue, EqualityFollowsTheCostOrder) {
    const Node a{"A", {{"B", 0.0}, {"C", NAN}}};
    const Node b{"A", {{"B", -0.0}, {"C", -NAN}}};
    EXPECT_EQ(a, b);
    EXPECT_NE(a, (Node{"A", {{"B", 0.0}}}));
    EXPECT_NE(a, (Node{"A", {{"B", 0.0}, {"C", 1.0}}}));
    EXPECT_NE(a, (Node{"A", {{"B", 0.0}, {"D", NAN}}}));
    EXPECT_NE(a, (Node{"Z", a.node_neighbours}));
    EXPECT_NE((Node{"A", {{"B", 1.0}, {"C", 2.0}}}), (Node{"A", {{"C", 2.0}, {"B", 1.0}}}));
}

}  // namespace
}  // namespace satroute
