// The links of an instant (Constellation::links_at) and its network (network_at).
#include <cmath>
#include <unordered_set>

#include "constellation/earth.h"
#include "constellation/ground_links.h"
#include "constellation/satellite_links.h"
#include "constellation/sky_index.h"
#include "satroute/builder.h"

namespace satroute {

std::variant<InstantLinks, ConstellationFailure> Constellation::links_at(
    Instant t, std::span<const Site> sites, const LinkRules& rules) const {
    InstantLinks links;
    links.names.reserve(names_.size() + sites.size());
    for (const std::string& name : names_)
        links.names.push_back(name);
    {
        std::unordered_set<std::string_view> seen(links.names.begin(), links.names.end());
        for (const Site& site : sites)
            if (!seen.insert(site.name).second) {
                ConstellationFailure f;
                f.kind = ConstellationFailure::Kind::DuplicateName;
                f.value = site.name;
                f.message =
                    "a site has the name of a satellite or of another site: every "
                    "node needs its own name";
                return f;
            }
    }
    for (const Site& site : sites)
        links.names.push_back(site.name);

    const std::vector<Vec3> at = earth_fixed_at(t);
    const std::size_t walker_count = shell_first_.empty() ? 0 : shell_first_.back();
    for (std::size_t k = walker_count; k < at.size(); ++k)
        if (std::isnan(at[k].x)) {
            auto state = orbits_[k - walker_count].earth_fixed_at(t);
            ConstellationFailure f;
            f.kind = ConstellationFailure::Kind::BadElementSet;
            f.value = names_[k];
            f.message = "the satellite cannot be placed at " + format_instant(t) + ": " +
                        (std::holds_alternative<OrbitFailure>(state)
                             ? std::get<OrbitFailure>(state).message
                             : std::string("its position is not a number"));
            return f;
        }
    std::vector<ShellSpan> spans;
    for (std::size_t s = 0; s < shells_.size(); ++s)
        spans.push_back({&shells_[s], shell_first_[s]});
    append_satellite_rows(spans, at, rules, options_.earth, links.satellite_rows);

    const SkyIndex index(at);
    std::vector<GroundLink> seen;
    const bool sphere = options_.earth.shape == EarthModel::Shape::Sphere;
    for (std::size_t k = 0; k < sites.size(); ++k) {
        const Site& site = sites[k];
        GroundSight sight;
        sight.position_km =
            earth_fixed_of({site.lat_deg, site.lon_deg, site.alt_km}, options_.earth);
        sight.up = up_of(site.lat_deg, site.lon_deg);
        sight.min_elevation_deg = site.min_elevation_deg.value_or(rules.min_elevation_deg);
        sight.max_links = rules.max_ground_links;
        sight.max_range_km = rules.max_ground_range_km;
        sight.vertical_lean_deg = sphere ? 0.0 : 0.2;
        satellites_seen(index, at, sight, seen);
        auto& rows = site.role == Site::Role::Gateway ? links.gateway_rows : links.user_rows;
        const auto source = static_cast<std::uint32_t>(names_.size() + k);
        for (const GroundLink& link : seen)
            rows.push_back({source, link.satellite, range_metres(link.range_km)});
    }
    return links;
}

namespace {

std::optional<BuildFailure> add_rows(NetworkBuilder& builder, FileRole role,
                                     const InstantLinks& links,
                                     const std::vector<InstantLinks::Row>& rows) {
    std::vector<LinkRow> batch;
    constexpr std::size_t kBatch = 8192;
    batch.reserve(std::min(rows.size(), kBatch));
    for (std::size_t k = 0; k < rows.size(); k += kBatch) {
        batch.clear();
        for (std::size_t r = k; r < std::min(rows.size(), k + kBatch); ++r)
            batch.push_back({links.names[rows[r].source], links.names[rows[r].dest],
                             static_cast<double>(rows[r].range_m) / 1000.0});
        if (auto failure = builder.add(role, batch)) return failure;
    }
    return std::nullopt;
}

ConstellationFailure build_failure(const BuildFailure& failure) {
    ConstellationFailure f;
    f.kind = ConstellationFailure::Kind::Build;
    f.message = "the network could not be built: " + failure.describe();
    return f;
}

}  // namespace

std::variant<Network, ConstellationFailure> Constellation::network_at(
    Instant t, std::span<const Site> sites, const LinkRules& rules) const {
    auto made = links_at(t, sites, rules);
    if (auto* failure = std::get_if<ConstellationFailure>(&made)) return std::move(*failure);
    const InstantLinks& links = std::get<InstantLinks>(made);
    NetworkBuilder builder;
    // The files' order: gateway rows, satellite rows, user rows.
    if (auto failure = add_rows(builder, FileRole::Gateway, links, links.gateway_rows))
        return build_failure(*failure);
    if (auto failure = add_rows(builder, FileRole::Satellite, links, links.satellite_rows))
        return build_failure(*failure);
    if (auto failure = add_rows(builder, FileRole::User, links, links.user_rows))
        return build_failure(*failure);
    auto built = std::move(builder).build();
    if (auto* failure = std::get_if<BuildFailure>(&built)) return build_failure(*failure);
    return std::move(std::get<Network>(built));
}

}  // namespace satroute
