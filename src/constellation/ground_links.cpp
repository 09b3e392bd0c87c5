#include "constellation/ground_links.h"

#include <algorithm>
#include <cmath>

#include "constellation/earth.h"

namespace satroute {

namespace {

// The central angle (radians) within which every satellite no farther than `max_radius` from the
// centre must lie to stand `elevation_deg` or more over the horizon of a point `site_radius`
// from the centre (the horizon taken square to the direction to the centre).
double cap_rad(double site_radius, double max_radius, double elevation_deg) {
    if (elevation_deg <= -90.0 || max_radius <= 0.0) return kPi;
    const double e = elevation_deg * kDegree;
    const double x = site_radius * std::cos(e) / max_radius;
    if (x >= 1.0) return kPi;
    return std::clamp(std::acos(x) - e + 1e-9, 0.0, kPi);
}

}  // namespace

void satellites_seen(const SkyIndex& index, std::span<const Vec3> satellites,
                     const GroundSight& sight, std::vector<GroundLink>& out) {
    out.clear();
    const Vec3& s = sight.position_km;
    const double site_radius = std::sqrt(dot(s, s));
    const Vec3 unit = site_radius > 0.0
                          ? Vec3{s.x / site_radius, s.y / site_radius, s.z / site_radius}
                          : sight.up;
    const double elevation = std::clamp(sight.min_elevation_deg, -90.0, 90.0);
    const double cap =
        cap_rad(site_radius, index.max_radius_km(), elevation - sight.vertical_lean_deg);
    const double cos_cap = std::cos(cap);
    const double sin_mask = std::sin(elevation * kDegree);
    index.for_each_near(unit, cap, [&](std::uint32_t k) {
        if (cap < kPi && dot(index.unit(k), unit) < cos_cap) return;
        const Vec3& p = satellites[k];
        const Vec3 d = minus(p, s);
        const double range = std::sqrt(dot(d, d));
        const double rise = dot(d, sight.up);
        if (rise < sin_mask * range || range > sight.max_range_km) return;
        out.push_back({k, range, range > 0.0 ? rise / range : 1.0});
    });
    if (sight.max_links != 0 && out.size() > sight.max_links) {
        std::sort(out.begin(), out.end(), [](const GroundLink& a, const GroundLink& b) {
            return a.sin_elevation != b.sin_elevation ? a.sin_elevation > b.sin_elevation
                                                      : a.satellite < b.satellite;
        });
        out.resize(sight.max_links);
    }
    std::sort(out.begin(), out.end(),
              [](const GroundLink& a, const GroundLink& b) { return a.satellite < b.satellite; });
}

}  // namespace satroute
