// Every allocation of a load and of each query made to fail in turn: the library answers with a
// failure value that says where (the file, for a load), never an exception or a crash, and a
// query that ran out leaves the network as it was.
#include <gtest/gtest.h>
#include <satroute/satroute.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <variant>
#include <vector>

namespace {

// The allocation to fail, counted from when it was armed; -1 when none is.
long fail_at = -1;
long allocations = 0;

void* allocate(std::size_t size) {
    if (fail_at >= 0 && allocations++ == fail_at) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The program's own allocation functions: every operator new of the library goes through them.
void* operator new(std::size_t size) {
    if (void* memory = allocate(size)) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

const std::string kFixtures = SATROUTE_FIXTURES "e2e/";

// Runs `call` with its `n`th allocation failing; whether that allocation was reached.
template <class Call>
auto with_failing(long n, Call&& call, bool& reached) {
    allocations = 0;
    fail_at = n;
    auto result = call();
    reached = allocations > n;
    fail_at = -1;
    return result;
}

TEST(AllocationFailure, LoadsSayWhichFile) {
    // Paths made beforehand: only the library's allocations are counted.
    const std::vector<std::filesystem::path> files = {kFixtures + "avoid/gateways.csv",
                                                      kFixtures + "avoid/satellites.csv",
                                                      kFixtures + "avoid/users.csv"};
    bool reached = true;
    long n = 0;
    for (; reached; ++n) {
        SCOPED_TRACE(n);
        auto loaded = with_failing(
            n, [&] { return satroute::load_network(files[0], files[1], files[2]); }, reached);
        if (!reached) {
            EXPECT_TRUE(std::holds_alternative<satroute::Network>(loaded));
            break;
        }
        ASSERT_TRUE(std::holds_alternative<satroute::LoadFailure>(loaded));
        const auto& failure = std::get<satroute::LoadFailure>(loaded);
        EXPECT_EQ(failure.kind, satroute::LoadFailure::Kind::OutOfMemory);
        EXPECT_EQ(failure.path, files[static_cast<std::size_t>(failure.role)]);
        EXPECT_TRUE(failure.detail.starts_with("out of memory")) << failure.detail;
    }
    EXPECT_GT(n, 5);  // the load did allocate, so the sweep tried something
}

TEST(AllocationFailure, QueriesFailAsValuesAndLeaveTheNetwork) {
    auto loaded =
        satroute::load_network(kFixtures + "avoid/gateways.csv", kFixtures + "avoid/satellites.csv",
                               kFixtures + "avoid/users.csv");
    ASSERT_TRUE(std::holds_alternative<satroute::Network>(loaded));
    const satroute::Network& network = std::get<satroute::Network>(loaded);
    const std::vector<std::string> goals = {"G"};
    const satroute::Avoid avoid{{"S2"}, {{"S1", "S3"}}};
    const auto expected = std::get<satroute::Route>(network.route("U", "G", avoid));

    const auto is_oom = [](const satroute::RouteFailure& failure) {
        return failure.kind == satroute::RouteFailure::Kind::OutOfMemory;
    };
    bool reached = true;
    for (long n = 0; reached; ++n) {
        SCOPED_TRACE(n);
        bool route_reached = false;
        bool tree_reached = false;
        bool table_reached = false;
        const auto route = with_failing(
            n, [&] { return network.route("U", "G", avoid); }, route_reached);
        const auto tree = with_failing(
            n, [&] { return network.routes_from("U", goals, avoid); }, tree_reached);
        const auto table = with_failing(
            n, [&] { return network.routes_to(goals, avoid); }, table_reached);
        reached = route_reached || tree_reached || table_reached;
        if (route_reached) {
            EXPECT_TRUE(is_oom(std::get<satroute::RouteFailure>(route)));
        }
        if (tree_reached) {
            EXPECT_TRUE(is_oom(std::get<satroute::RouteFailure>(tree)));
        }
        if (table_reached) {
            EXPECT_TRUE(is_oom(std::get<satroute::RouteFailure>(table)));
        }
        // Nothing of the network was lost on the way.
        const auto again = std::get<satroute::Route>(network.route("U", "G", avoid));
        EXPECT_EQ(again.nodes, expected.nodes);
        EXPECT_EQ(again.cost, expected.cost);
    }
}

}  // namespace
