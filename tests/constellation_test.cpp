// The constellation layer: ground links and links between shells held against brute force on
// random constellations, the Earth models, the star pattern's seam, J2's drift, and the sites
// and shells files' refusals.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "constellation/earth.h"
#include "constellation/satellite_links.h"
#include "satroute/constellation.h"

namespace satroute {
namespace {

// Radians in one degree: multiply to get radians, divide to get back to degrees.
constexpr double kDeg = 3.14159265358979323846 / 180.0;

// ADD_FAILURE records the reason without stopping the test; std::get then throws on the failure
// value, so a caller never goes on with a constellation that was not made.
Constellation walker_or_fail(const std::vector<WalkerShell>& shells, const WalkerOptions& o = {},
                             Instant epoch = {1.8e9}) {
    auto made = Constellation::walker(shells, epoch, o);
    if (auto* f = std::get_if<ConstellationFailure>(&made)) ADD_FAILURE() << f->describe();
    return std::get<Constellation>(std::move(made));
}

InstantLinks links_or_fail(const Constellation& c, Instant t, const std::vector<Site>& sites,
                           const LinkRules& rules) {
    auto made = c.links_at(t, sites, rules);
    if (auto* f = std::get_if<ConstellationFailure>(&made)) ADD_FAILURE() << f->describe();
    return std::get<InstantLinks>(std::move(made));
}

// The ground rows every site would have if it were held against every satellite, worked out
// here from the site's latitude and longitude with the textbook formulas.
std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int64_t>> brute_ground_rows(
    const std::vector<Vec3>& sats, const std::vector<Site>& sites, std::size_t first_site,
    const EarthModel& earth, const LinkRules& rules) {
    // Rows are (site index, satellite index, range in metres). Sites are numbered after the
    // satellites, so site s has index first_site + s.
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int64_t>> rows;
    const double a = earth.shape == EarthModel::Shape::Sphere ? earth.sphere_radius_km : 6378.137;
    // The first eccentricity squared. Zero turns the ellipsoid formulas below into those of a
    // sphere, so one path serves both shapes.
    const double e2 = earth.shape == EarthModel::Shape::Sphere ? 0.0 : 6.69437999014e-3;
    for (std::size_t s = 0; s < sites.size(); ++s) {
        const double lat = sites[s].lat_deg * kDeg, lon = sites[s].lon_deg * kDeg;
        // The ellipsoid's radius of curvature in the prime vertical: from the surface along the
        // normal to the polar axis. It varies with latitude, and for a sphere it is just a.
        const double n = a / std::sqrt(1 - e2 * std::sin(lat) * std::sin(lat));
        const double h = sites[s].alt_km;
        const double px = (n + h) * std::cos(lat) * std::cos(lon);
        const double py = (n + h) * std::cos(lat) * std::sin(lon);
        const double pz = (n * (1 - e2) + h) * std::sin(lat);
        // The unit normal of the ellipsoid at the site. Elevation is measured from the plane at
        // right angles to it, not from the line to the Earth's centre, which differs from it on
        // WGS 84 away from the poles and the equator.
        const double ux = std::cos(lat) * std::cos(lon), uy = std::cos(lat) * std::sin(lon),
                     uz = std::sin(lat);
        // A site's own mask replaces the rules' mask even when it is the lower of the two.
        const double mask = sites[s].min_elevation_deg.value_or(rules.min_elevation_deg);
        std::vector<std::pair<double, std::uint32_t>> seen;
        for (std::uint32_t k = 0; k < sats.size(); ++k) {
            const double dx = sats[k].x - px, dy = sats[k].y - py, dz = sats[k].z - pz;
            const double range = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double elevation = std::asin((dx * ux + dy * uy + dz * uz) / range) / kDeg;
            // Both limits are inclusive: a satellite exactly at the mask or at the longest range
            // still counts.
            if (elevation >= mask && range <= rules.max_ground_range_km)
                seen.push_back({elevation, k});
        }
        // A cap of 0 means no cap. Otherwise the highest satellites stay, the lower index winning
        // a tie in elevation.
        if (rules.max_ground_links != 0 && seen.size() > rules.max_ground_links) {
            std::sort(seen.begin(), seen.end(), [](auto& x, auto& y) {
                return x.first != y.first ? x.first > y.first : x.second < y.second;
            });
            seen.resize(rules.max_ground_links);
        }
        // Back to satellite order after the sort by elevation, because the caller compares the
        // rows as a sequence and not as a set.
        std::sort(seen.begin(), seen.end(), [](auto& x, auto& y) { return x.second < y.second; });
        for (auto& [elevation, k] : seen) {
            const double dx = sats[k].x - px, dy = sats[k].y - py, dz = sats[k].z - pz;
            rows.emplace_back(static_cast<std::uint32_t>(first_site + s), k,
                              std::llround(1000 * std::sqrt(dx * dx + dy * dy + dz * dz)));
        }
    }
    return rows;
}

// Random shells, sites and rules, with the round number choosing the combination. The generator
// has a fixed seed, so a failing round can be run again with the same inputs.
TEST(ConstellationGroundLinks, EverySiteSeesWhatBruteForceSees) {
    std::mt19937_64 random(20261218);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 24; ++round) {
        std::vector<WalkerShell> shells;
        const int shell_count = 1 + round % 3;
        for (int s = 0; s < shell_count; ++s) {
            WalkerShell shell;
            shell.altitude_km = 300 + unit(random) * 1700;
            shell.inclination_deg = unit(random) * 180;
            shell.planes = 1 + static_cast<std::uint32_t>(unit(random) * 30);
            shell.per_plane = 1 + static_cast<std::uint32_t>(unit(random) * 30);
            // Truncation keeps this below the number of planes, as the walker requires: with 4
            // planes it gives 0 to 3, and a phasing of 4 is refused.
            shell.phasing = static_cast<std::uint32_t>(unit(random) * shell.planes);
            // Odd rounds spread the planes over half a turn and even rounds over the full turn.
            shell.spread_deg = round % 2 ? 180.0 : 360.0;
            shells.push_back(shell);
        }
        WalkerOptions options;
        options.earth.shape = round % 4 < 2 ? EarthModel::Shape::Wgs84 : EarthModel::Shape::Sphere;
        options.model = round % 3 == 0 ? WalkerOptions::Model::J2 : WalkerOptions::Model::TwoBody;
        const Constellation c = walker_or_fail(shells, options);
        std::vector<Site> sites;
        for (int k = 0; k < 300; ++k) {
            Site site;
            site.name = "S" + std::to_string(k) + "X";
            // Some at the poles and on the date line, where the index's cells wrap or close.
            site.lat_deg = k % 50 == 0   ? 90.0
                           : k % 50 == 1 ? -90.0
                                         : std::asin(2 * unit(random) - 1) / kDeg;
            site.lon_deg = k % 25 == 2 ? 180.0 : k % 25 == 3 ? -180.0 : unit(random) * 360 - 180;
            site.alt_km = k % 7 == 0 ? unit(random) * 5 : 0.0;
            site.role = k % 3 == 0 ? Site::Role::Gateway : Site::Role::User;
            // Own masks run from -10 to 90 degrees: a negative one lets in satellites below the
            // horizon, and one near 90 leaves hardly any.
            if (k % 5 == 0) site.min_elevation_deg = unit(random) * 100 - 10;
            sites.push_back(site);
        }
        LinkRules rules;
        rules.min_elevation_deg = round % 5 == 0 ? 0.0 : 10 + unit(random) * 30;
        // Rounds 3, 7, 11 and so on cap the links, and rounds 5, 11, 17 and 23 limit the range, so
        // rounds 11 and 23 apply both at once.
        rules.max_ground_links = round % 4 == 3 ? 3 : 0;
        if (round % 6 == 5) rules.max_ground_range_km = 1500;
        const Instant t{1.8e9 + unit(random) * 86400};
        const InstantLinks links = links_or_fail(c, t, sites, rules);
        const auto expected =
            brute_ground_rows(c.earth_fixed_at(t), sites, c.size(), options.earth, rules);
        std::vector<std::tuple<std::uint32_t, std::uint32_t, std::int64_t>> found;
        // Gateway and user rows come site by site, each site's own kind in its own file.
        std::vector<InstantLinks::Row> all = links.gateway_rows;
        all.insert(all.end(), links.user_rows.begin(), links.user_rows.end());
        // Gateway rows stand before user rows here, while the expected rows follow the site order.
        // Sorting by source alone brings the sites into order, and the stable sort keeps the rows
        // of one site as the library gave them, so their satellite order is tested too.
        std::stable_sort(all.begin(), all.end(),
                         [](auto& x, auto& y) { return x.source < y.source; });
        for (auto& row : all)
            found.emplace_back(row.source, row.dest, row.range_m);
        ASSERT_EQ(found, expected) << "round " << round;
        // The merged list no longer tells which file a row came from, so the role is checked on
        // the gateway rows themselves. Taking the satellite count off the source gives the
        // position in `sites`.
        for (auto& row : links.gateway_rows)
            EXPECT_EQ(sites[row.source - c.size()].role, Site::Role::Gateway);
    }
}

// The expected links come from a search over all satellites of the earlier shells, not just those
// of the shell before. With three shells, a satellite of the third may link to the first or the
// second.
TEST(ConstellationCrossShellLinks, EachLaterSatelliteLinksItsNearestEarlierOne) {
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 8; ++round) {
        std::vector<WalkerShell> shells;
        for (int s = 0; s < 3; ++s)
            shells.push_back({"", 400 + unit(random) * 800, unit(random) * 180,
                              3 + static_cast<std::uint32_t>(unit(random) * 20),
                              3 + static_cast<std::uint32_t>(unit(random) * 20), 0, 360.0, 0.0});
        const Constellation c = walker_or_fail(shells);
        LinkRules rules;
        // Without grid links, satellite_rows holds just the links between shells, so it can be
        // compared whole.
        rules.grid_links = false;
        rules.atmosphere_margin_km = 0;
        // Odd rounds have in effect no range limit, which leaves the Earth as the one thing that
        // can block a link; even rounds stop at 900 km.
        rules.max_cross_shell_range_km = round % 2 ? 1e9 : 900;
        const Instant t{1.8e9 + round * 777.0};
        const InstantLinks links = links_or_fail(c, t, {}, rules);
        const std::vector<Vec3> at = c.earth_fixed_at(t);
        std::set<std::pair<std::uint32_t, std::uint32_t>> expected;
        std::uint32_t first = 0;
        for (std::size_t s = 0; s < shells.size(); ++s) {
            const std::uint32_t end = first + shells[s].planes * shells[s].per_plane;
            // The test on s skips the first shell, which has no earlier shell to link to.
            for (std::uint32_t k = first; s > 0 && k < end; ++k) {
                std::uint32_t best = 0;
                double best_d2 = INFINITY;
                for (std::uint32_t j = 0; j < first; ++j) {
                    const Vec3 d = minus(at[j], at[k]);
                    if (dot(d, d) < best_d2) best_d2 = dot(d, d), best = j;
                }
                // The nearest satellite is the sole candidate: when it is too far or hidden by the
                // Earth, no link is expected, even if a farther one could be seen.
                if (std::sqrt(best_d2) > rules.max_cross_shell_range_km ||
                    !clears_earth(at[best], at[k], EarthModel{}, 0.0))
                    continue;
                // A link appears as two rows, one for each direction.
                expected.insert({k, best});
                expected.insert({best, k});
            }
            first = end;
        }
        std::set<std::pair<std::uint32_t, std::uint32_t>> found;
        for (auto& row : links.satellite_rows)
            found.insert({row.source, row.dest});
        EXPECT_EQ(found, expected) << "round " << round;
        // The set would hide a row given twice; equal sizes show that there is none.
        EXPECT_EQ(found.size(), links.satellite_rows.size());
    }
}

