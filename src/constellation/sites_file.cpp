// Ground sites from CSV: parse_sites(), read_sites_file().
#include <cmath>
#include <unordered_set>

#include "constellation/small_table.h"

namespace satroute {

namespace {

// Copies the texts into the failure, because the views passed in may point into a table that is
// gone once parsing returns.
ConstellationFailure field_failure(std::string_view file, std::size_t line, std::string_view column,
                                   std::string_view value, std::string message) {
    ConstellationFailure f;
    f.kind = ConstellationFailure::Kind::BadSites;
    f.file = std::string(file);
    f.line = line;
    f.column = std::string(column);
    f.value = std::string(value);
    f.message = std::move(message);
    return f;
}

// Limits for one numeric column, both inclusive. `what` completes the message that begins
// "expected ".
struct Bound {
    const char* column;
    double low, high;
    const char* what;
};

}  // namespace

// Checks the header, then each row from left to right, and lastly the names against one another,
// so a bad field anywhere is reported before a repeated name. A file with a header and no rows
// gives an empty list, not a failure.
std::variant<std::vector<Site>, ConstellationFailure> parse_sites(std::string_view text,
                                                                  std::string_view file_name) {
    auto read = read_small_table(text, file_name, ConstellationFailure::Kind::BadSites);
    if (auto* failure = std::get_if<ConstellationFailure>(&read)) return std::move(*failure);
    const SmallTable& table = std::get<SmallTable>(read);
    // The three numeric columns stand together after the name, in the order of `bounds` below:
    // entry b there reads at[b + 1].
    const char* required[] = {"name", "lat_deg", "lon_deg", "alt_km", "role"};
    std::size_t at[5];
    for (int c = 0; c < 5; ++c) {
        const auto column = table.column(required[c]);
        if (!column)
            return field_failure(file_name, 1, required[c], {},
                                 std::string("the header has no column \"") + required[c] +
                                     "\" (a sites file needs name,lat_deg,lon_deg,alt_km,role)");
        at[c] = *column;
    }
    const auto elevation_column = table.column("min_elevation_deg");
    const Bound bounds[] = {
        {"lat_deg", -90.0, 90.0, "a latitude between -90 and 90 degrees"},
        {"lon_deg", -360.0, 360.0, "a longitude between -360 and 360 degrees"},
        {"alt_km", -100.0, 100000.0, "an altitude between -100 and 100000 km"},
    };
    std::vector<Site> sites;
    sites.reserve(table.rows.size());
    // Holds views of the names inside `sites`, so it is filled only once that vector is complete.
    // Moving a site could otherwise leave a view of a short name pointing at its old place.
    std::unordered_set<std::string_view> names;
    for (const SmallTable::Row& row : table.rows) {
        Site site;
        site.name = row.fields[at[0]];
        if (site.name.empty())
            return field_failure(file_name, row.line, "name", {}, "the name is empty");
        double values[3];
        for (int b = 0; b < 3; ++b) {
            const std::string& field = row.fields[at[b + 1]];
            const auto value = number_of(field);
            // The limits themselves pass: a latitude of 90 is accepted and 90.5 is refused.
            // Longitudes are stored as written, so 190 and -170 both stay, though they name the
            // same meridian.
            if (!value || *value < bounds[b].low || *value > bounds[b].high)
                return field_failure(file_name, row.line, bounds[b].column, field,
                                     std::string("expected ") + bounds[b].what);
            values[b] = *value;
        }
        site.lat_deg = values[0];
        site.lon_deg = values[1];
        site.alt_km = values[2];
        // The match is exact: "Gateway" or a role with a space beside it is refused.
        const std::string& role = row.fields[at[4]];
        if (role == "gateway")
            site.role = Site::Role::Gateway;
        else if (role == "user")
            site.role = Site::Role::User;
        else
            return field_failure(file_name, row.line, "role", role,
                                 "expected the role gateway or user");
        // An absent column or an empty field leaves the site's minimum elevation as Site sets it
        // up. A field holding just a space is not empty, and fails as a number.
        if (elevation_column && !row.fields[*elevation_column].empty()) {
            const std::string& field = row.fields[*elevation_column];
            const auto value = number_of(field);
            if (!value || *value < -90.0 || *value > 90.0)
                return field_failure(file_name, row.line, "min_elevation_deg", field,
                                     "expected an elevation between -90 and 90 degrees, or "
                                     "nothing for the rules' default");
            site.min_elevation_deg = *value;
        }
        sites.push_back(std::move(site));
    }
    // Each row gave exactly one site, so sites[k] came from rows[k], and the line reported is that
    // of the later of the two equal names.
    for (std::size_t k = 0; k < sites.size(); ++k)
        if (!names.insert(sites[k].name).second)
            return field_failure(file_name, table.rows[k].line, "name", sites[k].name,
                                 "a site of this name comes earlier: names must be unique");
    return sites;
}

// Failures to read the file pass through unchanged. The path becomes the file name shown in
// parsing failures.
std::variant<std::vector<Site>, ConstellationFailure> read_sites_file(
    const std::filesystem::path& path) {
    auto text = read_whole_file(path);
    if (auto* failure = std::get_if<ConstellationFailure>(&text)) return std::move(*failure);
    return parse_sites(std::get<std::string>(text), path.string());
}

}  // namespace satroute
