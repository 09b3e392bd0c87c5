// The links between satellites at an instant: +Grid within each Walker shell, and from each
// satellite of a later shell to the nearest satellite of the shells before it, each kept only
// when its line of sight clears the Earth and the atmosphere and it is within its kind's range.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "satroute/constellation.h"

namespace satroute {

// A shell's satellites are [first, first + planes * per_plane) of the positions.
struct ShellSpan {
    const WalkerShell* shell = nullptr;
    std::uint32_t first = 0;
};

// The satellite rows, source by source in satellite order: each satellite's grid neighbours
// (aft, fore, the plane before, the plane after), then its links between shells in satellite
// order. Every link is there in both directions.
void append_satellite_rows(std::span<const ShellSpan> shells, std::span<const Vec3> positions,
                           const LinkRules& rules, const EarthModel& earth,
                           std::vector<InstantLinks::Row>& out);

// Whether the segment a-b stays `margin_km` or more above the Earth model's surface.
[[nodiscard]] bool clears_earth(const Vec3& a, const Vec3& b, const EarthModel& earth,
                                double margin_km) noexcept;

// Range in metres, rounded to the nearest (ties to even), as the link files write it.
[[nodiscard]] std::int64_t range_metres(double km) noexcept;

}  // namespace satroute