// Takes points to Earth-fixed coordinates and back on both Earth shapes. Odd points reach up to
// 40,000 km, while even ones stay between 1 km below and 9 km above the surface.
TEST(ConstellationGeometry, GeodeticPointsComeBackFromTheirEarthFixedPositions) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (auto shape : {EarthModel::Shape::Wgs84, EarthModel::Shape::Sphere}) {
        EarthModel earth;
        earth.shape = shape;
        for (int k = 0; k < 2000; ++k) {
            const Geodetic g{unit(random) * 180 - 90, unit(random) * 360 - 180,
                             k % 2 ? unit(random) * 40000 : unit(random) * 10 - 1};
            const Geodetic back = geodetic_of(earth_fixed_of(g, earth), earth);
            EXPECT_NEAR(back.lat_deg, g.lat_deg, 1e-9);
            // Longitude loses its meaning at a pole: the distance to the axis shrinks towards
            // zero, and rounding in x and y turns into a large error in the angle. Latitude and
            // altitude are still checked there.
            if (std::abs(g.lat_deg) < 89.999) {
                EXPECT_NEAR(back.lon_deg, g.lon_deg, 1e-9);
            }
            EXPECT_NEAR(back.alt_km, g.alt_km, 1e-6);
        }
    }
    // The WGS 84 poles and equator.
    const Vec3 pole = earth_fixed_of({90, 0, 0}, EarthModel{});
    // At the pole z is the semi-minor axis, and at latitude 0, longitude 90 the y axis carries the
    // semi-major axis. These fixed values would catch an error that the round trip cancels out.
    EXPECT_NEAR(pole.z, 6356.752314245, 1e-6);
    EXPECT_NEAR(earth_fixed_of({0, 90, 0}, EarthModel{}).y, 6378.137, 1e-9);
}

