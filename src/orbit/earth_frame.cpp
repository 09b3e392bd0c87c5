// TEME to the Earth-fixed frame: a rotation about z by Greenwich mean sidereal time (IAU 1982).
// UT1 is taken as UTC (|UT1-UTC| < 0.9 s: up to about 0.5 km along track at LEO) and polar motion
// is neglected (some metres); doc/orbits.md gives the figures.
#include <cmath>
#include <numbers>

#include "satroute/orbit.h"

namespace satroute {

namespace {

// 2000-01-01T12:00:00 UTC (J2000.0, taken on the UT1 scale) in POSIX seconds.
constexpr double kJ2000UnixSeconds = 946728000.0;
constexpr double kSecondsPerCentury = 86400.0 * 36525.0;

// Julian centuries of UT1 since J2000, counted from the POSIX seconds directly so that the
// large Julian day number does not cost precision.
double centuries_ut1(Instant instant) {
    return (instant.unix_seconds - kJ2000UnixSeconds) / kSecondsPerCentury;
}

// The rate of the angle below, rad/s (about 7.2921158553e-5): the rotation of the frame, so that
// a point at rest in it has no velocity.
double sidereal_rate_rad_per_s(Instant instant) {
    const double tut1 = centuries_ut1(instant);
    const double seconds_per_second =
        1.0 +
        (8640184.812866 + 2.0 * 0.093104 * tut1 - 3.0 * 6.2e-6 * tut1 * tut1) / kSecondsPerCentury;
    return seconds_per_second * (std::numbers::pi / 180.0) / 240.0;
}

}  // namespace

double greenwich_mean_sidereal_rad(Instant instant) {
    const double tut1 = centuries_ut1(instant);
    const double seconds = -6.2e-6 * tut1 * tut1 * tut1 + 0.093104 * tut1 * tut1 +
                           (876600.0 * 3600.0 + 8640184.812866) * tut1 + 67310.54841;
    // 240 seconds of sidereal time make one degree.
    double angle = std::fmod(seconds * (std::numbers::pi / 180.0) / 240.0, 2.0 * std::numbers::pi);
    if (angle < 0.0) angle += 2.0 * std::numbers::pi;
    return angle;
}

namespace {

Vec3 turned(Vec3 v, double cos_theta, double sin_theta) {
    return Vec3{cos_theta * v.x + sin_theta * v.y, -sin_theta * v.x + cos_theta * v.y, v.z};
}

// v - w x r, with w = (0, 0, rate): the velocity relative to the turning frame, still in TEME.
Vec3 relative_velocity(Vec3 r, Vec3 v, double rate) {
    return Vec3{v.x + rate * r.y, v.y - rate * r.x, v.z};
}

}  // namespace

Vec3 teme_to_earth_fixed(Vec3 teme_km, Instant instant) {
    const double theta = greenwich_mean_sidereal_rad(instant);
    return turned(teme_km, std::cos(theta), std::sin(theta));
}

Vec3 teme_velocity_to_earth_fixed(Vec3 teme_km, Vec3 teme_km_s, Instant instant) {
    return teme_to_earth_fixed(
        relative_velocity(teme_km, teme_km_s, sidereal_rate_rad_per_s(instant)), instant);
}

OrbitState teme_state_to_earth_fixed(const OrbitState& teme, Instant instant) {
    const double theta = greenwich_mean_sidereal_rad(instant);
    const double c = std::cos(theta), s = std::sin(theta);
    const Vec3 relative =
        relative_velocity(teme.position_km, teme.velocity_km_s, sidereal_rate_rad_per_s(instant));
    return OrbitState{turned(teme.position_km, c, s), turned(relative, c, s)};
}

}  // namespace satroute
