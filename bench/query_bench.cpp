// Many queries over one loaded network: loads the three link files of a directory once, then
// times random user-to-gateway routes, single ones and one-search-to-all-gateways ones, then the
// whole-network queries: every user's best gateway, forwarding tables, and exclusions.
//
// usage: query_bench DIR [QUERIES] [SEED]   (DIR holds gateways.csv, satellites.csv, users.csv;
//                                             users are named UT_..., gateways GW_...)
#include <satroute/satroute.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace {

// Loads a network once and keeps the load time as the yardstick for the queries that follow. One
// list of random user and gateway pairs drives the single routes, the searches from a user to all
// gateways, and the repeat of the single routes with nodes avoided. The cheapest cost found for
// each searched user is kept and later compared with what the search toward all gateways reports.
// The steps depend on that order, because later ones divide by earlier times. The exit status is 1
// when a compared cost differs.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: query_bench DIR [QUERIES] [SEED]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::size_t queries = argc > 2 ? std::stoul(argv[2]) : 1000;
    const unsigned long seed = argc > 3 ? std::stoul(argv[3]) : 1;

    auto start = std::chrono::steady_clock::now();
    auto loaded =
        satroute::load_network(dir + "/gateways.csv", dir + "/satellites.csv", dir + "/users.csv");
    const double load_seconds = seconds_since(start);
    if (const auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        std::fprintf(stderr, "%s\n", failure->describe().c_str());
        return 1;
    }
    // Refers into loaded, which must stay alive for all the queries below.
    const satroute::Network& network = std::get<satroute::Network>(loaded);

    std::vector<std::string> users;
    std::vector<std::string> gateways;
    for (std::string& name : network.names()) {
        if (name.starts_with("UT_"))
            users.push_back(std::move(name));
        else if (name.starts_with("GW_"))
            gateways.push_back(std::move(name));
    }
    // Needed before the draws below: with an empty list, size() - 1 would wrap around to the
    // largest size_t and give indices far out of range.
    if (users.empty() || gateways.empty()) {
        std::fprintf(stderr, "no UT_ users or no GW_ gateways in %s\n", dir.c_str());
        return 1;
    }
    std::mt19937_64 random(seed);
    // Pairs are drawn before the clock starts, and hold indices into users and gateways rather
    // than names. The same seed and files repeat the same choices.
    std::vector<std::pair<std::size_t, std::size_t>> pairs(queries);
    for (auto& [user, gateway] : pairs) {
        user = std::uniform_int_distribution<std::size_t>(0, users.size() - 1)(random);
        gateway = std::uniform_int_distribution<std::size_t>(0, gateways.size() - 1)(random);
    }

    std::size_t hops = 0;
    std::size_t failures = 0;
    start = std::chrono::steady_clock::now();
    for (const auto& [user, gateway] : pairs) {
        const auto found = network.route(users[user], gateways[gateway]);
        if (const auto* route = std::get_if<satroute::Route>(&found)) {
            // A route of four nodes has three hops. Failed routes add none, yet their time still
            // counts in route_seconds.
            hops += route->nodes.size() - 1;
        } else {
            ++failures;
        }
    }
    const double route_seconds = seconds_since(start);

    // One search per user to every gateway at once.
    std::size_t trees = std::min<std::size_t>(queries / 10 + 1, users.size());
    start = std::chrono::steady_clock::now();
    std::size_t tree_routes = 0;
    // The default 1000 queries give 101 searches, fewer if there are fewer users. An entry stays
    // at infinity when no route is found for its user, which the later comparison relies on.
    std::vector<double> cheapest(trees, std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < trees; ++i) {
        const auto tree = network.routes_from(users[pairs[i].first], gateways);
        if (const auto* routes = std::get_if<satroute::RouteTree>(&tree)) {
            tree_routes += routes->size();
            for (std::size_t r = 0; r < routes->size(); ++r)
                cheapest[i] = std::min(cheapest[i], routes->row(r).cost);
        }
    }
    // Includes picking the cheapest row from each result as well as the searches.
    const double tree_seconds = seconds_since(start);

    std::printf("network: %zu nodes, %llu links, %zu users, %zu gateways\n", network.node_count(),
                static_cast<unsigned long long>(network.link_count()), users.size(),
                gateways.size());
    std::printf("load: %.3f s\n", load_seconds);
    // The average leaves failed routes out of its divisor. When every query failed, the comparison
    // adds 1, so the division is 0 by 1 and not 0 by 0.
    std::printf(
        "%zu routes: %.3f s, %.0f routes/s, %.3f ms each, %.1f hops on average, "
        "%zu failed\n",
        queries, route_seconds, static_cast<double>(queries) / route_seconds,
        1e3 * route_seconds / static_cast<double>(queries),
        static_cast<double>(hops) / static_cast<double>(queries - failures + (failures == queries)),
        failures);
    std::printf("%zu routes_from to all %zu gateways: %.3f s, %.3f ms each, %zu routes\n", trees,
                gateways.size(), tree_seconds, 1e3 * tree_seconds / static_cast<double>(trees),
                tree_routes);
    std::printf("%zu routes / one load: %.3f\n", queries, route_seconds / load_seconds);

    // Whole-network queries: every user's best gateway in one search, against one search per
    // user (estimated from `trees` of them), forwarding tables toward each gateway, and what a
    // 100-node exclusion costs.
    const std::vector<std::string> all_gateways = network.gateways();
    const std::vector<std::string> all_users = network.users();
    double first_to = 0.0;
    // Larger than any real time, so the first round replaces it.
    double best_to = 1e300;
    std::size_t reached = 0;
    std::size_t differ = 0;
    for (int round = 0; round < 4; ++round) {
        start = std::chrono::steady_clock::now();
        const auto tree = network.routes_to(all_gateways);
        const double took = seconds_since(start);
        // The first call is kept apart because it also builds the links turned around, which later
        // calls reuse.
        if (round == 0) first_to = took;
        best_to = std::min(best_to, took);
        const auto* goals = std::get_if<satroute::GoalTree>(&tree);
        if (goals == nullptr) continue;
        reached = goals->size();
        // The cost of every user's best gateway agrees with the one-user searches above: the
        // additions of the two searches run in opposite directions and may round differently.
        if (round > 0) continue;
        for (std::size_t i = 0; i < trees; ++i) {
            const auto row = goals->find(users[pairs[i].first]);
            // No row means the user reaches no gateway. Infinity matches the starting value in
            // cheapest, so both searches finding nothing counts as agreement.
            const double cost = row ? row->cost : std::numeric_limits<double>::infinity();
            // Exact equality is tested first because two infinities subtract to NaN, which would
            // fail the tolerance test. For finite costs the tolerance is relative: a cost of 2000
            // may differ by about 2e-9.
            if (cost != cheapest[i] &&
                !(std::abs(cost - cheapest[i]) <= 1e-12 * std::abs(cheapest[i]))) {
                std::fprintf(stderr, "differs: %s: routes_to %.17g, routes_from %.17g\n",
                             users[pairs[i].first].c_str(), cost, cheapest[i]);
                ++differ;
            }
        }
    }
    // The mean time of one user's search. Multiplied by the number of users it stands in for a
    // full run: at 0.01 s each, 40,000 users would take 400 s.
    const double per_user_search = tree_seconds / static_cast<double>(trees);
    std::printf(
        "routes_to all %zu gateways: %.3f s the first time (links turned around built), %.3f s "
        "after; %zu nodes reach one; %zu users' costs checked against routes_from: %zu "
        "differ\n",
        all_gateways.size(), first_to, best_to, reached, trees, differ);
    std::printf(
        "  / one load: %.3f (first %.3f); one routes_from a user for each of %zu users "
        "(estimated): %.1f s, %.0fx the one search\n",
        best_to / load_seconds, first_to / load_seconds, all_users.size(),
        per_user_search * static_cast<double>(all_users.size()),
        per_user_search * static_cast<double>(all_users.size()) / best_to);

    // Runs one search for each gateway, shared out among the given number of threads, and returns
    // the wall time including starting and joining them. The threads only read the network and
    // drop their results, so they need no lock.
    const auto tables = [&](unsigned threads) {
        const auto begin = std::chrono::steady_clock::now();
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            // t is captured by value because the loop changes it while workers run. The rest can
            // be captured by reference, since all workers are joined before the lambda returns.
            workers.emplace_back([&, t] {
                // Strides by the thread count, so no gateway is done twice: with two threads and
                // five gateways, one takes 0, 2 and 4, the other 1 and 3.
                for (std::size_t g = t; g < all_gateways.size(); g += threads)
                    (void)network.routes_to(std::span(&all_gateways[g], 1));
            });
        }
        for (std::thread& worker : workers)
            worker.join();
        return seconds_since(begin);
    };
    // routes_to has already run above, so neither figure carries the cost of the first call.
    const double one_thread = tables(1);
    const double two_threads = tables(2);
    std::printf(
        "forwarding tables toward each of %zu gateways: %.3f s on 1 thread (%.1f loads), "
        "%.3f s on 2 (%.2fx)\n",
        all_gateways.size(), one_thread, one_thread / load_seconds, two_threads,
        one_thread / two_threads);

    // 100 satellites left out, chosen at random among the non-users, non-gateways.
    satroute::Avoid avoid;
    {
        std::vector<std::string> others;
        for (std::string& name : network.names()) {
            if (!name.starts_with("UT_") && !name.starts_with("GW_")) others.push_back(name);
        }
        // Shuffling and then cutting the list short draws a sample without repeats.
        std::shuffle(others.begin(), others.end(), random);
        // The minimum keeps resize from padding a shorter list with empty names.
        others.resize(std::min<std::size_t>(others.size(), 100));
        avoid.nodes = std::move(others);
    }
    double plain_to = 1e300;
    double avoid_to = 1e300;
    // Plain and avoiding searches take turns, so a slow spell of the machine is less likely to
    // fall on one side only. The best of three is kept for each.
    for (int round = 0; round < 3; ++round) {
        start = std::chrono::steady_clock::now();
        (void)network.routes_to(all_gateways);
        plain_to = std::min(plain_to, seconds_since(start));
        start = std::chrono::steady_clock::now();
        (void)network.routes_to(all_gateways, avoid);
        avoid_to = std::min(avoid_to, seconds_since(start));
    }
    start = std::chrono::steady_clock::now();
    // The same pairs as the first route timing, so the ratio to route_seconds shows what the
    // exclusion costs.
    for (const auto& [user, gateway] : pairs)
        (void)network.route(users[user], gateways[gateway], avoid);
    const double avoid_routes = seconds_since(start);
    std::printf(
        "with %zu nodes avoided: routes_to %.3f s (%.2fx without), %zu routes %.3f s "
        "(%.2fx without)\n",
        avoid.nodes.size(), avoid_to, avoid_to / plain_to, queries, avoid_routes,
        avoid_routes / route_seconds);
    return differ == 0 ? 0 : 1;
}