TEST(ConstellationGeometry, LinesOfSightClearTheEarthAndTheMargin) {
    const EarthModel wgs84;
    EarthModel sphere;
    sphere.shape = EarthModel::Shape::Sphere;
    struct Case {
        Vec3 a, b;
        const EarthModel* earth;
        double margin;
        bool clears;
    };
    // The lines at 6440 km lie between two limits. On the sphere a margin of 80 blocks below 6371
    // + 80 = 6451, and a margin of 60 lets them through above 6431. Over the WGS 84 pole the limit
    // is about 6357 + 80 = 6437, so the same height clears with the full margin.
    const Case cases[] = {
        {{7000, 0, 0}, {-7000, 0, 0}, &wgs84, 80, false},        // through the centre
        {{7000, 0, 0}, {7000, 100, 0}, &wgs84, 80, true},        // short, high
        {{6500, -3000, 0}, {6500, 3000, 0}, &sphere, 80, true},  // closest 6500 > 6451
        {{6440, -3000, 0}, {6440, 3000, 0}, &sphere, 80, false},
        {{6440, -3000, 0}, {6440, 3000, 0}, &sphere, 60, true},
        // Over the pole the WGS 84 surface is 21 km lower than at the equator.
        {{-3000, 0, 6440}, {3000, 0, 6440}, &wgs84, 80, true},
        {{-3000, 0, 6440}, {3000, 0, 6440}, &sphere, 80, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clears_earth(c.a, c.b, *c.earth, c.margin), c.clears)
            << c.a.x << "," << c.a.z << " margin " << c.margin;
}

// Both shells have 6 planes of 11 satellites and differ, apart from their names, just in how far
// the planes are spread: half a turn for the star, a full turn for the delta. The seam is the pair
// of the first and last planes.
TEST(ConstellationGridLinks, AStarPatternsSeamIsCutOnlyWhenAsked) {
    const WalkerShell star{"P", 780, 86.4, 6, 11, 0, 180.0, 0.0};
    const WalkerShell delta{"D", 780, 86.4, 6, 11, 0, 360.0, 0.0};
    for (bool seam : {true, false})
        for (const WalkerShell& shell : {star, delta}) {
            const Constellation c = walker_or_fail({shell});
            LinkRules rules;
            rules.seam_links = seam;
            // Only the seam rule: no range limit, and lines of sight through the Earth allowed.
            rules.max_grid_range_km = INFINITY;
            // A margin this far below zero leaves no line of sight blocked, so the row counts
            // depend on the grid and the seam alone.
            rules.atmosphere_margin_km = -1e9;
            const InstantLinks links = links_or_fail(c, {1.8e9}, {}, rules);
            int across = 0;
            for (auto& row : links.satellite_rows) {
                // Satellites are numbered plane by plane, so dividing by the 11 in a plane gives
                // the plane: satellite 57 is in plane 5.
                const auto pa = row.source / 11, pb = row.dest / 11;
                if ((pa == 0 && pb == 5) || (pa == 5 && pb == 0)) ++across;
            }
            const bool cut = !seam && shell.spread_deg < 360;
            // Crossing the seam takes 11 links in two directions, hence 22 rows. The delta pattern
            // keeps them even with seam_links off, since its first and last planes are ordinary
            // neighbours.
            EXPECT_EQ(across, cut ? 0 : 22) << shell.name << " seam " << seam;
            // Four neighbours for each of 66 satellites make 264 rows, or 242 with the seam cut.
            EXPECT_EQ(links.satellite_rows.size(), 6u * 11 * 4 - (cut ? 22u : 0u));
        }
}

TEST(ConstellationOrbits, J2TurnsASunSynchronousPlaneWithTheSun) {
    // 560 km at 97.6 degrees: the node turns about 0.9856 degrees a day eastward.
    const WalkerShell shell{"SSO", 560, 97.6, 1, 8, 0, 360.0, 0.0};
    // The longitude of the ascending node, in degrees, `days` after the epoch. The tests subtract
    // its value at day 0, so where the plane starts does not matter.
    auto node_deg = [&](WalkerOptions::Model model, double days) {
        WalkerOptions o;
        o.model = model;
        const Constellation c = walker_or_fail({shell}, o, {1.8e9});
        const Instant t{1.8e9 + days * 86400};
        const std::vector<Vec3> at = c.earth_fixed_at(t);
        // Back into the inertial frame, then the plane's normal and its node.
        const double g = greenwich_mean_sidereal_rad(t);
        auto inertial = [&](const Vec3& p) {
            // Earth-fixed axes turn with the Earth. Rotating by the sidereal angle about z undoes
            // that, as otherwise the daily spin would swamp a drift of about one degree a day.
            return Vec3{p.x * std::cos(g) - p.y * std::sin(g),
                        p.x * std::sin(g) + p.y * std::cos(g), p.z};
        };
        // Satellites 0 and 1 share the shell's one plane, so the cross product of their positions
        // is normal to it. Its length does not matter to the angle.
        const Vec3 a = inertial(at[0]), b = inertial(at[1]);
        const Vec3 n{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        // The normal of a plane with inclination i and node W points along (sin i sin W, -sin i
        // cos W, cos i), so atan2(x, -y) gives W.
        return std::atan2(n.x, -n.y) / kDeg;
    };
    // Two-body motion keeps the plane fixed in inertial space, so the node must not move. This
    // also shows that the change back to the inertial frame adds no drift of its own.
    EXPECT_NEAR(
        node_deg(WalkerOptions::Model::TwoBody, 10) - node_deg(WalkerOptions::Model::TwoBody, 0),
        0.0, 1e-9);
    // Ten days at 0.9856 degrees a day make 9.856. The tolerance allows for 560 km and 97.6
    // degrees being rounded values.
    EXPECT_NEAR(node_deg(WalkerOptions::Model::J2, 10) - node_deg(WalkerOptions::Model::J2, 0),
                9.856, 0.15);
}

TEST(ConstellationWalker, RefusesShellsOutOfRange) {
    struct Case {
        WalkerShell shell;
        const char* column;
    };
    // Every row breaks one field and names the column that must be blamed. NAN is there because it
    // compares false with any limit, so a plain check such as altitude <= 0 would let it through.
    // The phasing of 4 is refused because it must stay below the 4 planes.
    const Case cases[] = {
        {{"", 0, 53, 1, 1, 0, 360, 0}, "altitude_km"},
        {{"", NAN, 53, 1, 1, 0, 360, 0}, "altitude_km"},
        {{"", 550, 181, 1, 1, 0, 360, 0}, "inclination_deg"},
        {{"", 550, 53, 0, 1, 0, 360, 0}, "planes"},
        {{"", 550, 53, 1, 0, 0, 360, 0}, "per_plane"},
        {{"", 550, 53, 4, 1, 4, 360, 0}, "phasing"},
        {{"", 550, 53, 4, 1, 0, 0, 0}, "spread_deg"},
        {{"", 550, 53, 4, 1, 0, 361, 0}, "spread_deg"},
    };
    for (const Case& c : cases) {
        auto made = Constellation::walker(std::vector<WalkerShell>{c.shell}, {0});
        ASSERT_TRUE(std::holds_alternative<ConstellationFailure>(made)) << c.column;
        const auto& f = std::get<ConstellationFailure>(made);
        EXPECT_EQ(f.kind, ConstellationFailure::Kind::BadShell);
        EXPECT_EQ(f.column, c.column);
        // Shells are counted from 1 in the message, though they are indexed from 0.
        EXPECT_NE(f.describe().find("shell 1: "), std::string::npos) << f.describe();
    }
    // Two shells of one name would give their satellites the same names.
    auto twice = Constellation::walker(
        std::vector<WalkerShell>{{"A", 550, 53, 2, 2, 0, 360, 0}, {"A", 560, 53, 2, 2, 0, 360, 0}},
        {0});
    ASSERT_TRUE(std::holds_alternative<ConstellationFailure>(twice));
    EXPECT_EQ(std::get<ConstellationFailure>(twice).kind,
              ConstellationFailure::Kind::DuplicateName);
    // The value is the first name that both shells would produce: plane 0, slot 0.
    EXPECT_EQ(std::get<ConstellationFailure>(twice).value, "A-00-00");
}

TEST(ConstellationSites, RefusalsNameTheLineColumnAndValue) {
    const std::string head = "name,lat_deg,lon_deg,alt_km,role\n";
    struct Case {
        std::string text;
        std::size_t line;
        std::string column, value;
    };
    const Case cases[] = {
        {"", 0, "", ""},
        {"name,lat_deg,lon_deg,role\nA,1,2,user\n", 1, "alt_km", ""},
        {head + "A,1,2,0,user\nB,91,2,0,user\n", 3, "lat_deg", "91"},
        {head + "A,north,2,0,user\n", 2, "lat_deg", "north"},
        {head + "A,1,nan,0,user\n", 2, "lon_deg", "nan"},
        {head + "A,1,2,,user\n", 2, "alt_km", ""},
        {head + "A,1,2,0,satellite\n", 2, "role", "satellite"},
        {head + "A,1,2,0\n", 2, "", ""},  // field count
        {head + "A,1,2,0,user\n\r\nA,1,2,0,gateway\n", 4, "name", "A"},
        {head + ",1,2,0,user\n", 2, "name", ""},
        {"name,lat_deg,lon_deg,alt_km,role,min_elevation_deg\nA,1,2,0,user,95\n", 2,
         "min_elevation_deg", "95"},
        {"name,name,lat_deg\n", 1, "", ""},
    };
    for (const Case& c : cases) {
        auto read = parse_sites(c.text, "sites.csv");
        ASSERT_TRUE(std::holds_alternative<ConstellationFailure>(read)) << c.text;
        const auto& f = std::get<ConstellationFailure>(read);
        EXPECT_EQ(f.line, c.line) << c.text << f.describe();
        EXPECT_EQ(f.column, c.column) << c.text << f.describe();
        EXPECT_EQ(f.value, c.value) << c.text << f.describe();
        // rfind with position 0 tests for a prefix. The path is followed by a line number, or by a
        // colon and a space when the failure has no line.
        EXPECT_EQ(f.describe().rfind(c.line ? "sites.csv:" : "sites.csv: ", 0), 0u) << f.describe();
    }
}

TEST(ConstellationSites, ReadsQuotedNamesAnyColumnOrderAndOwnMasks) {
    // One text gathers the forms a reader must accept: a byte order mark, columns in another
    // order, mixed line endings, a quoted name with a comma and doubled quotes, spaces around a
    // number, a blank line and an exponent.
    auto read = parse_sites(
        "\xEF\xBB\xBFrole,min_elevation_deg,name,alt_km,lon_deg,lat_deg\r\n"
        "gateway,,\"GW, \"\"Quoted\"\"\",0.1,-70.5, 12.5 \r\n\r\nuser,40,UT_A,0,1e1,-3\n",
        "s.csv");
    ASSERT_TRUE(std::holds_alternative<std::vector<Site>>(read))
        << std::get<ConstellationFailure>(read).describe();
    const auto& sites = std::get<std::vector<Site>>(read);
    ASSERT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites[0].name, "GW, \"Quoted\"");
    EXPECT_EQ(sites[0].role, Site::Role::Gateway);
    EXPECT_EQ(sites[0].lat_deg, 12.5);
    EXPECT_EQ(sites[0].lon_deg, -70.5);
    EXPECT_EQ(sites[0].alt_km, 0.1);
    // An empty mask cell stays unset instead of becoming 0, so the site falls back to the mask of
    // the rules.
    EXPECT_FALSE(sites[0].min_elevation_deg);
    EXPECT_EQ(sites[1].min_elevation_deg, 40.0);
    EXPECT_EQ(sites[1].lon_deg, 10.0);
}

TEST(ConstellationShells, ReadsTheOptionalColumnsAndRefusesBadNumbers) {
    auto read = parse_shells(
        "altitude_km,inclination_deg,planes,per_plane,spread_deg,name\n550,53,72,22,,A\n"
        "780,86.4,6,11,180,B\n",
        "shells.csv");
    ASSERT_TRUE(std::holds_alternative<std::vector<WalkerShell>>(read));
    const auto& shells = std::get<std::vector<WalkerShell>>(read);
    ASSERT_EQ(shells.size(), 2u);
    // An empty cell and an absent column both take the default: the first shell's spread cell is
    // empty, and the file has no phasing column.
    EXPECT_EQ(shells[0].spread_deg, 360.0);
    EXPECT_EQ(shells[0].phasing, 0u);
    EXPECT_EQ(shells[1].spread_deg, 180.0);
    EXPECT_EQ(shells[1].name, "B");
    // In turn: a required column missing, a fraction and a negative number where a count belongs,
    // no shells at all, and text in place of a number.
    for (const char* text : {"altitude_km,inclination_deg,planes\n550,53,7\n",
                             "altitude_km,inclination_deg,planes,per_plane\n550,53,7.5,2\n",
                             "altitude_km,inclination_deg,planes,per_plane\n550,53,-1,2\n",
                             "altitude_km,inclination_deg,planes,per_plane\n",
                             "altitude_km,inclination_deg,planes,per_plane\n550,x,7,2\n"}) {
        auto bad = parse_shells(text, "shells.csv");
        ASSERT_TRUE(std::holds_alternative<ConstellationFailure>(bad)) << text;
        EXPECT_EQ(std::get<ConstellationFailure>(bad).kind, ConstellationFailure::Kind::BadShell);
    }
}

// An unnamed shell is named after its place in the list, followed by plane and slot from 00. A
// site with such a name would make two nodes of one name, so network_at refuses it.
TEST(ConstellationNames, SitesMayNotTakeASatellitesName) {
    const Constellation c = walker_or_fail({{"", 550, 53, 3, 3, 0, 360, 0}});
    EXPECT_EQ(c.names().front(), "SAT1-00-00");
    EXPECT_EQ(c.names().back(), "SAT1-02-02");
    Site site;
    site.name = "SAT1-01-01";
    auto made = c.network_at({0}, std::vector<Site>{site});
    ASSERT_TRUE(std::holds_alternative<ConstellationFailure>(made));
    EXPECT_EQ(std::get<ConstellationFailure>(made).kind, ConstellationFailure::Kind::DuplicateName);
    EXPECT_EQ(std::get<ConstellationFailure>(made).value, "SAT1-01-01");
}

// Binary mode leaves line endings as they are, so the comparison covers the exact bytes.
std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConstellationFiles, TheLinkFilesHoldTheLinksOfTheInstantRowByRow) {
    // Enough user rows that the writer makes its text in several parts.
    const Constellation c = walker_or_fail({{"", 550, 53, 24, 20, 1, 360, 0}});
    std::vector<Site> sites;
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int k = 0; k < 60000; ++k) {
        Site site;
        // One name holds a comma and quotes, so the writer has to quote it.
        site.name = k == 7 ? "UT, \"quoted\"" : "UT_" + std::to_string(k) + "X";
        site.lat_deg = unit(random) * 100 - 50;
        site.lon_deg = unit(random) * 360 - 180;
        site.role = k % 100 == 0 ? Site::Role::Gateway : Site::Role::User;
        sites.push_back(site);
    }
    LinkRules rules;
    rules.min_elevation_deg = 5;
    const Instant t{1.8e9 + 600};
    const InstantLinks links = links_or_fail(c, t, sites, rules);
    // Guards the purpose of the test: with fewer rows the text might be made in one part, and the
    // joins between parts would go untested.
    ASSERT_GT(links.user_rows.size(), 300000u);
    // The process id keeps runs at the same time out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("constellation_test_" + std::to_string(getpid()));
    ASSERT_EQ(c.write_link_files(t, sites, folder, rules), std::nullopt);
    const std::pair<const char*, const std::vector<InstantLinks::Row>*> files[] = {
        {"gateways.csv", &links.gateway_rows},
        {"satellites.csv", &links.satellite_rows},
        {"users.csv", &links.user_rows}};
    for (const auto& [name, rows] : files) {
        std::string expected = "Source,Dest,Range\n";
        char range[32];
        for (const auto& row : *rows) {
            const std::string_view source = links.names[row.source];
            // The quoted form is written out by hand, with inner quotes doubled, and the other
            // names must appear bare.
            expected += source == "UT, \"quoted\"" ? std::string("\"UT, \"\"quoted\"\"\"")
                                                   : std::string(source);
            // Metres become kilometres with three decimals, so no digit is lost: 1234567 is
            // written as 1234.567.
            std::snprintf(range, sizeof range, ",%.3f\n", row.range_m / 1000.0);
            expected += "," + std::string(links.names[row.dest]) + range;
        }
        EXPECT_EQ(file_text(folder / name), expected) << name;
    }
    std::filesystem::remove_all(folder);
}

