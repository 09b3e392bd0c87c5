// The links of an instant (Constellation::links_at) and its network (network_at).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "base/quote.h"
#include "constellation/earth.h"
#include "constellation/ground_links.h"
#include "constellation/satellite_links.h"
#include "constellation/sky_index.h"
#include "query/indexed_build.h"

namespace satroute {

namespace {

// An empty `column` is for values that belong to no column; describe() then leaves that part out.
ConstellationFailure value_failure(ConstellationFailure::Kind kind, std::string column,
                                   double value, std::string message) {
    ConstellationFailure f;
    f.kind = kind;
    f.column = std::move(column);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    f.value = text;
    f.message = std::move(message);
    return f;
}

// What the geometry needs of the instant, the rules and the sites: finite numbers in range (the
// sites files and the Python values are checked so already; a C++ caller's may not be).
std::optional<ConstellationFailure> refusal(Instant t, std::span<const Site> sites,
                                            const LinkRules& rules) {
    using Kind = ConstellationFailure::Kind;
    if (!std::isfinite(t.unix_seconds))
        return value_failure(Kind::BadShell, {}, t.unix_seconds, "the instant is not finite");
    if (!(rules.min_elevation_deg >= -90.0 && rules.min_elevation_deg <= 90.0))
        return value_failure(Kind::BadSites, "min_elevation_deg", rules.min_elevation_deg,
                             "the rules' elevation mask must be between -90 and 90 degrees");
    // Only NaN is refused, since it would make the later comparisons meaningless. Infinity passes
    // and works as a range without limit.
    for (const double* range : {&rules.atmosphere_margin_km, &rules.max_ground_range_km,
                                &rules.max_grid_range_km, &rules.max_cross_shell_range_km})
        if (std::isnan(*range))
            return value_failure(Kind::BadShell, {}, *range,
                                 "a margin or range of the link rules is not a number");
    // Stops at the first bad value of the first bad site. The negated comparisons catch NaN as
    // well, and a site's own elevation mask is checked only when it has one.
    for (std::size_t k = 0; k < sites.size(); ++k) {
        const Site& site = sites[k];
        const char* column = nullptr;
        double value = 0.0;
        if (!(site.lat_deg >= -90.0 && site.lat_deg <= 90.0))
            column = "lat_deg", value = site.lat_deg;
        else if (!(std::abs(site.lon_deg) <= 360.0))
            column = "lon_deg", value = site.lon_deg;
        else if (!(site.alt_km >= -100.0 && site.alt_km <= 100000.0))
            column = "alt_km", value = site.alt_km;
        else if (site.min_elevation_deg &&
                 !(*site.min_elevation_deg >= -90.0 && *site.min_elevation_deg <= 90.0))
            column = "min_elevation_deg", value = *site.min_elevation_deg;
        if (column != nullptr)
            return value_failure(Kind::BadSites, column, value,
                                 "site " + std::to_string(k + 1) + " (" + site.name +
                                     "): out of range (latitude -90..90, longitude -360..360, "
                                     "altitude -100..100000 km, elevation -90..90)");
    }
    return std::nullopt;
}

}  // namespace

// Node numbers are the satellites' indices followed by the sites in the caller's order, and each
// row refers to nodes by these numbers. The names in the result are views, not copies, so the
// constellation and the sites must outlive it. Inputs and names are checked before any geometry is
// computed.
std::variant<InstantLinks, ConstellationFailure> Constellation::links_at(
    Instant t, std::span<const Site> sites, const LinkRules& rules) const {
    if (auto failure = refusal(t, sites, rules)) return std::move(*failure);
    InstantLinks links;
    links.names.reserve(names_.size() + sites.size());
    for (const std::string& name : names_)
        links.names.push_back(name);
    {
        // The satellites' names were found distinct when the constellation was made, so they fill
        // the set unchecked and only the sites are tested. The block frees the set before the
        // geometry needs memory.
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
    // The closing entry of shell_first_; a constellation without entries has no Walker satellites.
    const std::size_t walker_count = shell_first_.empty() ? 0 : shell_first_.back();
    // earth_fixed_at() marks an orbit that failed with NaN and loses the reason, so the orbit is
    // run once more to get its message. The orbits follow the Walker satellites, hence the shift
    // of the index: with 100 of those, satellite 103 is orbits_[3]. Going on with a NaN position
    // would give comparisons without meaning in the link geometry.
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
    // Each span pairs a shell with the index of its first satellite in `at`. Element sets belong
    // to no shell, so they add no span.
    std::vector<ShellSpan> spans;
    for (std::size_t s = 0; s < shells_.size(); ++s)
        spans.push_back({&shells_[s], shell_first_[s]});
    append_satellite_rows(spans, at, rules, options_.earth, links.satellite_rows);

    // Built once over all satellites and then only read by the threads below.
    const SkyIndex index(at);
    const bool sphere = options_.earth.shape == EarthModel::Shape::Sphere;
    // The sites in consecutive parts, one a thread, each part's rows kept apart and joined in
    // the sites' order afterwards: the rows are those of one thread, in the same order.
    struct Part {
        std::vector<InstantLinks::Row> gateway_rows, user_rows;
    };
    // `seen` lives across the sites of a part, so its memory is reused; satellites_seen() empties
    // it at each call.
    auto ground_rows = [&](std::size_t first, std::size_t last, Part& part) {
        std::vector<GroundLink> seen;
        for (std::size_t k = first; k < last; ++k) {
            const Site& site = sites[k];
            GroundSight sight;
            sight.position_km =
                earth_fixed_of({site.lat_deg, site.lon_deg, site.alt_km}, options_.earth);
            sight.up = up_of(site.lat_deg, site.lon_deg);
            // A site's own mask replaces the rules' mask, even when it is lower.
            sight.min_elevation_deg = site.min_elevation_deg.value_or(rules.min_elevation_deg);
            sight.max_links = rules.max_ground_links;
            sight.max_range_km = rules.max_ground_range_km;
            // The lean widens the cap in which satellites are looked up, because on the ellipsoid
            // the vertical does not point away from the centre. It lets in more candidates but no
            // extra links: satellites_seen() still tests each one's elevation against the true
            // vertical.
            sight.vertical_lean_deg = sphere ? 0.0 : 0.2;
            satellites_seen(index, at, sight, seen);
            auto& rows = site.role == Site::Role::Gateway ? part.gateway_rows : part.user_rows;
            // Sites are numbered after the satellites: with 1584 satellites the first site is node
            // 1584. `k` is the index in the whole span, not in the part, so the numbers do not
            // depend on how the sites are split.
            const auto source = static_cast<std::uint32_t>(names_.size() + k);
            for (const GroundLink& link : seen)
                rows.push_back({source, link.satellite, range_metres(link.range_km)});
        }
    };
    constexpr std::size_t kSitesAThread = 8192;
    // One thread for each full 8192 sites, at most 8 and no more than the hardware reports: 20000
    // sites give 2, fewer than 16384 give 1. hardware_concurrency() may return 0, which the lower
    // bound lifts to 1; the inner max keeps the upper bound from falling below the lower, which
    // std::clamp requires.
    const std::size_t threads =
        std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 8), 1,
                                std::max<std::size_t>(1, sites.size() / kSitesAThread));
    if (threads == 1) {
        Part all;
        ground_rows(0, sites.size(), all);
        links.gateway_rows = std::move(all.gateway_rows);
        links.user_rows = std::move(all.user_rows);
        return links;
    }
    // Sized before a thread starts and not resized after, so each worker writes to its own element
    // without a lock.
    std::vector<Part> parts(threads);
    std::vector<std::thread> workers;
    std::exception_ptr failed;
    std::mutex failed_mutex;
    for (std::size_t p = 0; p < threads; ++p) {
        // The end of one part is computed as the start of the next, so no site is skipped or taken
        // twice. 25000 sites on 3 threads are cut at 0, 8333, 16666 and 25000.
        const std::size_t first = sites.size() * p / threads;
        const std::size_t last = sites.size() * (p + 1) / threads;
        // The bounds and `p` are captured by value because they change or end with the loop's
        // round while the worker may still run. What is captured by reference lives until after
        // the join.
        auto work = [&, first, last, p] {
            // An exception that left a thread's function would end the program, so it is kept and
            // thrown again on the calling thread. If several parts fail, the last one stored is
            // reported.
            try {
                ground_rows(first, last, parts[p]);
            } catch (...) {
                const std::lock_guard lock(failed_mutex);
                failed = std::current_exception();
            }
        };
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            work();  // no thread to be had: this part on the calling thread
        }
    }
    // `failed` and `parts` may be read without the lock only once every worker has ended.
    for (std::thread& worker : workers)
        worker.join();
    if (failed) std::rethrow_exception(failed);  // memory ran out: as on one thread
    // Counting first lets each list be allocated once for the join.
    std::size_t gateway_count = 0, user_count = 0;
    for (const Part& part : parts) {
        gateway_count += part.gateway_rows.size();
        user_count += part.user_rows.size();
    }
    links.gateway_rows.reserve(gateway_count);
    links.user_rows.reserve(user_count);
    for (const Part& part : parts) {
        links.gateway_rows.insert(links.gateway_rows.end(), part.gateway_rows.begin(),
                                  part.gateway_rows.end());
        links.user_rows.insert(links.user_rows.end(), part.user_rows.begin(), part.user_rows.end());
    }
    return links;
}

