// The element-set readers and SGP4 on arbitrary text: parse_tle (also with the checksums made
// right), parse_omm_csv and parse_instant never crash; what they refuse is a failure value at a
// line of the text; every set they accept has the fields the formats allow, and its SGP4 states
// are finite positions outside the Earth, or failures.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fuzz_support.h"
#include "satroute/orbit.h"

namespace {

// Lines end at LF (and CRLF); in the CSV form, as in the link files' dialect, at a lone CR too.
std::size_t line_count(std::string_view text, bool lone_cr_ends_lines) {
    std::size_t lines = 1;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool lone_cr = text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n');
        lines += text[i] == '\n' || (lone_cr_ends_lines && lone_cr) ? 1 : 0;
    }
    return lines;
}

void check_sets(const satroute::ElementSetsOrFailure& result, std::string_view text, bool csv) {
    if (const auto* failure = std::get_if<satroute::OrbitFailure>(&result)) {
        FUZZ_CHECK(failure->kind == satroute::OrbitFailure::Kind::BadElementSet, "%s",
                   failure->describe().c_str());
        FUZZ_CHECK(failure->line <= line_count(text, csv), "line %zu of %zu", failure->line,
                   line_count(text, csv));
        FUZZ_CHECK(!failure->message.empty(), "a failure without a message");
        return;
    }
    for (const satroute::ElementSet& set : std::get<std::vector<satroute::ElementSet>>(result)) {
        FUZZ_CHECK(set.eccentricity >= 0.0 && set.eccentricity < 1.0, "e %g", set.eccentricity);
        FUZZ_CHECK(set.inclination_deg >= 0.0 && set.inclination_deg <= 180.0, "i %g",
                   set.inclination_deg);
        FUZZ_CHECK(set.mean_motion_rev_per_day > 0.0 && std::isfinite(set.epoch.unix_seconds),
                   "n %g", set.mean_motion_rev_per_day);
        auto made = satroute::Sgp4Orbit::make(set);
        const auto* orbit = std::get_if<satroute::Sgp4Orbit>(&made);
        if (orbit == nullptr) continue;
        for (const double minutes : {0.0, -90.0, 600.0, 1440.0, 1e6}) {
            auto state = orbit->teme_at(minutes);
            if (const auto* got = std::get_if<satroute::OrbitState>(&state)) {
                const satroute::Vec3& p = got->position_km;
                const double r = std::hypot(p.x, p.y, p.z);
                FUZZ_CHECK(std::isfinite(r) && r >= 6378.135, "r %g km at %g min", r, minutes);
                const satroute::Vec3& v = got->velocity_km_s;
                FUZZ_CHECK(std::isfinite(v.x + v.y + v.z), "velocity at %g min", minutes);
            }
        }
    }
}

// The text with the checksum of every data line made right, so that mutated fields reach SGP4.
std::string with_checksums(std::string_view text) {
    std::string out(text);
    std::size_t start = 0;
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        if (end - start >= 69 && (out[start] == '1' || out[start] == '2') &&
            out[start + 1] == ' ') {
            int sum = 0;
            for (std::size_t i = start; i < start + 68; ++i)
                sum += out[i] >= '0' && out[i] <= '9' ? out[i] - '0' : out[i] == '-' ? 1 : 0;
            out[start + 68] = static_cast<char>('0' + sum % 10);
        }
        start = end + 1;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    check_sets(satroute::parse_tle(text, "fuzz.tle"), text, false);
    const std::string summed = with_checksums(text);
    check_sets(satroute::parse_tle(summed, "fuzz.tle"), summed, false);
    check_sets(satroute::parse_omm_csv(text, "fuzz.csv"), text, true);
    auto instant = satroute::parse_instant(text.substr(0, 64));
    if (const auto* got = std::get_if<satroute::Instant>(&instant)) {
        FUZZ_CHECK(std::isfinite(got->unix_seconds), "%s", fuzz::shown(text.substr(0, 64)).c_str());
        // What is written reads back as the same instant, to the microsecond.
        auto again = satroute::parse_instant(satroute::format_instant(*got));
        FUZZ_CHECK(std::holds_alternative<satroute::Instant>(again) &&
                       std::fabs(std::get<satroute::Instant>(again).unix_seconds -
                                 got->unix_seconds) < 1e-6 + 1e-15 * std::fabs(got->unix_seconds),
                   "%s", satroute::format_instant(*got).c_str());
    }
    return 0;
}
