// Constellations and ground sites, and the network of links they make at any instant.
//
//     std::vector<satroute::WalkerShell> shells{{.altitude_km = 550, .inclination_deg = 53,
//                                               .planes = 72, .per_plane = 22, .phasing = 1}};
//     auto made = satroute::Constellation::walker(shells, epoch);
//     auto sites = satroute::read_sites_file("sites.csv");
//     auto network = std::get<satroute::Constellation>(made).network_at(
//         epoch, std::get<std::vector<satroute::Site>>(sites), satroute::LinkRules{});
//
// A Constellation holds the description of its satellites (Walker shells), not their positions:
// it is cheap to copy and gives the positions of any instant. network_at() gives the same
// Network as load_network() on the three link files write_link_files() writes for the same
// instant: the same nodes in the same order, the same links, ranges rounded to the metre as the
// files write them, the same routes.
//
// Names and link costs. A satellite of a Walker shell is named <shell>-<plane>-<slot>, the plane
// and slot numbered from 0 and written with at least two digits ("SAT1-07-13"), the shell's name
// being "SAT<n>" for the n-th shell (from 1) unless it is given one. The default cost rule,
// `weighted`, weighs a link by the class of its target's last character (graph/link_cost.h):
// a satellite's class then follows its slot's last digit, and a ground site whose name ends in a
// letter is a station. That rule suits the example networks; for geometric studies (shortest
// path in km) a cost rule of the range alone is the right one.
//
// Frames. Positions are Earth-fixed (x toward longitude 0 on the equator, z toward the north
// pole), in km. A Walker shell's right ascensions are counted from the vernal equinox and the
// Earth turns by Greenwich mean sidereal time, unless WalkerOptions::frame says the Earth-fixed
// frame is the inertial one at the epoch (the example generator's frame).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "satroute/cost_rule.h"
#include "satroute/network.h"
#include "satroute/orbit.h"

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// One Walker shell of circular orbits: `planes` planes of `per_plane` satellites each, the
// ascending nodes spread evenly over `spread_deg` (360 for a delta pattern, 180 for a star), the
// satellites of plane p shifted along their orbit by 360 * phasing * p / (planes * per_plane)
// degrees from those of plane 0.
struct WalkerShell {
    std::string name;  // empty: "SAT<n>", n the shell's number from 1
    double altitude_km = 550.0;
    double inclination_deg = 53.0;
    std::uint32_t planes = 1;
    std::uint32_t per_plane = 1;
    std::uint32_t phasing = 0;  // Walker's F, 0 <= phasing < planes
    double spread_deg = 360.0;
    double raan_offset_deg = 0.0;  // right ascension (or longitude) of plane 0's ascending node
};

// The Earth the geometry is done on: the WGS 84 ellipsoid, or a sphere.
struct EarthModel {
    enum class Shape { Wgs84, Sphere };
    Shape shape = Shape::Wgs84;
    double sphere_radius_km = 6371.0;  // for Shape::Sphere
};

struct WalkerOptions {
    // TwoBody: the orbits stay fixed in space. J2: the node and the argument of latitude drift
    // at the secular rates of the Earth's oblateness (J2).
    enum class Model { TwoBody, J2 };
    Model model = Model::TwoBody;
    // Sidereal: right ascensions from the vernal equinox, the Earth turned by Greenwich mean
    // sidereal time. EpochAligned: the Earth-fixed frame is the inertial one at the epoch, and
    // turns from there at the Earth's rate (so a node's right ascension is its longitude then).
    enum class Frame { Sidereal, EpochAligned };
    Frame frame = Frame::Sidereal;
    EarthModel earth;  // the altitudes are over its equatorial radius
};

// A ground site: a gateway or a user terminal, at a geodetic latitude and longitude (degrees)
// and an altitude (km) over the Earth model's surface.
struct Site {
    enum class Role { Gateway, User };
    std::string name;
    double lat_deg = 0.0;
    double lon_deg = 0.0;
    double alt_km = 0.0;
    Role role = Role::User;
    std::optional<double> min_elevation_deg;  // none: LinkRules::min_elevation_deg
};

