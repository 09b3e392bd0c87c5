// The command line's node registry (src/cli/registry.h): one graph for the whole process, behind
// its lock.
#include "cli/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace satroute {
namespace {

// Threads registering names at once, each through its own call to NODES(): every name lands in
// the same graph, once, with nothing lost to a race, and later calls see them all.
TEST(Registry, OneGraphForTheProcessBehindItsLock) {
    constexpr int kThreads = 4;
    constexpr int kNames = 500;
    const std::size_t before = NODES().lock()->size();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kNames; ++i) {
                const auto registry = NODES().lock();
                NodeId id = 0;
                if (registry->intern("T" + std::to_string(t) + "-" + std::to_string(i), id) !=
                    GraphStatus::Ok) {
                    ADD_FAILURE() << "intern failed";
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    const auto registry = NODES().lock();
    EXPECT_EQ(registry->size(), before + kThreads * kNames);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kNames; i += 50)
            EXPECT_TRUE(registry->find("T" + std::to_string(t) + "-" + std::to_string(i)));
    }
}

}  // namespace
}  // namespace satroute
