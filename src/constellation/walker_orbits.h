// Where the satellites of Walker shells are: circular orbits, two-body or with the secular drift
// of J2, turned into the Earth-fixed frame.
#pragma once

#include <span>
#include <vector>

#include "satroute/constellation.h"

namespace satroute {

// The orbit radius of a shell (km): its altitude over the equatorial radius.
[[nodiscard]] double shell_radius_km(const WalkerShell& shell, const EarthModel& earth) noexcept;

// Appends the Earth-fixed positions (km) at `t` of every satellite of `shells`, shell by shell,
// plane by plane, slot by slot.
void append_walker_positions(std::span<const WalkerShell> shells, const WalkerOptions& options,
                             Instant epoch, Instant t, std::vector<Vec3>& out);

// The angle (radians) the Earth-fixed frame is turned by from the inertial one at `t`.
[[nodiscard]] double earth_angle_rad(const WalkerOptions& options, Instant epoch,
                                     Instant t) noexcept;

}  // namespace satroute
