/*
 * Builds the directed link rows between satellites for one instant. A first pass indexes the
 * satellites of the earlier shells, finds for each later satellite its nearest one there, and
 * notes an accepted pair in the lists of both ends. A second pass walks the shells in order, works
 * out grid neighbours from plane and slot numbers, and writes a satellite's grid rows before its
 * noted ones. Both passes use the same line-of-sight test, and nothing is kept between calls
 * except the rows appended to the caller's vector.
 */
#include "constellation/satellite_links.h"

#include <algorithm>
#include <cmath>

#include "constellation/earth.h"
#include "constellation/nearest_index.h"

namespace satroute {

// nearbyint follows the current rounding mode, which by default sends ties to even: 0.0625 km is
// 62.5 m and gives 62, while 0.1875 km is 187.5 m and gives 188.
std::int64_t range_metres(double km) noexcept {
    return static_cast<std::int64_t>(std::nearbyint(km * 1000.0));
}

bool clears_earth(const Vec3& a0, const Vec3& b0, const EarthModel& earth,
                  double margin_km) noexcept {
    // The ellipsoid raised by the margin, squashed into a sphere by stretching z: the segment
    // stays a segment, and clears the ellipsoid exactly when it clears the sphere.
    const double big = equatorial_radius_km(earth) + margin_km;
    // Scales z so that the raised pole, at polar radius plus margin, lands at distance `big`,
    // level with the raised equator. One radius then serves for the whole surface.
    const double stretch = big / (polar_radius_km(earth) + margin_km);
    const Vec3 a{a0.x, a0.y, a0.z * stretch}, b{b0.x, b0.y, b0.z * stretch};
    const Vec3 d = minus(b, a);
    const double dd = dot(d, d);
    // The place along the segment nearest the centre, held to its ends. From (7000, 0, 0) to (0,
    // 7000, 0), t is 49e6 / 98e6 = 0.5 and the nearest point is about 4950 km out. Coinciding ends
    // make dd zero, and the single point is tested instead of dividing by it.
    const double t = dd > 0.0 ? std::clamp(-dot(a, d) / dd, 0.0, 1.0) : 0.0;
    const Vec3 p{a.x + t * d.x, a.y + t * d.y, a.z + t * d.z};
    return std::sqrt(dot(p, p)) >= big;
}

namespace {

double distance_km(const Vec3& a, const Vec3& b) {
    const Vec3 d = minus(a, b);
    return std::sqrt(dot(d, d));
}

}  // namespace

void append_satellite_rows(std::span<const ShellSpan> shells, std::span<const Vec3> positions,
                           const LinkRules& rules, const EarthModel& earth,
                           std::vector<InstantLinks::Row>& out) {
    const auto count = static_cast<std::uint32_t>(positions.size());
    // Links between shells, found first: each satellite's list is sorted before its rows go out.
    std::vector<std::vector<std::uint32_t>> cross(rules.cross_shell_links ? count : 0);
    // The first shell has none before it, so the search starts at the second. The spans must
    // follow one another in `positions`, since [0, first) is taken to be the earlier shells: with
    // shells of 100, 50 and 30, the third searches 0 to 149 for satellites 150 to 179.
    if (rules.cross_shell_links && shells.size() > 1) {
        for (std::size_t s = 1; s < shells.size(); ++s) {
            const std::uint32_t first = shells[s].first;
            const std::uint32_t end = first + shells[s].shell->planes * shells[s].shell->per_plane;
            const NearestIndex before(positions, 0, first, 500.0);
            for (std::uint32_t k = first; k < end; ++k) {
                // One candidate is tried per satellite: if the Earth blocks the nearest, the next
                // nearest is not looked for.
                const auto j = before.nearest(positions[k], rules.max_cross_shell_range_km);
                if (!j) continue;
                const std::uint32_t low = std::min(*j, k), high = std::max(*j, k);
                if (!clears_earth(positions[low], positions[high], earth,
                                  rules.atmosphere_margin_km))
                    continue;
                // Noted at both ends so that each direction gets its row. A satellite has at most
                // one link to an earlier shell but may collect several from later ones.
                cross[k].push_back(*j);
                cross[*j].push_back(k);
            }
        }
        for (auto& list : cross)
            std::sort(list.begin(), list.end());
    }
    auto emit = [&](std::uint32_t k, std::uint32_t n) {
        out.push_back({k, n, range_metres(distance_km(positions[k], positions[n]))});
    };
    for (const ShellSpan& span : shells) {
        const WalkerShell& shell = *span.shell;
        const std::uint32_t planes = shell.planes, per_plane = shell.per_plane;
        // A shell spread over less than the full circle has a gap between its last plane and its
        // first, so those two are joined only if the rules allow it.
        const bool seam_cut = !rules.seam_links && shell.spread_deg < 360.0;
        for (std::uint32_t p = 0; p < planes; ++p) {
            for (std::uint32_t i = 0; i < per_plane; ++i) {
                const std::uint32_t k = span.first + p * per_plane + i;
                if (rules.grid_links) {
                    // Wraps both numbers round. Callers step back by adding the count less one,
                    // because the numbers are unsigned: with 10 in a plane, slot 0 steps back to
                    // (0 + 9) % 10 = 9.
                    auto at = [&](std::uint32_t pp, std::uint32_t ii) {
                        return span.first + (pp % planes) * per_plane + (ii % per_plane);
                    };
                    std::uint32_t grid[4];
                    int n = 0;
                    // With two in a plane, aft and fore would be the same satellite and its row
                    // would appear twice; with one, it would link to itself. The same holds for
                    // the planes below.
                    if (per_plane >= 3) {
                        grid[n++] = at(p, i + per_plane - 1);
                        grid[n++] = at(p, i + 1);
                    }
                    if (planes >= 3) {
                        // The seam is cut from both sides, at the first plane and at the last, so
                        // that no one-way link remains.
                        if (!(seam_cut && p == 0)) grid[n++] = at(p + planes - 1, i);
                        if (!(seam_cut && p == planes - 1)) grid[n++] = at(p + 1, i);
                    }
                    for (int g = 0; g < n; ++g) {
                        const std::uint32_t o = grid[g];
                        // Testing the pair in index order gives both ends identical arithmetic, so
                        // a link at the very limit is kept or dropped in both directions alike.
                        const std::uint32_t low = std::min(o, k), high = std::max(o, k);
                        if (distance_km(positions[low], positions[high]) >
                                rules.max_grid_range_km ||
                            !clears_earth(positions[low], positions[high], earth,
                                          rules.atmosphere_margin_km))
                            continue;
                        emit(k, o);
                    }
                }
                if (!cross.empty())
                    for (std::uint32_t o : cross[k])
                        emit(k, o);
            }
        }
    }
}

}  // namespace satroute
