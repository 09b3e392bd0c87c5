// SGP4 against the model's own verification set: the element sets of SGP4-VER.TLE with the
// states that the model's reference code computed for them (tcppver.out). Every near-Earth case
// must agree within a millimetre at every listed time, and the model must fail where the
// reference stopped on an error. Deep-space cases are refused as such.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "satroute/orbit.h"

namespace {

struct Case {
    std::string line1, line2;
    double start = 0, stop = 0, step = 0;
};

struct Row {
    double minutes = 0;
    satroute::Vec3 position, velocity;
};

struct Expected {
    std::uint32_t catalog = 0;
    std::vector<Row> rows;
};

std::filesystem::path fixture(const char* name) {
    return std::filesystem::path(SATROUTE_FIXTURES) / "sgp4" / name;
}

// The verification file marks some lines with comments past column 69 and leaves some
// checksums wrong: the test data is brought to the classic 69 columns with a valid checksum.
std::string classic(std::string line) {
    line.resize(68, ' ');
    int sum = 0;
    for (const char c : line)
        sum += c >= '0' && c <= '9' ? c - '0' : c == '-' ? 1 : 0;
    return line + static_cast<char>('0' + sum % 10);
}

std::vector<Case> read_cases() {
    std::ifstream in(fixture("SGP4-VER.TLE"));
    std::vector<Case> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("1 ", 0) == 0) {
            cases.emplace_back();
            cases.back().line1 = classic(line);
        } else if (line.rfind("2 ", 0) == 0 && !cases.empty()) {
            cases.back().line2 = classic(line.substr(0, 69));
            std::istringstream times(line.substr(69));
            times >> cases.back().start >> cases.back().stop >> cases.back().step;
        }
    }
    return cases;
}

std::vector<Expected> read_expected() {
    std::ifstream in(fixture("tcppver.out"));
    std::vector<Expected> blocks;
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("xx") != std::string::npos) {
            blocks.emplace_back();
            blocks.back().catalog = static_cast<std::uint32_t>(std::stoul(line));
            continue;
        }
        std::istringstream fields(line);
        Row row;
        if (fields >> row.minutes >> row.position.x >> row.position.y >> row.position.z >>
            row.velocity.x >> row.velocity.y >> row.velocity.z)
            blocks.back().rows.push_back(row);
    }
    return blocks;
}

double distance(const satroute::Vec3& a, const satroute::Vec3& b) {
    return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z);
}

TEST(Sgp4Verification, NearEarthCasesAgreeWithinAMillimetre) {
    if (!std::filesystem::exists(fixture("SGP4-VER.TLE")) ||
        !std::filesystem::exists(fixture("tcppver.out")))
        GTEST_SKIP() << "the verification set is not in " << fixture("")
                     << " (tests/fixtures/sgp4/README.md says where it comes from)";
    const std::vector<Case> cases = read_cases();
    const std::vector<Expected> expected = read_expected();
    ASSERT_EQ(cases.size(), expected.size());
    ASSERT_GE(cases.size(), 30u);

    int near_earth = 0, deep_space = 0, stopped = 0;
    double worst_km = 0.0, worst_km_s = 0.0;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("satellite " + std::to_string(expected[c].catalog));
        auto parsed = satroute::parse_tle(cases[c].line1 + "\n" + cases[c].line2 + "\n");
        ASSERT_TRUE(std::holds_alternative<std::vector<satroute::ElementSet>>(parsed))
            << std::get<satroute::OrbitFailure>(parsed).describe();
        const satroute::ElementSet& set = std::get<std::vector<satroute::ElementSet>>(parsed)[0];
        EXPECT_EQ(set.catalog_number, expected[c].catalog);
        auto made = satroute::Sgp4Orbit::make(set);
        if (auto* failure = std::get_if<satroute::OrbitFailure>(&made)) {
            if (failure->kind == satroute::OrbitFailure::Kind::DeepSpace) {
                ++deep_space;
                EXPECT_LT(set.mean_motion_rev_per_day, 1440.0 / 225.0 * 1.01);
                continue;
            }
            // A set the reference could not start either.
            EXPECT_TRUE(expected[c].rows.empty()) << failure->describe();
            ++stopped;
            continue;
        }
        ++near_earth;
        const satroute::Sgp4Orbit& orbit = std::get<satroute::Sgp4Orbit>(made);
        for (const Row& row : expected[c].rows) {
            auto state = orbit.teme_at(row.minutes);
            ASSERT_TRUE(std::holds_alternative<satroute::OrbitState>(state))
                << "at " << row.minutes
                << " min: " << std::get<satroute::OrbitFailure>(state).describe();
            const auto& got = std::get<satroute::OrbitState>(state);
            const double off_km = distance(got.position_km, row.position);
            const double off_km_s = distance(got.velocity_km_s, row.velocity);
            EXPECT_LT(off_km, 1e-6) << "at " << row.minutes << " min";
            EXPECT_LT(off_km_s, 1e-8) << "at " << row.minutes << " min";
            worst_km = std::max(worst_km, off_km);
            worst_km_s = std::max(worst_km_s, off_km_s);
        }
        // Where the reference stopped before the end of its span, it met an error at the next
        // step: so must the model here.
        ASSERT_FALSE(expected[c].rows.empty());
        const double last = expected[c].rows.back().minutes;
        if (last + 1e-9 < cases[c].stop) {
            ++stopped;
            const double next = std::min(last + cases[c].step, cases[c].stop);
            EXPECT_TRUE(std::holds_alternative<satroute::OrbitFailure>(orbit.teme_at(next)))
                << "the reference stopped after " << last << " min; here " << next
                << " min gave a state";
        }
    }
    EXPECT_GE(near_earth, 9);
    std::cout << near_earth << " near-Earth cases, " << deep_space << " deep-space cases refused, "
              << stopped << " stopped on an error; worst " << worst_km * 1e6 << " mm, "
              << worst_km_s * 1e9 << " um/s\n";
}

}  // namespace
