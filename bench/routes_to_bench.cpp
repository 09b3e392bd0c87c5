// The whole-network query on a loaded network: one load, then routes_to of every gateway four
// times, the first call building the links turned around; with the process's CPU time and peak
// memory after each step. For one process a round: run it alternately with a build to compare.
//
// usage: routes_to_bench DIR   (DIR holds gateways.csv, satellites.csv, users.csv; gateways are
//                               named GW_...)
#include <satroute/satroute.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void print_step(const char* step, double wall) {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    std::printf("%s: %.3f s wall; process so far: %.3f s CPU, %.1f MiB peak RSS\n", step, wall,
                seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: routes_to_bench DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    auto start = std::chrono::steady_clock::now();
    auto loaded =
        satroute::load_network(dir + "/gateways.csv", dir + "/satellites.csv", dir + "/users.csv");
    if (const auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        std::fprintf(stderr, "%s\n", failure->describe().c_str());
        return 1;
    }
    print_step("load", seconds_since(start));
    const satroute::Network& network = std::get<satroute::Network>(loaded);
    std::vector<std::string> gateways;
    for (std::string& name : network.names()) {
        if (name.starts_with("GW_")) gateways.push_back(std::move(name));
    }
    for (const char* step :
         {"first routes_to", "later routes_to", "later routes_to", "later routes_to"}) {
        start = std::chrono::steady_clock::now();
        const auto tree = network.routes_to(gateways);
        const double wall = seconds_since(start);
        if (!std::holds_alternative<satroute::GoalTree>(tree)) {
            std::fprintf(stderr, "routes_to failed\n");
            return 1;
        }
        print_step(step, wall);
    }
    return 0;
}
