// Networks from rows by index (query/indexed_build.h) against NetworkBuilder given the same rows
// by name: the same nodes in the same order, links, costs, roles and first failure.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <variant>
#include <vector>

#include "query/indexed_build.h"
#include "satroute/satroute.h"

namespace satroute {
namespace {

// Builds the same rows twice, once with build_indexed_network from indices into a list of names
// and once with NetworkBuilder from the names behind those indices, and compares the two results.
// Random rows must give equal networks, and rows that use a name with a broken UTF-8 byte must
// give equal failures. The rows are kept in three lists, gateway, satellite and user, and both
// ways of building take them in that order.
struct Rows {
    std::vector<IndexedRow> by_role[3];
};

std::variant<Network, BuildFailure> by_name(const std::vector<std::string_view>& names,
                                            const Rows& rows) {
    NetworkBuilder builder;
    const FileRole roles[] = {FileRole::Gateway, FileRole::Satellite, FileRole::User};
    // The index r picks both the role and its list, so roles[] must stay in the order of by_role.
    // The first add that fails ends the build, so the order also decides which failure is
    // returned.
    for (int r = 0; r < 3; ++r)
        for (const IndexedRow& row : rows.by_role[r])
            if (auto failure = builder.add(roles[r], names[row.source], names[row.dest], row.range))
                return *failure;
    return std::move(builder).build();
}

void expect_same(const Network& a, const Network& b) {
    ASSERT_EQ(a.names(), b.names());
    ASSERT_EQ(a.link_count(), b.link_count());
    EXPECT_EQ(a.gateways(), b.gateways());
    EXPECT_EQ(a.users(), b.users());
    // The names are equal by now, so index n and the target indices mean the same nodes in both
    // networks. Links are compared by position and costs to the bit.
    for (std::size_t n = 0; n < a.node_count(); ++n) {
        const auto la = a.links_of(n), lb = b.links_of(n);
        ASSERT_EQ(la.size(), lb.size());
        for (std::size_t k = 0; k < la.size(); ++k) {
            EXPECT_EQ(la.targets[k], lb.targets[k]);
            EXPECT_EQ(la.costs[k], lb.costs[k]);
        }
    }
}

TEST(IndexedBuild, GivesTheBuildersNetworkForTheSameRows) {
    std::mt19937_64 random(11);
    std::vector<std::string> text;
    // Names of every class, some used in several roles, some never.
    for (int k = 0; k < 60; ++k)
        text.push_back(k % 4 == 0   ? "GW_" + std::to_string(k) + "x"
                       : k % 4 == 1 ? "UT_" + std::to_string(k) + "Y"
                                    : "SAT-" + std::to_string(k));
    // The views point into text, which must not change from here on.
    const std::vector<std::string_view> names(text.begin(), text.end());
    for (int round = 0; round < 50; ++round) {
        Rows rows;
        for (auto& role : rows.by_role) {
            const int count = static_cast<int>(random() % 40);
            // A count of 0 leaves a role without rows, and the two independent draws may give one
            // name as both source and dest.
            for (int k = 0; k < count; ++k)
                role.push_back({static_cast<std::uint32_t>(random() % names.size()),
                                static_cast<std::uint32_t>(random() % names.size()),
                                static_cast<double>(random() % 100000) / 7.0});
        }
        auto indexed =
            build_indexed_network(names, rows.by_role[0], rows.by_role[1], rows.by_role[2]);
        auto named = by_name(names, rows);
        ASSERT_TRUE(std::holds_alternative<Network>(indexed));
        ASSERT_TRUE(std::holds_alternative<Network>(named));
        expect_same(std::get<Network>(indexed), std::get<Network>(named));
    }
}

TEST(IndexedBuild, FailsWhereTheBuilderFails) {
    const std::vector<std::string_view> names = {"GW_A", "SAT1", "bad\xFFname", "UT_B"};
    struct Case {
        Rows rows;
        FileRole role;
        std::uint64_t row;
        std::size_t field;
    };
    // Rows count from 0 within their own role. In the second case index 2, the broken name, first
    // appears as the dest of the second user row: role User, row 1, field 1. In the third both
    // fields are broken and field 0 is reported. valid_up_to is 3 for the bytes of "bad" before
    // 0xFF.
    const Case cases[] = {
        {{{{{0, 1, 5.0}, {2, 1, 5.0}}, {}, {}}}, FileRole::Gateway, 1, 0},
        {{{{{0, 1, 5.0}}, {{1, 1, 2.0}}, {{3, 1, 1.0}, {3, 2, 1.0}}}}, FileRole::User, 1, 1},
        {{{{}, {{2, 2, 2.0}}, {}}}, FileRole::Satellite, 0, 0},
    };
    for (const Case& c : cases) {
        auto indexed =
            build_indexed_network(names, c.rows.by_role[0], c.rows.by_role[1], c.rows.by_role[2]);
        auto named = by_name(names, c.rows);
        ASSERT_TRUE(std::holds_alternative<BuildFailure>(indexed));
        ASSERT_TRUE(std::holds_alternative<BuildFailure>(named));
        const auto& a = std::get<BuildFailure>(indexed);
        const auto& b = std::get<BuildFailure>(named);
        EXPECT_EQ(a.kind, BuildFailure::Kind::InvalidUtf8);
        EXPECT_EQ(a.describe(), b.describe());
        EXPECT_EQ(a.role, c.role);
        EXPECT_EQ(a.row, c.row);
        EXPECT_EQ(a.field, c.field);
        EXPECT_EQ(a.valid_up_to, 3u);
    }
}

}  // namespace
}  // namespace satroute
