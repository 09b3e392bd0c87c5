// Points in cubes of space, for the nearest of them to any point without comparing it with
// every one: the links between shells.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "satroute/constellation.h"

namespace satroute {

class NearestIndex {
  public:
    // Indexes points[first, last): the cubes have sides of `cube_km`.
    NearestIndex(std::span<const Vec3> points, std::uint32_t first, std::uint32_t last,
                 double cube_km);

    // The indexed point nearest to `p` by squared distance (the lowest index among equals), if
    // one lies within `max_km`.
    [[nodiscard]] std::optional<std::uint32_t> nearest(const Vec3& p, double max_km) const;

  private:
    [[nodiscard]] int coordinate(double v) const noexcept;
    [[nodiscard]] std::size_t cube(int i, int j, int k) const noexcept {
        return (static_cast<std::size_t>(i) * side_ + static_cast<std::size_t>(j)) * side_ +
               static_cast<std::size_t>(k);
    }

    std::span<const Vec3> points_;
    double cube_km_, low_km_;
    int side_ = 1;
    std::vector<std::uint32_t> start_;
    std::vector<std::uint32_t> members_;
};

}  // namespace satroute
