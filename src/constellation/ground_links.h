// The satellites a ground site sees: above its elevation mask, within range, found through the
// sky index.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "constellation/sky_index.h"

namespace satroute {

struct GroundLink {
    std::uint32_t satellite = 0;
    double range_km = 0.0;
    double sin_elevation = 0.0;
};

struct GroundSight {
    Vec3 position_km;  // the site, Earth-fixed
    Vec3 up;           // its local vertical (unit)
    double min_elevation_deg = 25.0;
    std::uint32_t max_links = 0;  // 0: every satellite seen
    double max_range_km = 0.0;
    // How far (degrees) the local vertical may lean from the direction to the Earth's centre:
    // 0 on a sphere, a fifth of a degree covers the ellipsoid.
    double vertical_lean_deg = 0.0;
};

// Replaces `out` by the satellites seen from `sight`, in satellite order (the highest
// `max_links` of them, when that is set; equal elevations by satellite order).
void satellites_seen(const SkyIndex& index, std::span<const Vec3> satellites,
                     const GroundSight& sight, std::vector<GroundLink>& out);

}  // namespace satroute