// Why a constellation, a sites file or a network of an instant could not be made.
struct ConstellationFailure {
    enum class Kind {
        CannotOpen,     // a file could not be opened or read
        BadSites,       // a sites file's header, row or field is wrong
        BadShell,       // a shell's numbers (or a shells file's row) are out of range
        BadElementSet,  // an element-set file could not be read or propagated
        DuplicateName,  // two nodes (satellites or sites) would have the same name
        CannotWrite,    // an output file could not be written
        Build,          // the network builder refused a row
    };
    Kind kind = Kind::BadSites;
    std::string file;      // the file at fault, where there is one
    std::size_t line = 0;  // its line, from 1; 0 when none applies
    std::string column;    // the column at fault, where one is
    std::string value;     // the value at fault, where one is
    std::string message;   // what is wrong, and what to do
    int os_error = 0;      // CannotOpen, CannotWrite: errno, where the system gave one

    // One line: FILE:LINE: column COLUMN: MESSAGE (value "VALUE"), the parts that apply.
    [[nodiscard]] std::string describe() const;
};

// The rules that say which links exist at an instant. The defaults are those of common studies
// and of the example generator.
struct LinkRules {
    // Ground links: a site sees every satellite at least this high over its horizon (the site's
    // own min_elevation_deg first), or only the `max_ground_links` highest of them (0: all).
    double min_elevation_deg = 25.0;
    std::uint32_t max_ground_links = 0;
    double max_ground_range_km = std::numeric_limits<double>::infinity();
    // Links between satellites (+Grid within a shell: fore and aft in the plane, the same slot
    // in the planes either side); `seam_links` false drops the links across the seam of a
    // pattern whose nodes spread over less than 360 degrees (a star). A shell of fewer than
    // three satellites a plane has no links fore and aft, of fewer than three planes none to
    // the sides (they would repeat a link).
    bool grid_links = true;
    bool seam_links = true;
    // Each satellite of a later shell linked both ways to the nearest satellite of the shells
    // before it.
    bool cross_shell_links = true;
    // Every link between satellites must clear the Earth by this margin (the atmosphere), and
    // be no longer than its kind's range; a link that fails either is left out.
    double atmosphere_margin_km = 80.0;
    double max_grid_range_km = 5000.0;
    double max_cross_shell_range_km = 5000.0;
};

// Where a node is at an instant: geodetic latitude and longitude (degrees; geocentric on a
// sphere), altitude over the Earth model (km) and Earth-fixed x, y, z (km).
struct NodePosition {
    enum class Role { Satellite, Gateway, User };
    std::string name;
    Role role = Role::Satellite;
    double lat_deg = 0.0, lon_deg = 0.0, alt_km = 0.0;
    Vec3 earth_fixed_km;
};

// "satellite", "gateway" or "user".
[[nodiscard]] std::string_view position_role_name(NodePosition::Role role) noexcept;

// The links of one instant as rows of the three link files, ranges in metres (the files write
// them in km to 3 decimals). Names are views of the constellation's and the sites' names.
struct InstantLinks {
    struct Row {
        std::uint32_t source;  // an index into names
        std::uint32_t dest;
        std::int64_t range_m;
    };
    std::vector<std::string_view> names;  // satellites first, then the sites
    std::vector<Row> gateway_rows;        // gateway, satellite (loaded as satellite -> gateway)
    std::vector<Row> satellite_rows;      // both directions
    std::vector<Row> user_rows;           // user, satellite
};

class Constellation {
  public:
    // Walker shells, positioned from `epoch`. Fails when a shell's numbers are out of range or
    // two shells have the same name.
    [[nodiscard]] static std::variant<Constellation, ConstellationFailure> walker(
        std::span<const WalkerShell> shells, Instant epoch, const WalkerOptions& options = {});

    // Satellites of element sets, propagated by SGP4 (near-Earth), each named by its name line
    // (OBJECT_NAME), or by its catalogue number when it has none. They have no links between
    // satellites (no shells, no grid): their networks are bent pipes, a site to a satellite to a
    // site. `earth` is the ground's model; the orbits are SGP4's own. Fails on a deep-space
    // set, or when two sets give the same name.
    [[nodiscard]] static std::variant<Constellation, ConstellationFailure> from_element_sets(
        std::span<const ElementSet> sets, const EarthModel& earth = {});
    // The same from a file of two-line element sets, or an OMM CSV file.
    [[nodiscard]] static std::variant<Constellation, ConstellationFailure> from_tle(
        const std::filesystem::path& path, const EarthModel& earth = {});
    [[nodiscard]] static std::variant<Constellation, ConstellationFailure> from_omm(
        const std::filesystem::path& path, const EarthModel& earth = {});

