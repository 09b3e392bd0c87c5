// Constellation: Walker shells made and checked, their satellites' names and positions.
#include <cmath>
#include <limits>
#include <unordered_set>

#include "constellation/earth.h"
#include "constellation/walker_orbits.h"

namespace satroute {

std::string ConstellationFailure::describe() const {
    std::string out = file;
    if (line != 0) out += (out.empty() ? "line " : ":") + std::to_string(line);
    if (!out.empty()) out += ": ";
    if (!column.empty()) out += "column " + column + ": ";
    out += message;
    if (!value.empty()) out += " (value \"" + value + "\")";
    return out;
}

std::string_view position_role_name(NodePosition::Role role) noexcept {
    switch (role) {
        case NodePosition::Role::Satellite:
            return "satellite";
        case NodePosition::Role::Gateway:
            return "gateway";
        case NodePosition::Role::User:
            return "user";
    }
    // Reached only by a value outside the three enumerators, so the function still returns a
    // usable name.
    return "satellite";
}

namespace {

// Pads `value` with zeros to the width of the largest index, count - 1, and to two digits at
// least, so a shell's names have equal length and sort in index order. With 72 planes, 5 becomes
// "05"; with 1584, top goes 1583, 158, 15, the width reaches 4 and 7 becomes "0007".
std::string padded(std::uint32_t value, std::uint32_t count) {
    std::size_t width = 2;
    for (std::uint32_t top = count > 0 ? count - 1 : 0; top >= 100; top /= 10)
        ++width;
    std::string digits = std::to_string(value);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}

// `shell` counts from 0 as in the caller's span; the message counts from 1.
ConstellationFailure shell_failure(std::size_t shell, std::string_view column,
                                   std::string_view value, std::string message) {
    ConstellationFailure f;
    f.kind = ConstellationFailure::Kind::BadShell;
    f.column = std::string(column);
    f.value = std::string(value);
    f.message = "shell " + std::to_string(shell + 1) + ": " + std::move(message);
    return f;
}

// Seventeen significant digits tell any two doubles apart, so a value just outside a limit is not
// shown as the limit itself.
std::string text_of(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

}  // namespace

// Shells are checked in order and the first failure is returned, so a Constellation comes out only
// when all of them pass. Satellites are numbered shell by shell, then plane by plane, then along
// the plane, and this index ties names_ to the positions of earth_fixed_at(). An empty span gives
// an empty constellation.
std::variant<Constellation, ConstellationFailure> Constellation::walker(
    std::span<const WalkerShell> shells, Instant epoch, const WalkerOptions& options) {
    if (!std::isfinite(epoch.unix_seconds)) {
        ConstellationFailure f;
        f.kind = ConstellationFailure::Kind::BadShell;
        f.message = "the epoch is not a finite instant";
        return f;
    }
    // The radius matters only for a sphere, since the other shape takes its radii from constants.
    if (options.earth.shape == EarthModel::Shape::Sphere &&
        !(options.earth.sphere_radius_km > 0.0 && std::isfinite(options.earth.sphere_radius_km))) {
        ConstellationFailure f;
        f.kind = ConstellationFailure::Kind::BadShell;
        f.value = text_of(options.earth.sphere_radius_km);
        f.message = "the sphere's radius must be a positive number of km";
        return f;
    }
    Constellation made;
    made.options_ = options;
    made.epoch_ = epoch;
    std::uint64_t total = 0;
    for (std::size_t s = 0; s < shells.size(); ++s) {
        WalkerShell shell = shells[s];
        // `shell` is a copy, so the default name does not reach the caller's data. A third shell
        // without a name becomes SAT3 and its first satellite SAT3-00-00.
        if (shell.name.empty()) shell.name = "SAT" + std::to_string(s + 1);
        // The range checks are written as a negated "inside", because comparisons with NaN are
        // false: a NaN then fails here, where "altitude <= 0" would let it through.
        if (!(shell.altitude_km > 0.0 && shell.altitude_km < 1e6))
            return shell_failure(s, "altitude_km", text_of(shell.altitude_km),
                                 "the altitude must be above 0 and below 1000000 km");
        if (!(shell.inclination_deg >= 0.0 && shell.inclination_deg <= 180.0))
            return shell_failure(s, "inclination_deg", text_of(shell.inclination_deg),
                                 "the inclination must be between 0 and 180 degrees");
        // Must come before the phasing check: with zero planes any phasing is >= planes, and the
        // wrong column would be blamed.
        if (shell.planes == 0 || shell.per_plane == 0)
            return shell_failure(s, shell.planes == 0 ? "planes" : "per_plane",
                                 std::to_string(shell.planes == 0 ? shell.planes : shell.per_plane),
                                 "a shell needs at least one plane of one satellite");
        // Valid factors are 0 to planes - 1, so a shell of one plane takes only 0.
        if (shell.phasing >= shell.planes)
            return shell_failure(s, "phasing", std::to_string(shell.phasing),
                                 "the phasing factor must be below the number of planes (" +
                                     std::to_string(shell.planes) + ")");
        if (!(shell.spread_deg > 0.0 && shell.spread_deg <= 360.0))
            return shell_failure(s, "spread_deg", text_of(shell.spread_deg),
                                 "the nodes' spread must be above 0 and at most 360 degrees "
                                 "(360 for a delta pattern, 180 for a star)");
        if (!std::isfinite(shell.raan_offset_deg))
            return shell_failure(s, "raan_offset_deg", text_of(shell.raan_offset_deg),
                                 "the first node's right ascension must be a finite number");
        // Widened before multiplying: 65536 planes of 65536 satellites would wrap to 0 in 32 bits
        // and pass the limit. The sum cannot wrap in 64 bits either, as `total` is at most
        // 50000000 when a shell is added. The limit is tested before names are made, so an absurd
        // shell costs no memory.
        total += static_cast<std::uint64_t>(shell.planes) * shell.per_plane;
        if (total > 50'000'000)
            return shell_failure(s, "planes", std::to_string(shell.planes),
                                 "the constellation would have more than 50000000 satellites");
        // `total` already includes this shell, so its own count is taken off again. Shells of 4
        // and 6 satellites start at 0 and 4.
        made.shell_first_.push_back(static_cast<std::uint32_t>(
            total - static_cast<std::uint64_t>(shell.planes) * shell.per_plane));
        for (std::uint32_t p = 0; p < shell.planes; ++p)
            for (std::uint32_t i = 0; i < shell.per_plane; ++i)
                made.names_.push_back(shell.name + "-" + padded(p, shell.planes) + "-" +
                                      padded(i, shell.per_plane));
        made.shells_.push_back(std::move(shell));
    }
    // The closing entry, 10 in that example, ends the last shell's range; links_at() reads it as
    // the number of Walker satellites.
    made.shell_first_.push_back(static_cast<std::uint32_t>(total));
    // The set holds views into names_, which must not grow from here on. A clash comes from two
    // shells of one name, or from a shell named SAT2 ahead of an unnamed second one.
    std::unordered_set<std::string_view> seen;
    for (const std::string& name : made.names_)
        if (!seen.insert(name).second) {
            ConstellationFailure f;
            f.kind = ConstellationFailure::Kind::DuplicateName;
            f.value = name;
            f.message = "two satellites have the same name: give the shells distinct names";
            return f;
        }
    return made;
}

std::size_t Constellation::size() const noexcept {
    return names_.size();
}

// Walker positions come first, then those of the element sets, in the order of names_. An orbit
// that fails at `t` still gets an entry, filled with NaN: dropping it would shift every later
// satellite onto another's name.
std::vector<Vec3> Constellation::earth_fixed_at(Instant t) const {
    std::vector<Vec3> out;
    out.reserve(names_.size());
    append_walker_positions(shells_, options_, epoch_, t, out);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const Sgp4Orbit& orbit : orbits_) {
        auto state = orbit.earth_fixed_at(t);
        if (auto* at = std::get_if<OrbitState>(&state))
            out.push_back(at->position_km);
        else
            out.push_back({nan, nan, nan});
    }
    return out;
}

// Satellites come first, in index order, then the sites in the caller's order. A satellite that
// could not be placed keeps its row, with NaN coordinates.
std::vector<NodePosition> Constellation::positions(Instant t, std::span<const Site> sites) const {
    std::vector<NodePosition> out;
    out.reserve(names_.size() + sites.size());
    const std::vector<Vec3> at = earth_fixed_at(t);
    for (std::size_t k = 0; k < at.size(); ++k) {
        const Geodetic g = geodetic_of(at[k], options_.earth);
        out.push_back(
            {names_[k], NodePosition::Role::Satellite, g.lat_deg, g.lon_deg, g.alt_km, at[k]});
    }
    // A site's latitude, longitude and altitude are passed on as given; only the Earth-fixed
    // position is computed.
    for (const Site& site : sites)
        out.push_back({site.name,
                       site.role == Site::Role::Gateway ? NodePosition::Role::Gateway
                                                        : NodePosition::Role::User,
                       site.lat_deg, site.lon_deg, site.alt_km,
                       earth_fixed_of({site.lat_deg, site.lon_deg, site.alt_km}, options_.earth)});
    return out;
}

}  // namespace satroute
