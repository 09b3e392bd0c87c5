/*
 * Sorts satellites into cells of latitude and longitude by counting, so that each cell's members
 * form one run of a single array. The constructor does this once and also keeps the unit
 * directions and the largest radius. For a query, rows_of() turns a cap into a block of rows and
 * columns that covers it, and for_each_near() visits the runs in that block.
 */
#include "constellation/sky_index.h"

#include <algorithm>
#include <cmath>

#include "constellation/earth.h"

namespace satroute {

namespace {

// Rounding can leave the ratio a hair beyond 1, where asin gives NaN, hence the clamp. `r` must
// not be zero.
double lat_deg_of(const Vec3& p, double r) {
    return std::asin(std::clamp(p.z / r, -1.0, 1.0)) / kDegree;
}

}  // namespace

SkyIndex::SkyIndex(std::span<const Vec3> positions, double cell_deg)
    : cell_deg_(cell_deg),
      rows_(static_cast<int>(std::ceil(180.0 / cell_deg))),
      columns_(static_cast<int>(std::ceil(360.0 / cell_deg))) {
    std::vector<std::uint32_t> cell_of(positions.size());
    units_.reserve(positions.size());
    // One entry more than there are cells. Counts go in one place late, so that the running sum
    // turns them into starts: counts of 2, 0 and 3 become 0, 2, 2, 5.
    start_.assign(static_cast<std::size_t>(rows_) * columns_ + 1, 0);
    for (std::size_t k = 0; k < positions.size(); ++k) {
        const Vec3& p = positions[k];
        const double r = std::sqrt(dot(p, p));
        max_radius_ = std::max(max_radius_, r);
        units_.push_back(r > 0.0 ? Vec3{p.x / r, p.y / r, p.z / r} : Vec3{0.0, 0.0, 1.0});
        const double lat = r > 0.0 ? lat_deg_of(p, r) : 0.0;
        const double lon = std::atan2(p.y, p.x) / kDegree;
        // Latitude 90 would fall in a row past the last: with 3 degree cells it gives 60, which is
        // held to 59.
        const int row =
            std::clamp(static_cast<int>(std::floor((lat + 90.0) / cell_deg_)), 0, rows_ - 1);
        // Longitude 180 wraps to column 0, beside -180, which is the same meridian.
        const int column =
            ((static_cast<int>(std::floor((lon + 180.0) / cell_deg_)) % columns_) + columns_) %
            columns_;
        cell_of[k] = static_cast<std::uint32_t>(cell(row, column));
        ++start_[cell_of[k] + 1];
    }
    for (std::size_t c = 1; c < start_.size(); ++c)
        start_[c] += start_[c - 1];
    members_.resize(positions.size());
    // The next free place in each cell. Taking satellites in index order leaves each cell
    // ascending.
    std::vector<std::uint32_t> fill(start_.begin(), start_.end() - 1);
    for (std::size_t k = 0; k < positions.size(); ++k)
        members_[fill[cell_of[k]]++] = static_cast<std::uint32_t>(k);
}

SkyIndex::LatRows SkyIndex::rows_of(const Vec3& unit, double cap_rad) const noexcept {
    LatRows rows;
    const double lat = std::asin(std::clamp(unit.z, -1.0, 1.0)) / kDegree;
    const double cap_deg = cap_rad / kDegree;
    const double low = lat - cap_deg, high = lat + cap_deg;
    rows.first = std::clamp(static_cast<int>(std::floor((low + 90.0) / cell_deg_)), 0, rows_ - 1);
    rows.last = std::clamp(static_cast<int>(std::floor((high + 90.0) / cell_deg_)), 0, rows_ - 1);
    // A cap that holds no pole spans the longitudes within asin(sin cap / cos lat) of its
    // centre.
    const double cos_lat = std::cos(lat * kDegree);
    // At latitude 60 a cap of 10 degrees reaches asin(0.174 / 0.5), about 20.3 degrees, each side
    // in longitude. With 3 degree cells and longitude 0 that is columns 53 to 66. Where a pole is
    // inside the cap this fails, and the rows keep all their columns.
    if (cap_rad < kPi / 2 && low > -90.0 && high < 90.0 && cos_lat > std::sin(cap_rad)) {
        const double half = std::asin(std::sin(cap_rad) / cos_lat) / kDegree;
        const double lon = std::atan2(unit.y, unit.x) / kDegree;
        const int first = static_cast<int>(std::floor((lon - half + 180.0) / cell_deg_));
        const int last = static_cast<int>(std::floor((lon + half + 180.0) / cell_deg_));
        // The columns are left unwrapped and may be negative. A range as wide as the circle stays
        // with all columns, since wrapping a longer one would visit some cells twice.
        if (last - first + 1 < columns_) {
            rows.all_columns = false;
            rows.first_column = first;
            rows.last_column = last;
        }
    }
    return rows;
}

}  // namespace satroute
