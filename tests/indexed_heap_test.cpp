// The search's queue: pop order by key, then position; lowering keys; ties in bulk.
#include "search/indexed_heap.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace satroute {
namespace {

TEST(IndexedHeap, EqualKeysLeaveByPosition) {
    IndexedHeap heap;
    heap.clear();
    heap.reserve(8);
    // Pushed out of order; keys 5 and 3 each shared.
    const std::pair<std::uint32_t, std::uint64_t> pushes[] = {{6, 5}, {2, 5}, {7, 3}, {0, 9},
                                                              {4, 3}, {1, 5}, {3, 3}, {5, 1}};
    for (const auto& [position, key] : pushes)
        heap.push(position, key);
    std::vector<std::uint32_t> popped;
    while (!heap.empty())
        popped.push_back(heap.pop());
    EXPECT_EQ(popped, (std::vector<std::uint32_t>{5, 3, 4, 7, 1, 2, 6, 0}));
}

TEST(IndexedHeap, LoweringMovesAnEntryAndPoppedOnesComeBack) {
    IndexedHeap heap;
    heap.clear();
    heap.reserve(4);
    heap.push(0, 10);
    heap.push(1, 20);
    heap.push(2, 30);
    EXPECT_EQ(heap.pop(), 0u);
    heap.lower(2, 15);  // queued: moves up, held once
    heap.lower(0, 15);  // left the queue: queued again
    heap.push(3, 15);
    std::vector<std::uint32_t> popped;
    while (!heap.empty())
        popped.push_back(heap.pop());
    EXPECT_EQ(popped, (std::vector<std::uint32_t>{0, 2, 3, 1}));
}

// Random monotone use with few distinct keys (many ties) and many: the order is that of an
// ordered set of (key, position), and the heap is reusable after clear().
TEST(IndexedHeap, AgreesWithAnOrderedSet) {
    std::mt19937 random(7);
    IndexedHeap heap;
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const std::uint64_t spread = round % 2 == 0 ? 3 : 1'000'000;
        heap.clear();
        heap.reserve(600);
        std::set<std::pair<std::uint64_t, std::uint32_t>> model;
        std::map<std::uint32_t, std::uint64_t> key_of;  // queued positions
        std::uint32_t next_position = 0;
        std::uint64_t floor = 0;  // the key that left last
        for (int step = 0; step < 1000; ++step) {
            const int action = static_cast<int>(random() % 4);
            if (action == 0 && !model.empty()) {
                const auto expected = *model.begin();
                model.erase(model.begin());
                key_of.erase(expected.second);
                ASSERT_EQ(heap.pop(), expected.second);
                floor = expected.first;
            } else if (action == 1 && !key_of.empty()) {
                // Lower a queued key strictly, but never below the floor.
                auto it = key_of.begin();
                std::advance(it, random() % key_of.size());
                const auto [position, key] = *it;
                if (key == floor) continue;
                const std::uint64_t lower = floor + random() % (key - floor);
                model.erase({key, position});
                model.insert({lower, position});
                it->second = lower;
                heap.lower(position, lower);
            } else if (next_position < 600) {
                const std::uint64_t key = floor + random() % spread;
                model.insert({key, next_position});
                key_of[next_position] = key;
                heap.push(next_position++, key);
            }
        }
        while (!model.empty()) {
            ASSERT_EQ(heap.pop(), model.begin()->second);
            model.erase(model.begin());
        }
        EXPECT_TRUE(heap.empty());
    }
}

}  // namespace
}  // namespace satroute
