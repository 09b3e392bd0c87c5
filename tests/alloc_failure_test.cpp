// Every allocation of a load and of each query made to fail in turn: the library answers with a
// failure value that says where (the file, for a load), never an exception or a crash, and a
// query that ran out leaves the network as it was.
#include <gtest/gtest.h>
#include <satroute/satroute.h>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "replaced_new.h"

namespace {

// The allocation to fail, counted from when it was armed; -1 when none is.
long fail_at = -1;
long allocations = 0;

// Armed by the thread starts below: the next allocation of the thread that armed it fails.
thread_local bool fail_next = false;

void* allocate(std::size_t size) noexcept {
    if (fail_next) {
        fail_next = false;
        return nullptr;
    }
    if (fail_at >= 0 && allocations++ == fail_at) return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

// What the next thread starts do, once the first has started: fail the allocation that follows
// (the next thread's), or fail as the system does when it has no thread to give.
enum class AfterFirstThread { Start, FailAllocation, NoThread };
std::atomic<AfterFirstThread> after_first_thread{AfterFirstThread::Start};
std::atomic<int> threads_started{0};

}  // namespace

// Every thread the library starts comes through here (std::thread calls it).
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const auto real = reinterpret_cast<Create>(::dlsym(RTLD_NEXT, "pthread_create"));
    const AfterFirstThread mode = after_first_thread.load();
    if (mode == AfterFirstThread::NoThread && threads_started.load() >= 1) return EAGAIN;
    const int result = real(thread, attr, start, arg);
    if (result == 0 && threads_started.fetch_add(1) == 0 &&
        mode == AfterFirstThread::FailAllocation) {
        fail_next = true;
    }
    return result;
}

void* test_allocate(std::size_t size) noexcept {
    return allocate(size);
}
void test_release(void* memory) noexcept {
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
        bool routes_reached = false;
        bool disjoint_reached = false;
        const auto route = with_failing(
            n, [&] { return network.route("U", "G", avoid); }, route_reached);
        const auto tree = with_failing(
            n, [&] { return network.routes_from("U", goals, avoid); }, tree_reached);
        const auto table = with_failing(
            n, [&] { return network.routes_to(goals, avoid); }, table_reached);
        const auto routes = with_failing(
            n, [&] { return network.routes("U", "G", 3, avoid); }, routes_reached);
        const auto disjoint = with_failing(
            n,
            [&] { return network.disjoint_routes("U", "G", 2, satroute::Disjoint::Nodes, avoid); },
            disjoint_reached);
        reached =
            route_reached || tree_reached || table_reached || routes_reached || disjoint_reached;
        if (routes_reached) {
            EXPECT_TRUE(is_oom(std::get<satroute::RouteFailure>(routes)));
        }
        if (disjoint_reached) {
            EXPECT_TRUE(is_oom(std::get<satroute::RouteFailure>(disjoint)));
        }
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

// A file large enough to load on several threads: when the second thread cannot be started (no
// memory for it, or no thread to give), the load goes on with those it has and gives the network
// of one thread, never an abort with threads left running.
TEST(AllocationFailure, AThreadThatCannotStartLeavesFewerThreads) {
    char folder[] = "/tmp/satroute_threads_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/small.csv") << "Source,Dest,Range\nS1,S2,5\n";
    {
        std::ofstream users(dir + "/users.csv");
        users << "Source,Dest,Range\n";
        for (std::size_t row = 0; row < 700'000; ++row)
            users << "UT_" << row / 7 << ",S" << row * 7919 % 613 << "," << row % 9973 << ".5\n";
    }
    const auto load = [&](unsigned threads) {
        return satroute::load_network(dir + "/small.csv", dir + "/small.csv", dir + "/users.csv",
                                      satroute::LoadOptions{threads});
    };
    const auto one = load(1);
    ASSERT_TRUE(std::holds_alternative<satroute::Network>(one));
    const auto& expected = std::get<satroute::Network>(one);
    for (const AfterFirstThread mode :
         {AfterFirstThread::FailAllocation, AfterFirstThread::NoThread}) {
        SCOPED_TRACE(static_cast<int>(mode));
        threads_started = 0;
        after_first_thread = mode;
        const auto many = load(8);
        after_first_thread = AfterFirstThread::Start;
        fail_next = false;
        EXPECT_EQ(threads_started.load(), 1);  // the second start was the one that failed
        ASSERT_TRUE(std::holds_alternative<satroute::Network>(many));
        const auto& network = std::get<satroute::Network>(many);
        EXPECT_EQ(network.names(), expected.names());
        EXPECT_EQ(network.link_count(), expected.link_count());
        for (const char* name : {"UT_0", "UT_99999", "S5"})
            EXPECT_EQ(network.node(name), expected.node(name)) << name;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
