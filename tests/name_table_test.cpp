// The name table (src/graph/name_table.h): ids in order of first registration whatever its cache of
// short names holds, and its limit on names.
#include "graph/name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace satroute {
namespace {

// Ids follow first registration whatever the cache in front of the table holds: names of
// every length around the cache's 16-byte limit, more names seen twice than the cache takes,
// looked up again in another order, and names that differ only in their middle bytes.
TEST(NameTable, IdsFollowFirstRegistration) {
    std::vector<std::string> names{""};
    for (int i = 0; i < 40000; ++i) {
        std::string name = std::to_string(i);
        name.resize(std::max<std::size_t>(name.size(), static_cast<std::size_t>(i % 19)), '#');
        names.push_back(std::move(name));
    }
    for (int i = 0; i < 64; ++i)  // the same first and last eight bytes, for 17 to 24 bytes
        names.push_back("abcdefgh" + std::string(1 + i % 8, static_cast<char>('A' + i)) +
                        "stuvwxyz");
    NameTable table;
    for (std::size_t i = 0; i < names.size(); ++i)
        ASSERT_EQ(table.intern(names[i]), i) << names[i];
    for (int round = 0; round < 2; ++round) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const std::size_t i = round == 0 ? names.size() - 1 - k : (k * 7919) % names.size();
            ASSERT_EQ(table.intern(names[i]), i) << names[i];
            ASSERT_EQ(table.find(names[i]), i) << names[i];
        }
    }
    EXPECT_EQ(table.size(), names.size());
    EXPECT_FALSE(table.find("40000"));
    EXPECT_EQ(table.intern("40000"), names.size());
    for (std::size_t i = 0; i < names.size(); i += 101)
        EXPECT_EQ(table.name(static_cast<NodeId>(i)), names[i]);
}

// A full table refuses every new name, short (cached) or long, as often as asked, and still
// gives the ids of the names it holds.
TEST(NameTable, AFullTableRefusesNewNamesAndKeepsItsOwn) {
    const std::string long_name(40, 'L');
    NameTable table(3);
    EXPECT_EQ(table.max_names(), 3u);
    EXPECT_EQ(table.intern("A"), 0u);
    EXPECT_EQ(table.intern(long_name), 1u);
    EXPECT_EQ(table.intern("A"), 0u);  // seen twice: now in the cache of short names
    EXPECT_EQ(table.intern("C"), 2u);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(table.intern("D"), NameTable::kFull);
        EXPECT_EQ(table.intern(long_name + "x"), NameTable::kFull);
    }
    EXPECT_FALSE(table.find("D"));
    EXPECT_EQ(table.size(), 3u);
    EXPECT_EQ(table.intern("A"), 0u);
    EXPECT_EQ(table.intern(long_name), 1u);
    EXPECT_EQ(table.intern("C"), 2u);
    EXPECT_EQ(NameTable(~std::size_t{0}).max_names(), NameTable::kMaxNames);
}

}  // namespace
}  // namespace satroute
