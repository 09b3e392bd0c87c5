// The Earth model SGP4 was fitted with: WGS-72. Element sets are mean elements of that model, so
// propagating them with other constants (WGS-84) gives worse positions, not better.
#pragma once

#include <cmath>

namespace satroute::wgs72 {

inline constexpr double kMu = 398600.8;        // km^3/s^2
inline constexpr double kRadiusKm = 6378.135;  // equatorial radius, km
inline constexpr double kJ2 = 0.001082616;
inline constexpr double kJ3 = -0.00000253881;
inline constexpr double kJ4 = -0.00000165597;
inline constexpr double kJ3OverJ2 = kJ3 / kJ2;
// sqrt(mu / radius^3) in 1/minute: mean motion in radians per minute of an orbit of radius 1.
inline const double kXke = 60.0 / std::sqrt(kRadiusKm * kRadiusKm * kRadiusKm / kMu);

}  // namespace satroute::wgs72
