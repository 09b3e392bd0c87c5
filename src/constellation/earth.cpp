/*
 * Converts points between geodetic and Earth-fixed coordinates. Apart from up_of(), each function
 * branches on the model's shape: a sphere uses the model's own radius, the other shape the WGS 84
 * constants. earth_fixed_of() goes out from the surface along the vertical of up_of(), and
 * geodetic_of() undoes that step.
 */
#include "constellation/earth.h"

#include <cmath>

namespace satroute {

double equatorial_radius_km(const EarthModel& earth) noexcept {
    return earth.shape == EarthModel::Shape::Sphere ? earth.sphere_radius_km : kWgs84EquatorialKm;
}

double polar_radius_km(const EarthModel& earth) noexcept {
    return earth.shape == EarthModel::Shape::Sphere ? earth.sphere_radius_km
                                                    : kWgs84EquatorialKm * (1.0 - kWgs84Flattening);
}

Vec3 up_of(double lat_deg, double lon_deg) noexcept {
    const double lat = lat_deg * kDegree, lon = lon_deg * kDegree;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

Vec3 earth_fixed_of(const Geodetic& point, const EarthModel& earth) noexcept {
    const Vec3 up = up_of(point.lat_deg, point.lon_deg);
    if (earth.shape == EarthModel::Shape::Sphere) {
        const double r = earth.sphere_radius_km + point.alt_km;
        return {r * up.x, r * up.y, r * up.z};
    }
    const double e2 = kWgs84Flattening * (2.0 - kWgs84Flattening);
    // Length of the vertical from the surface to the polar axis. On the ellipsoid it misses the
    // centre, hence the factor 1 - e2 on z below.
    const double n = kWgs84EquatorialKm / std::sqrt(1.0 - e2 * up.z * up.z);
    return {(n + point.alt_km) * up.x, (n + point.alt_km) * up.y,
            (n * (1.0 - e2) + point.alt_km) * up.z};
}

Geodetic geodetic_of(const Vec3& p, const EarthModel& earth) noexcept {
    const double lon = std::atan2(p.y, p.x);
    const double xy = std::hypot(p.x, p.y);
    if (earth.shape == EarthModel::Shape::Sphere) {
        const double r = std::sqrt(dot(p, p));
        return {std::asin(p.z / r) / kDegree, lon / kDegree, r - earth.sphere_radius_km};
    }
    // Fixed-point iteration on the latitude: a handful of rounds reach double precision for
    // any point outside the Earth's core.
    const double e2 = kWgs84Flattening * (2.0 - kWgs84Flattening);
    // This start is already exact for a point at altitude 0.
    double lat = std::atan2(p.z, xy * (1.0 - e2));
    double alt = 0.0;
    for (int round = 0; round < 6; ++round) {
        const double s = std::sin(lat), c = std::cos(lat);
        const double n = kWgs84EquatorialKm / std::sqrt(1.0 - e2 * s * s);
        // Dividing xy by the cosine would fail at the poles; this form holds there too, giving |z|
        // less the polar radius.
        alt = xy * c + p.z * s - kWgs84EquatorialKm * kWgs84EquatorialKm / n;
        lat = std::atan2(p.z, xy * (1.0 - e2 * n / (n + alt)));
    }
    return {lat / kDegree, lon / kDegree, alt};
}

}  // namespace satroute
