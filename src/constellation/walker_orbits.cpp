/*
 * Computes satellite positions on circular orbits and expresses them in the Earth-fixed frame. For
 * each shell, the radius fixes the angular rates; each satellite's node and angle along the orbit
 * are then advanced from the epoch and rotated into place. One Earth angle serves the whole call,
 * since all positions share the same instant.
 */
#include "constellation/walker_orbits.h"

#include <cmath>

#include "constellation/earth.h"

namespace satroute {

double shell_radius_km(const WalkerShell& shell, const EarthModel& earth) noexcept {
    return equatorial_radius_km(earth) + shell.altitude_km;
}

double earth_angle_rad(const WalkerOptions& options, Instant epoch, Instant t) noexcept {
    // Here the two frames coincide at the epoch, where the angle is 0.
    if (options.frame == WalkerOptions::Frame::EpochAligned)
        return kEarthRotationRadS * (t.unix_seconds - epoch.unix_seconds);
    return greenwich_mean_sidereal_rad(t);
}

void append_walker_positions(std::span<const WalkerShell> shells, const WalkerOptions& options,
                             Instant epoch, Instant t, std::vector<Vec3>& out) {
    const double dt = t.unix_seconds - epoch.unix_seconds;
    const double angle = earth_angle_rad(options, epoch, t);
    const double cos_turn = std::cos(angle), sin_turn = std::sin(angle);
    for (const WalkerShell& shell : shells) {
        const double r = shell_radius_km(shell, options.earth);
        const double inc = shell.inclination_deg * kDegree;
        const double mean_motion = std::sqrt(kEarthMuKm3S2 / (r * r * r));
        double node_rate = 0.0, latitude_rate = mean_motion;
        if (options.model == WalkerOptions::Model::J2) {
            // Secular rates of a circular orbit under J2: the node regresses, and the argument
            // of latitude (perigee plus mean anomaly) gains on the mean motion.
            const double k = 1.5 * kEarthJ2 * (kWgs84EquatorialKm / r) * (kWgs84EquatorialKm / r);
            const double c = std::cos(inc);
            node_rate = -k * mean_motion * c;
            // The correction changes sign with inclination: at 60 degrees c is 0.5, so 4c²-1 is 0
            // and the rate equals the mean motion; at 90 degrees it is slower.
            latitude_rate = mean_motion * (1.0 + k * (4.0 * c * c - 1.0));
        }
        const double cos_inc = std::cos(inc), sin_inc = std::sin(inc);
        const double total = static_cast<double>(shell.planes) * shell.per_plane;
        for (std::uint32_t p = 0; p < shell.planes; ++p) {
            // Dividing by the plane count keeps a full circle's last plane off the first: a 360
            // degree spread over 4 planes gives 0, 90, 180 and 270.
            const double raan = shell.raan_offset_deg * kDegree +
                                shell.spread_deg * kDegree * p / shell.planes + node_rate * dt;
            const double cos_raan = std::cos(raan), sin_raan = std::sin(raan);
            for (std::uint32_t i = 0; i < shell.per_plane; ++i) {
                // With 3 planes of 4 and phasing 1, slots lie 90 degrees apart and each plane
                // leads the previous by 30.
                const double u = 2.0 * kPi * i / shell.per_plane +
                                 2.0 * kPi * shell.phasing * p / total + latitude_rate * dt;
                const double cu = std::cos(u), su = std::sin(u);
                const Vec3 inertial{r * (cos_raan * cu - sin_raan * su * cos_inc),
                                    r * (sin_raan * cu + cos_raan * su * cos_inc),
                                    r * su * sin_inc};
                out.push_back(turned(inertial, cos_turn, sin_turn));
            }
        }
    }
}

}  // namespace satroute
