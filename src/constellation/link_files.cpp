// The files of an instant: the three link files (write_link_files) and positions.csv.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>

#include "constellation/earth.h"

namespace satroute {

namespace {

ConstellationFailure write_failure(const std::filesystem::path& path, int error) {
    ConstellationFailure f;
    f.kind = ConstellationFailure::Kind::CannotWrite;
    f.file = path.string();
    f.os_error = error;
    f.message = std::string("cannot write the file: ") + std::strerror(error);
    return f;
}

// A CSV field as the link files' reader reads it back: quoted when it holds a separator, a
// line break, or starts with a quote.
void append_field(std::string& out, std::string_view name) {
    if (name.find_first_of(",\r\n") == std::string_view::npos &&
        (name.empty() || name.front() != '"')) {
        out += name;
        return;
    }
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_metres_as_km(std::string& out, std::int64_t metres) {
    if (metres < 0) {
        out += '-';
        metres = -metres;
    }
    out += std::to_string(metres / 1000);
    const auto rest = static_cast<int>(metres % 1000);
    const char digits[4] = {static_cast<char>('0' + rest / 100),
                            static_cast<char>('0' + rest / 10 % 10),
                            static_cast<char>('0' + rest % 10), 0};
    out += '.';
    out += digits;
}

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Writes `text` as the whole of `path`.
std::optional<ConstellationFailure> write_whole(const std::filesystem::path& path,
                                                std::string_view text) {
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (raw == nullptr) return write_failure(path, errno);
    std::unique_ptr<std::FILE, FileCloser> file(raw);
    if (std::fwrite(text.data(), 1, text.size(), raw) != text.size())
        return write_failure(path, errno);
    if (std::fclose(file.release()) != 0) return write_failure(path, errno);
    return std::nullopt;
}

std::string rows_text(const InstantLinks& links, const std::vector<InstantLinks::Row>& rows) {
    std::string out = "Source,Dest,Range\n";
    out.reserve(out.size() + rows.size() * 32);
    for (const InstantLinks::Row& row : rows) {
        append_field(out, links.names[row.source]);
        out += ',';
        append_field(out, links.names[row.dest]);
        out += ',';
        append_metres_as_km(out, row.range_m);
        out += '\n';
    }
    return out;
}

}  // namespace

std::optional<ConstellationFailure> Constellation::write_link_files(
    Instant t, std::span<const Site> sites, const std::filesystem::path& folder,
    const LinkRules& rules) const {
    auto made = links_at(t, sites, rules);
    if (auto* failure = std::get_if<ConstellationFailure>(&made)) return std::move(*failure);
    const InstantLinks& links = std::get<InstantLinks>(made);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return write_failure(folder, error.value());
    const std::pair<const char*, const std::vector<InstantLinks::Row>*> files[] = {
        {"gateways.csv", &links.gateway_rows},
        {"satellites.csv", &links.satellite_rows},
        {"users.csv", &links.user_rows},
    };
    for (const auto& [name, rows] : files)
        if (auto failure = write_whole(folder / name, rows_text(links, *rows))) return failure;
    return std::nullopt;
}

std::optional<ConstellationFailure> Constellation::write_positions_file(
    Instant t, std::span<const Site> sites, const std::filesystem::path& path) const {
    std::string out = "node,lat_deg,lon_deg,alt_km,role,x_km,y_km,z_km\n";
    char buffer[160];
    for (const NodePosition& node : positions(t, sites)) {
        append_field(out, node.name);
        std::snprintf(buffer, sizeof buffer, ",%.4f,%.4f,%.3f,", node.lat_deg, node.lon_deg,
                      node.alt_km);
        out += buffer;
        out += position_role_name(node.role);
        std::snprintf(buffer, sizeof buffer, ",%.3f,%.3f,%.3f\n", node.earth_fixed_km.x,
                      node.earth_fixed_km.y, node.earth_fixed_km.z);
        out += buffer;
    }
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return write_failure(path.parent_path(), error.value());
    }
    return write_whole(path, out);
}

}  // namespace satroute
