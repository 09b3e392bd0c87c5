// The Earth's figure and turning: WGS 84 or a sphere, geodetic and Earth-fixed coordinates, the
// local vertical.
#pragma once

#include "satroute/constellation.h"

namespace satroute {

inline constexpr double kWgs84EquatorialKm = 6378.137;
inline constexpr double kWgs84Flattening = 1.0 / 298.257223563;
inline constexpr double kEarthMuKm3S2 = 398600.4418;
inline constexpr double kEarthJ2 = 1.08262668e-3;
inline constexpr double kEarthRotationRadS = 7.2921159e-5;
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegree = kPi / 180.0;

inline double dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 minus(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

// The surface's equatorial and polar radii.
[[nodiscard]] double equatorial_radius_km(const EarthModel& earth) noexcept;
[[nodiscard]] double polar_radius_km(const EarthModel& earth) noexcept;

struct Geodetic {
    double lat_deg = 0.0, lon_deg = 0.0, alt_km = 0.0;
};

// Earth-fixed position of a geodetic point (geocentric latitude on a sphere).
[[nodiscard]] Vec3 earth_fixed_of(const Geodetic& point, const EarthModel& earth) noexcept;
// The geodetic point of an Earth-fixed position (geocentric latitude and radius over the sphere
// on a sphere).
[[nodiscard]] Geodetic geodetic_of(const Vec3& position_km, const EarthModel& earth) noexcept;
// The local vertical (unit) at a geodetic latitude and longitude.
[[nodiscard]] Vec3 up_of(double lat_deg, double lon_deg) noexcept;

// `inertial` turned into the Earth-fixed frame of an Earth turned by `angle_rad` about z.
[[nodiscard]] inline Vec3 turned(const Vec3& inertial, double cos_angle, double sin_angle) {
    return {inertial.x * cos_angle + inertial.y * sin_angle,
            -inertial.x * sin_angle + inertial.y * cos_angle, inertial.z};
}

}  // namespace satroute
