// One instant of a Starlink-like constellation (five Gen1 shells, 4,408 satellites) with 260
// gateways and 200,000 users: the network built in memory (Constellation::network_at) against
// loading the same links from their CSV files (load_network), and how network_at's time divides
// (positions, ground links, inter-satellite links, the build).
//
//   ./build/default/bench/constellation_bench [USERS] [ROUNDS] [SCRATCH_DIR]
//
// Rounds alternate the two ways; the figures are medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "constellation/satellite_links.h"
#include "query/indexed_build.h"
#include "satroute/constellation.h"
#include "satroute/satroute.h"

namespace {

using Clock = std::chrono::steady_clock;

// Writes one set of links to CSV files, then in each round times two ways to a network with those
// links: building it in memory and reading the files back. Both must end with the same link count,
// or the run stops. The round then repeats the stages of the in-memory way one by one, each adding
// a time to its own vector. Only medians of those vectors are printed, after the last round. The
// files have to be written before the first round, since every load reads them.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes its own copy, so sorting leaves the caller's vector in round order. With an even count it
// picks the upper of the two middle values: four times give index 2. The vector must hold at least
// one value.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    using namespace satroute;
    const int users = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::filesystem::path scratch =
        argc > 3 ? argv[3] : std::filesystem::temp_directory_path() / "constellation_bench";

    // The fourth and fifth values are planes and satellites per plane: 72 x 22 twice, 36 x 20, 6 x
    // 58 and 4 x 43 add up to 4,408.
    const std::vector<WalkerShell> shells = {
        {"A", 550, 53.0, 72, 22, 17, 360, 0}, {"B", 540, 53.2, 72, 22, 17, 360, 0},
        {"C", 570, 70.0, 36, 20, 11, 360, 0}, {"D", 560, 97.6, 6, 58, 1, 360, 0},
        {"E", 560, 97.6, 4, 43, 1, 360, 0},
    };
    const Instant t{1797573600.0};
    auto made = Constellation::walker(shells, t);
    // A reference into made, which must outlive it. std::get throws if walker gave anything but a
    // Constellation.
    const Constellation& c = std::get<Constellation>(made);
    std::vector<Site> sites;
    // The fixed seed gives the same sites on each run, so runs can be compared.
    std::mt19937_64 random(1957);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 260 + users; ++k) {
        Site site;
        const bool gateway = k < 260;
        char name[32];
        std::snprintf(name, sizeof name, gateway ? "GW_%04dX" : "UT_%07dX", k);
        site.name = name;
        // Drawing the sine evenly from -0.8 to 0.8 spreads sites evenly by area rather than
        // crowding them toward the poles. A draw of 0.5 gives the equator, 0.75 gives asin(0.4),
        // about 23.6 degrees, and the limit is about 53.1.
        site.lat_deg = std::asin(unit(random) * 2 * 0.8 - 0.8) * 180 / 3.141592653589793;
        site.lon_deg = unit(random) * 360 - 180;
        site.role = gateway ? Site::Role::Gateway : Site::Role::User;
        sites.push_back(site);
    }
    const LinkRules rules;
    if (auto failure = c.write_link_files(t, sites, scratch, rules)) {
        std::fprintf(stderr, "%s\n", failure->describe().c_str());
        return 1;
    }
    std::vector<double> built, loaded, positions, ground, isl, links, build;
    std::uint64_t link_count = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            const auto start = Clock::now();
            auto net = c.network_at(t, sites, rules);
            built.push_back(seconds_since(start));
            // Read after the clock has stopped. The block then ends and frees this network before
            // the load is timed.
            link_count = std::get<Network>(net).link_count();
        }
        {
            const auto start = Clock::now();
            auto net = load_network(scratch / "gateways.csv", scratch / "satellites.csv",
                                    scratch / "users.csv");
            loaded.push_back(seconds_since(start));
            if (std::get<Network>(net).link_count() != link_count) return 2;
        }
        // The parts, each alone.
        auto start = Clock::now();
        const std::vector<Vec3> at = c.earth_fixed_at(t);
        positions.push_back(seconds_since(start));
        start = Clock::now();
        std::vector<ShellSpan> spans;
        std::uint32_t first = 0;
        for (const WalkerShell& shell : c.shells()) {
            // Records where each shell's satellites start in the positions: 0, 1584, 3168, 3888
            // and 4236.
            spans.push_back({&shell, first});
            first += shell.planes * shell.per_plane;
        }
        std::vector<InstantLinks::Row> rows;
        append_satellite_rows(spans, at, rules, c.options().earth, rows);
        isl.push_back(seconds_since(start));
        start = Clock::now();
        auto all = c.links_at(t, sites, rules);
        links.push_back(seconds_since(start));
        if (!std::holds_alternative<InstantLinks>(all)) return 3;
        // links_at does all three stages in one call, so the ground share is what remains after
        // this round's other two times, which must be pushed first.
        ground.push_back(links.back() - positions.back() - isl.back());
        const InstantLinks& got = std::get<InstantLinks>(all);
        // Turns metres into kilometres, 550000 becoming 550, before the clock starts, so that the
        // conversion is not counted as build time.
        auto indexed = [](const std::vector<InstantLinks::Row>& from) {
            std::vector<IndexedRow> out;
            for (const auto& row : from)
                out.push_back({row.source, row.dest, row.range_m / 1000.0});
            return out;
        };
        const auto g = indexed(got.gateway_rows), s = indexed(got.satellite_rows),
                   u = indexed(got.user_rows);
        start = Clock::now();
        auto network = build_indexed_network(got.names, g, s, u);
        build.push_back(seconds_since(start));
        if (!std::holds_alternative<Network>(network)) return 4;
    }
    const double b = median(built), l = median(loaded);
    std::printf("constellation: %zu satellites, 260 gateways, %d users, %llu links\n", c.size(),
                users, static_cast<unsigned long long>(link_count));
    std::printf("network_at        %8.3f s  (%.3fx the load)\n", b, b / l);
    std::printf("  positions       %8.4f s\n", median(positions));
    std::printf("  ground links    %8.4f s  (links_at less positions and satellite links)\n",
                median(ground));
    std::printf("  satellite links %8.4f s\n", median(isl));
    std::printf("  the build       %8.4f s  (the rows into a Network)\n", median(build));
    std::printf("load_network      %8.3f s  (the same links from CSV)\n", l);
    // Deletes the whole scratch directory with all it holds, also when it was named on the command
    // line.
    std::filesystem::remove_all(scratch);
    return 0;
}
