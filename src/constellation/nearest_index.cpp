#include "constellation/nearest_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "constellation/earth.h"

namespace satroute {

NearestIndex::NearestIndex(std::span<const Vec3> points, std::uint32_t first, std::uint32_t last,
                           double cube_km)
    : points_(points), cube_km_(cube_km), low_km_(0.0) {
    double extent = 1.0;
    for (std::uint32_t k = first; k < last; ++k) {
        const Vec3& p = points[k];
        extent = std::max({extent, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
    }
    // At most 64 cubes a side: points far out share the outer cubes, which only costs time.
    side_ = std::clamp(static_cast<int>(std::ceil(2.0 * extent / cube_km_)) + 1, 1, 64);
    cube_km_ = std::max(cube_km_, 2.0 * extent / (side_ - 1 > 0 ? side_ - 1 : 1));
    low_km_ = -extent;
    std::vector<std::uint32_t> cube_of(last - first);
    start_.assign(static_cast<std::size_t>(side_) * side_ * side_ + 1, 0);
    for (std::uint32_t k = first; k < last; ++k) {
        const Vec3& p = points[k];
        cube_of[k - first] =
            static_cast<std::uint32_t>(cube(coordinate(p.x), coordinate(p.y), coordinate(p.z)));
        ++start_[cube_of[k - first] + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c)
        start_[c] += start_[c - 1];
    members_.resize(last - first);
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::uint32_t k = first; k < last; ++k)
        members_[fill[cube_of[k - first]]++] = k;
}

int NearestIndex::coordinate(double v) const noexcept {
    const double at = std::floor((v - low_km_) / cube_km_);
    if (!(at >= 0.0)) return 0;
    return static_cast<int>(std::min(at, static_cast<double>(side_ - 1)));
}

std::optional<std::uint32_t> NearestIndex::nearest(const Vec3& p, double max_km) const {
    const int ci = coordinate(p.x), cj = coordinate(p.y), ck = coordinate(p.z);
    double best = std::numeric_limits<double>::infinity();
    std::optional<std::uint32_t> found;
    // Rings of cubes at Chebyshev distance r from the point's cube: once a ring is searched,
    // every point not yet met lies at least r cubes away. (A point outside the cubed span sits
    // in an outer cube and may be farther from the rest, never nearer: the bound holds.)
    for (int r = 0; r < side_; ++r) {
        for (int i = std::max(ci - r, 0); i <= std::min(ci + r, side_ - 1); ++i)
            for (int j = std::max(cj - r, 0); j <= std::min(cj + r, side_ - 1); ++j)
                for (int k = std::max(ck - r, 0); k <= std::min(ck + r, side_ - 1); ++k) {
                    if (std::max({std::abs(i - ci), std::abs(j - cj), std::abs(k - ck)}) != r)
                        continue;
                    const std::size_t c = cube(i, j, k);
                    for (std::uint32_t m = start_[c]; m < start_[c + 1]; ++m) {
                        const std::uint32_t q = members_[m];
                        const Vec3& o = points_[q];
                        const double d2 = (o.x - p.x) * (o.x - p.x) + (o.y - p.y) * (o.y - p.y) +
                                          (o.z - p.z) * (o.z - p.z);
                        if (d2 < best || (d2 == best && q < *found)) {
                            best = d2;
                            found = q;
                        }
                    }
                }
        const double reach = r * cube_km_;
        if (found && std::sqrt(best) < reach) break;
        if (reach > max_km) break;
    }
    if (!found || std::sqrt(best) > max_km) return std::nullopt;
    return found;
}

}  // namespace satroute
