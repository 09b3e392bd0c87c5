// Walker shells from CSV: parse_shells(), read_shells_file().
#include <cmath>

#include "constellation/small_table.h"

namespace satroute {

// Resolves the columns from the header, then turns each row into a shell, and returns the first
// failure met. Values are checked for being numbers, and whole where needed, but not for being
// sensible: a `planes` of 0 passes through to the caller.
std::variant<std::vector<WalkerShell>, ConstellationFailure> parse_shells(
    std::string_view text, std::string_view file_name) {
    auto read = read_small_table(text, file_name, ConstellationFailure::Kind::BadShell);
    if (auto* failure = std::get_if<ConstellationFailure>(&read)) return std::move(*failure);
    // A reference into `read`, which has to stay alive and unmoved while the rows are used.
    const SmallTable& table = std::get<SmallTable>(read);
    auto failure = [&](std::size_t line, std::string_view column, std::string_view value,
                       std::string message) {
        ConstellationFailure f;
        f.kind = ConstellationFailure::Kind::BadShell;
        f.file = std::string(file_name);
        f.line = line;
        f.column = std::string(column);
        f.value = std::string(value);
        f.message = std::move(message);
        return f;
    };
    struct Column {
        const char* name;
        bool required;
        bool whole;  // a whole number
    };
    // The order here is the index shared by `at` and `values`, and the assignments to the shell
    // below rely on it. A new column must be added in all of these places.
    const Column columns[] = {
        {"altitude_km", true, false},
        {"inclination_deg", true, false},
        {"planes", true, true},
        {"per_plane", true, true},
        {"phasing", false, true},
        {"spread_deg", false, false},
        {"raan_offset_deg", false, false},
    };
    std::optional<std::size_t> at[7];
    for (int c = 0; c < 7; ++c) {
        at[c] = table.column(columns[c].name);
        if (!at[c] && columns[c].required)
            return failure(1, columns[c].name, {},
                           std::string("the header has no column \"") + columns[c].name +
                               "\" (a shells file needs altitude_km,inclination_deg,planes,"
                               "per_plane)");
    }
    const auto name_column = table.column("name");
    std::vector<WalkerShell> shells;
    for (const SmallTable::Row& row : table.rows) {
        WalkerShell shell;
        // What an optional column gives when it is absent or its field is blank: a full circle for
        // spread_deg, zero for the others.
        double values[7] = {0, 0, 0, 0, 0, 360.0, 0};
        for (int c = 0; c < 7; ++c) {
            // A blank field in a required column is not skipped: it goes on to number_of(), which
            // refuses it.
            if (!at[c] || (!columns[c].required && row.fields[*at[c]].empty())) continue;
            const std::string& field = row.fields[*at[c]];
            const auto value = number_of(field);
            // Whole numbers are judged by value, so "22.0" and "1e3" pass and "22.5" does not. The
            // limits of 0 and 1e6 also keep the later casts to 32 bits in range.
            if (!value ||
                (columns[c].whole && (*value != std::floor(*value) || *value < 0 || *value > 1e6)))
                return failure(row.line, columns[c].name, field,
                               columns[c].whole ? "expected a whole number" : "expected a number");
            values[c] = *value;
        }
        shell.altitude_km = values[0];
        shell.inclination_deg = values[1];
        shell.planes = static_cast<std::uint32_t>(values[2]);
        shell.per_plane = static_cast<std::uint32_t>(values[3]);
        shell.phasing = static_cast<std::uint32_t>(values[4]);
        shell.spread_deg = values[5];
        shell.raan_offset_deg = values[6];
        if (name_column) shell.name = row.fields[*name_column];
        shells.push_back(std::move(shell));
    }
    if (shells.empty())
        return failure(1, {}, {}, "the file has no shell: add a row under the header");
    return shells;
}

// A file that cannot be read fails as CannotOpen, and bad contents fail as BadShell, so callers
// can tell the two apart by kind.
std::variant<std::vector<WalkerShell>, ConstellationFailure> read_shells_file(
    const std::filesystem::path& path) {
    auto text = read_whole_file(path);
    if (auto* failure = std::get_if<ConstellationFailure>(&text)) return std::move(*failure);
    return parse_shells(std::get<std::string>(text), path.string());
}

}  // namespace satroute