namespace {

// Whole metres become km here, 1234567 giving 1234.567, so the network gets the ranges as the rows
// hold them, not the unrounded geometry.
std::vector<IndexedRow> indexed(const std::vector<InstantLinks::Row>& rows) {
    std::vector<IndexedRow> out;
    out.reserve(rows.size());
    for (const InstantLinks::Row& row : rows)
        out.push_back({row.source, row.dest, static_cast<double>(row.range_m) / 1000.0});
    return out;
}

// The builder's own description goes into the message; file, line and column stay empty.
ConstellationFailure build_failure(const BuildFailure& failure) {
    ConstellationFailure f;
    f.kind = ConstellationFailure::Kind::Build;
    f.message = "the network could not be built: " + failure.describe();
    return f;
}

}  // namespace

std::variant<Network, ConstellationFailure> Constellation::network_at(
    Instant t, std::span<const Site> sites, const LinkRules& rules) const {
    return network_at(t, sites, rules, CostRule::weighted());
}

std::variant<Network, ConstellationFailure> Constellation::network_at(Instant t,
                                                                      std::span<const Site> sites,
                                                                      const LinkRules& rules,
                                                                      const CostRule& cost) const {
    // The link files' columns are Source, Dest and Range: a cost column can only be the Range.
    if (cost.kind == CostRule::Kind::Column && cost.column != "Range") {
        ConstellationFailure f;
        f.kind = ConstellationFailure::Kind::Build;
        f.column = cost.column;
        f.message = "the network could not be built: cost rule " + quoted_for_message(cost.name()) +
                    ": the links of an instant have the columns Source, Dest and Range only; "
                    "cost them by weighted, range, hops or column:Range";
        return f;
    }
    auto made = links_at(t, sites, rules);
    if (auto* failure = std::get_if<ConstellationFailure>(&made)) return std::move(*failure);
    // `links.names` views the names of this object and of `sites`, both alive throughout the
    // build.
    const InstantLinks& links = std::get<InstantLinks>(made);
    // The rows in the files' order, as NetworkBuilder would add them by name.
    BuildOptions options;
    options.cost = cost;
    auto built =
        build_indexed_network(links.names, indexed(links.gateway_rows),
                              indexed(links.satellite_rows), indexed(links.user_rows), options);
    if (auto* failure = std::get_if<BuildFailure>(&built)) return build_failure(*failure);
    // Moves the network out of the variant; returning the reference alone would copy it.
    return std::move(std::get<Network>(built));
}

}  // namespace satroute
