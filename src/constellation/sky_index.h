// Satellites by the cell of the sky they stand in (the latitude and longitude of their
// direction from the Earth's centre), so that a ground site looks only at the satellites over a
// cap around it instead of at every one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "satroute/constellation.h"

namespace satroute {

class SkyIndex {
  public:
    SkyIndex(std::span<const Vec3> positions_km, double cell_deg = 3.0);

    // The direction of satellite k from the Earth's centre (a unit vector).
    [[nodiscard]] const Vec3& unit(std::uint32_t k) const noexcept { return units_[k]; }

    // The largest distance of a satellite from the Earth's centre (km).
    [[nodiscard]] double max_radius_km() const noexcept { return max_radius_; }

    // Calls visit(index) for every satellite within the central angle `cap_rad` of the
    // direction `unit` (and for some others near it), each once.
    template <class Visit>
    void for_each_near(const Vec3& unit, double cap_rad, Visit&& visit) const {
        LatRows rows = rows_of(unit, cap_rad);
        for (int row = rows.first; row <= rows.last; ++row) {
            if (rows.all_columns) {
                const std::uint32_t* begin = members_.data() + start_[cell(row, 0)];
                const std::uint32_t* end = members_.data() + start_[cell(row, columns_ - 1) + 1];
                for (; begin != end; ++begin)
                    visit(*begin);
                continue;
            }
            for (int c = rows.first_column; c <= rows.last_column; ++c) {
                const int column = ((c % columns_) + columns_) % columns_;
                const std::size_t at = cell(row, column);
                for (std::uint32_t k = start_[at]; k < start_[at + 1]; ++k)
                    visit(members_[k]);
            }
        }
    }

  private:
    struct LatRows {
        int first = 0, last = -1;
        bool all_columns = true;
        int first_column = 0, last_column = -1;  // may pass either end: taken modulo columns
    };
    [[nodiscard]] LatRows rows_of(const Vec3& unit, double cap_rad) const noexcept;
    [[nodiscard]] std::size_t cell(int row, int column) const noexcept {
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
               static_cast<std::size_t>(column);
    }

    double cell_deg_;
    int rows_, columns_;
    double max_radius_ = 0.0;
    std::vector<Vec3> units_;
    std::vector<std::uint32_t> start_;    // members_ of cell c: [start_[c], start_[c + 1])
    std::vector<std::uint32_t> members_;  // satellite indices, by cell, ascending in each
};

}  // namespace satroute
