// Positions of many element sets at one instant, through the public API: each set's SGP4 made
// (Sgp4Orbit::make) and its Earth-fixed state taken, and the state alone of sets already made.
//
//   orbit_bench FILE.tle INSTANT [REPEATS]
//
// Prints, for each, the median over REPEATS (default 7) rounds in milliseconds, and the sum of
// the positions' coordinates (that the work is not optimised away, and to compare builds).
#include <satroute/orbit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

template <typename Work>
double median_ms(int repeats, Work&& work) {
    std::vector<double> times;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: orbit_bench FILE.tle INSTANT [REPEATS]\n");
        return 2;
    }
    auto read = satroute::read_tle_file(argv[1]);
    if (auto* failure = std::get_if<satroute::OrbitFailure>(&read)) {
        std::fprintf(stderr, "%s\n", failure->describe().c_str());
        return 1;
    }
    const auto& sets = std::get<std::vector<satroute::ElementSet>>(read);
    auto when = satroute::parse_instant(argv[2]);
    if (auto* failure = std::get_if<satroute::OrbitFailure>(&when)) {
        std::fprintf(stderr, "%s\n", failure->message.c_str());
        return 1;
    }
    const satroute::Instant instant = std::get<satroute::Instant>(when);
    const int repeats = argc == 4 ? std::max(1, std::atoi(argv[3])) : 7;

    double sum = 0.0;
    std::size_t failed = 0;
    const double made_and_taken = median_ms(repeats, [&] {
        sum = 0.0;
        failed = 0;
        for (const satroute::ElementSet& set : sets) {
            auto orbit = satroute::Sgp4Orbit::make(set);
            auto* made = std::get_if<satroute::Sgp4Orbit>(&orbit);
            if (made == nullptr) {
                ++failed;
                continue;
            }
            auto state = made->earth_fixed_at(instant);
            if (auto* got = std::get_if<satroute::OrbitState>(&state))
                sum += got->position_km.x + got->position_km.y + got->position_km.z;
            else
                ++failed;
        }
    });
    std::vector<satroute::Sgp4Orbit> orbits;
    for (const satroute::ElementSet& set : sets) {
        auto orbit = satroute::Sgp4Orbit::make(set);
        if (auto* made = std::get_if<satroute::Sgp4Orbit>(&orbit)) orbits.push_back(*made);
    }
    double sum_taken = 0.0;
    const double taken = median_ms(repeats, [&] {
        sum_taken = 0.0;
        for (const satroute::Sgp4Orbit& orbit : orbits) {
            auto state = orbit.earth_fixed_at(instant);
            if (auto* got = std::get_if<satroute::OrbitState>(&state))
                sum_taken += got->position_km.x + got->position_km.y + got->position_km.z;
        }
    });
    std::printf("sets %zu failed %zu\n", sets.size(), failed);
    std::printf("make_and_state_ms %.3f\nstate_only_ms %.3f\nposition_sum_km %.6f\n",
                made_and_taken, taken, sum);
    return sum_taken == sum_taken ? 0 : 1;
}
