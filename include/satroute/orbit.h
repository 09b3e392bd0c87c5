// Satellites as element sets: the two-line format and the CSV form of the orbit mean-elements
// message, propagated by SGP4 (near-Earth), and their positions in an Earth-fixed frame.
//
// Frames (doc/orbits.md has the details):
//  - TEME, the frame SGP4 works in: the true equator and the mean equinox of the instant.
//  - Earth-fixed: TEME turned about its z axis by Greenwich mean sidereal time (IAU 1982), with
//    UT1 taken as UTC and polar motion neglected. It differs from ITRS by the turn through
//    UT1-UTC (under 0.9 s: at most about 0.5 km in low orbit) and by some metres of polar motion.
// Time: an Instant counts UTC seconds since 1970 as POSIX does (no leap seconds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#pragma GCC visibility push(default)

namespace satroute {

// An instant in UTC: seconds since 1970-01-01T00:00:00 UTC, as POSIX counts them (no leap seconds).
struct Instant {
    double unix_seconds = 0.0;
};

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;  // km, or km/s
};

struct OrbitState {
    Vec3 position_km;
    Vec3 velocity_km_s;
};

// One satellite's mean elements as a two-line element set or an OMM CSV row gives them.
struct ElementSet {
    std::string name;  // the name line (or OBJECT_NAME); empty when there is none
    std::uint32_t catalog_number = 0;
    Instant epoch;
    double mean_motion_dot =
        0.0;  // rev/day^2, as the element set gives it (first derivative / 2 in the TLE)
    double mean_motion_ddot = 0.0;  // rev/day^3 (/6 in the TLE)
    double bstar = 0.0;             // 1/earth radii
    double inclination_deg = 0.0, raan_deg = 0.0, eccentricity = 0.0, arg_perigee_deg = 0.0,
           mean_anomaly_deg = 0.0, mean_motion_rev_per_day = 0.0;
};

// Errors are values; describe() gives one plain line.
struct OrbitFailure {
    enum class Kind {
        CannotOpen,     // the file could not be opened or read
        BadElementSet,  // a line, field or row is not a valid element set
        DeepSpace,      // period of 225 minutes or more: SGP4's near-Earth model does not apply
        Decayed,        // the propagated orbit has fallen below the Earth's surface
        Diverged,       // the model's elements left their valid range (e.g. eccentricity >= 1)
    };
    Kind kind = Kind::BadElementSet;
    std::string file;      // empty when the text came from memory without a name
    std::size_t line = 0;  // 1-based line (TLE) or record (OMM CSV); 0 when none applies
    std::string message;
    int os_error = 0;  // CannotOpen: the system's error number (errno)
    // "FILE:LINE: MESSAGE" (parts left out when absent).
    [[nodiscard]] std::string describe() const;
};

using ElementSetsOrFailure = std::variant<std::vector<ElementSet>, OrbitFailure>;

// Two-line element sets, each with or without a name line before it (the name line may start
// with "0 "); checksums are checked. file_name only labels failures.
[[nodiscard]] ElementSetsOrFailure parse_tle(std::string_view text,
                                             std::string_view file_name = {});
[[nodiscard]] ElementSetsOrFailure read_tle_file(const std::filesystem::path& path);

// The CSV form of the orbit mean-elements message: a header row naming the columns, in any order
// (OBJECT_NAME, EPOCH, MEAN_MOTION, ECCENTRICITY, INCLINATION, RA_OF_ASC_NODE,
// ARG_OF_PERICENTER, MEAN_ANOMALY, NORAD_CAT_ID, BSTAR, MEAN_MOTION_DOT, MEAN_MOTION_DDOT; others
// are ignored).
[[nodiscard]] ElementSetsOrFailure parse_omm_csv(std::string_view text,
                                                 std::string_view file_name = {});
[[nodiscard]] ElementSetsOrFailure read_omm_csv_file(const std::filesystem::path& path);

// SGP4 (near-Earth) for one element set; make() refuses a deep-space set (period >= 225 min).
class Sgp4Orbit {
  public:
    [[nodiscard]] static std::variant<Sgp4Orbit, OrbitFailure> make(const ElementSet& elements);
    // Position (km) and velocity (km/s) in TEME; Decayed or Diverged where the model fails
    // (a failed state is never given as a position).
    [[nodiscard]] std::variant<OrbitState, OrbitFailure> teme_at(double minutes_since_epoch) const;
    [[nodiscard]] std::variant<OrbitState, OrbitFailure> teme_at(Instant instant) const;
    // The state turned into the Earth-fixed frame (position and velocity, the velocity relative
    // to the rotating Earth).
    [[nodiscard]] std::variant<OrbitState, OrbitFailure> earth_fixed_at(Instant instant) const;
    [[nodiscard]] const ElementSet& elements() const noexcept;

  private:
    Sgp4Orbit() = default;
    ElementSet elements_;
    // Model constants, computed once by make().
    double n0_ = 0, a0_ = 0, e0_ = 0, i0_ = 0, w0_ = 0, raan0_ = 0, m0_ = 0, bstar_ = 0;
    double cosio_ = 0, sinio_ = 0, con41_ = 0, x1mth2_ = 0, x7thm1_ = 0, eta_ = 0;
    double c1_ = 0, c4_ = 0, c5_ = 0, d2_ = 0, d3_ = 0, d4_ = 0;
    double t2cof_ = 0, t3cof_ = 0, t4cof_ = 0, t5cof_ = 0;
    double mdot_ = 0, argpdot_ = 0, nodedot_ = 0, nodecf_ = 0, omgcof_ = 0, xmcof_ = 0;
    double delmo_ = 0, sinmao_ = 0, aycof_ = 0, xlcof_ = 0;
    bool simple_ = false;  // perigee below 220 km: the shorter drag series
};

// Greenwich mean sidereal time in radians, [0, 2 pi): IAU 1982, UT1 taken as UTC.
[[nodiscard]] double greenwich_mean_sidereal_rad(Instant instant);
// Rotation by GMST about z (polar motion neglected).
[[nodiscard]] Vec3 teme_to_earth_fixed(Vec3 teme_km, Instant instant);
// A velocity in TEME to one relative to the rotating Earth, at the position teme_km.
[[nodiscard]] Vec3 teme_velocity_to_earth_fixed(Vec3 teme_km, Vec3 teme_km_s, Instant instant);
// Both at once (the sidereal angle computed once).
[[nodiscard]] OrbitState teme_state_to_earth_fixed(const OrbitState& teme, Instant instant);

// ISO 8601 instants: "2026-12-18T06:00:00Z", "2026-12-18T06:00:00.25Z", or without a zone
// (taken as UTC); an offset "+02:00" or "-05:30" is applied. A space may stand for the 'T'. Leap
// seconds (":60") and instants past year 9999 are refused. The failure is a BadElementSet whose
// message quotes the text and says what is wrong.
[[nodiscard]] std::variant<Instant, OrbitFailure> parse_instant(std::string_view text);
// The same, for callers that checked the text already: NaN seconds when it is not an instant.
[[nodiscard]] Instant instant_from_iso8601(std::string_view text);
// "2026-12-18T06:00:00.000000Z" (microseconds); a text in parentheses for an instant outside
// the years 0000-9999 or NaN.
[[nodiscard]] std::string format_instant(Instant instant);

}  // namespace satroute

#pragma GCC visibility pop