// Sites built in code do not pass through parse_sites, so network_at has to check the numbers
// itself. NaN and infinity are the values tried.
TEST(ConstellationNames, NumbersOutOfRangeAreRefusedNotComputed) {
    const Constellation c = walker_or_fail({{"", 550, 53, 3, 3, 0, 360, 0}});
    auto site = [](double lat, double lon, double alt, std::optional<double> mask) {
        Site s;
        s.name = "UT_A";
        s.lat_deg = lat;
        s.lon_deg = lon;
        s.alt_km = alt;
        s.min_elevation_deg = mask;
        return s;
    };
    struct Case {
        Site site;
        double rules_mask;
        Instant t;
        const char* column;
    };
    // The mask of the rules is reported under the same column name as a site's own mask. An
    // instant belongs to no column, so its failure leaves the column empty.
    const Case cases[] = {
        {site(NAN, 0, 0, {}), 25, {0}, "lat_deg"},
        {site(0, INFINITY, 0, {}), 25, {0}, "lon_deg"},
        {site(0, 0, NAN, {}), 25, {0}, "alt_km"},
        {site(0, 0, 0, NAN), 25, {0}, "min_elevation_deg"},
        {site(0, 0, 0, {}), NAN, {0}, "min_elevation_deg"},
        {site(0, 0, 0, {}), 25, {NAN}, ""},
    };
    for (const Case& k : cases) {
        LinkRules rules;
        rules.min_elevation_deg = k.rules_mask;
        auto made = c.network_at(k.t, std::vector<Site>{k.site}, rules);
        ASSERT_TRUE(std::holds_alternative<ConstellationFailure>(made)) << k.column;
        EXPECT_EQ(std::get<ConstellationFailure>(made).column, k.column);
    }
}

}  // namespace
}  // namespace satroute