    [[nodiscard]] std::size_t size() const noexcept;
    [[nodiscard]] const std::vector<std::string>& names() const noexcept { return names_; }
    [[nodiscard]] const std::vector<WalkerShell>& shells() const noexcept { return shells_; }
    [[nodiscard]] const WalkerOptions& options() const noexcept { return options_; }
    [[nodiscard]] Instant epoch() const noexcept { return epoch_; }
    // The element sets of the satellites after the shells', in names() order.
    [[nodiscard]] std::vector<ElementSet> element_sets() const;

    // Earth-fixed positions (km) of every satellite at `t`, in names() order. A satellite whose
    // element set cannot be propagated to `t` (decayed, diverged) is at NaN, NaN, NaN; links_at()
    // and network_at() fail on it instead.
    [[nodiscard]] std::vector<Vec3> earth_fixed_at(Instant t) const;

    // The links of the instant `t` between the satellites and `sites`. Fails when a site's name
    // is a satellite's or another site's.
    [[nodiscard]] std::variant<InstantLinks, ConstellationFailure> links_at(
        Instant t, std::span<const Site> sites, const LinkRules& rules = {}) const;

    // The network of the instant `t`: the network load_network() gives for the link files
    // write_link_files() writes.
    [[nodiscard]] std::variant<Network, ConstellationFailure> network_at(
        Instant t, std::span<const Site> sites, const LinkRules& rules = {}) const;
    // The same, its links costed by `cost` (each link's Range kept, as load_network() keeps
    // them): the network load_network() gives for those files with LoadOptions::cost = cost.
    // The files' columns are Source, Dest and Range, so of the column rules only column:Range
    // is one: another column is a failure of kind Build naming it.
    [[nodiscard]] std::variant<Network, ConstellationFailure> network_at(
        Instant t, std::span<const Site> sites, const LinkRules& rules, const CostRule& cost) const;

    // Writes gateways.csv, satellites.csv and users.csv of the instant into `folder` (made if
    // missing), with the header Source,Dest,Range.
    [[nodiscard]] std::optional<ConstellationFailure> write_link_files(
        Instant t, std::span<const Site> sites, const std::filesystem::path& folder,
        const LinkRules& rules = {}) const;

    // Every satellite, then every site, where it is at `t`.
    [[nodiscard]] std::vector<NodePosition> positions(Instant t,
                                                      std::span<const Site> sites = {}) const;

    // Writes positions.csv of the instant (node,lat_deg,lon_deg,alt_km,role,x_km,y_km,z_km).
    [[nodiscard]] std::optional<ConstellationFailure> write_positions_file(
        Instant t, std::span<const Site> sites, const std::filesystem::path& path) const;

  private:
    Constellation() = default;
    std::vector<WalkerShell> shells_;
    WalkerOptions options_;
    Instant epoch_;
    std::vector<std::string> names_;          // made from the shells, kept for the builder
    std::vector<std::uint32_t> shell_first_;  // the first satellite of each shell, and the count
    std::vector<Sgp4Orbit> orbits_;           // the element-set satellites, after the shells'
};

// A sites file: CSV with a header naming the columns name, lat_deg, lon_deg, alt_km and role
// (gateway or user), any order, and optionally min_elevation_deg (empty: the rules' default).
// Failures name the file, the line, the column and the value.
[[nodiscard]] std::variant<std::vector<Site>, ConstellationFailure> parse_sites(
    std::string_view text, std::string_view file_name = {});
[[nodiscard]] std::variant<std::vector<Site>, ConstellationFailure> read_sites_file(
    const std::filesystem::path& path);

// A shells file: CSV with a header naming the columns altitude_km, inclination_deg, planes,
// per_plane, any order, and optionally phasing (0), spread_deg (360), name (SAT<n>) and
// raan_offset_deg (0).
[[nodiscard]] std::variant<std::vector<WalkerShell>, ConstellationFailure> parse_shells(
    std::string_view text, std::string_view file_name = {});
[[nodiscard]] std::variant<std::vector<WalkerShell>, ConstellationFailure> read_shells_file(
    const std::filesystem::path& path);

}  // namespace satroute

#pragma GCC visibility pop
