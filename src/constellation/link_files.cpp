// The files of an instant: the three link files (write_link_files) and positions.csv.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>

#include "constellation/earth.h"

namespace satroute {

namespace {

// `error` is an errno value or an error_code's value, which callers take right after the failed
// call, before another call can change it.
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
    // A quote that is not in front needs no quoting: a"b is written as it stands, while "ab"
    // becomes """ab""", its own quotes doubled inside the added pair.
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

// Works in integers, so there is no rounding and the three decimals are exact: 1234567 gives
// 1234.567 and 5 gives 0.005.
void append_metres_as_km(std::string& out, std::int64_t metres) {
    char text[32];
    char* end = text;
    // The sign is written apart because -5 / 1000 is 0 in integers and would lose it.
    if (metres < 0) {
        *end++ = '-';
        metres = -metres;
    }
    // Four bytes are held back for the point and the three digits that follow.
    end = std::to_chars(end, text + sizeof text - 4, metres / 1000).ptr;
    const auto rest = static_cast<int>(metres % 1000);
    *end++ = '.';
    *end++ = static_cast<char>('0' + rest / 100);
    *end++ = static_cast<char>('0' + rest / 10 % 10);
    *end++ = static_cast<char>('0' + rest % 10);
    out.append(text, end);
}

// Closes the file on an early return, when its result no longer matters.
struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};

// Writes `text` as the whole of `path`.
std::optional<ConstellationFailure> write_whole(const std::filesystem::path& path,
                                                std::string_view text) {
    // Binary mode keeps each line end a single byte, whatever the platform. An existing file is
    // emptied at once, so a failure later on leaves it incomplete.
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (raw == nullptr) return write_failure(path, errno);
    std::unique_ptr<std::FILE, FileCloser> file(raw);
    if (std::fwrite(text.data(), 1, text.size(), raw) != text.size())
        return write_failure(path, errno);
    // Buffered bytes may reach the disk only at the close, so a full disk can show up here first.
    // release() hands the file over beforehand, or the unique_ptr would close it a second time.
    if (std::fclose(file.release()) != 0) return write_failure(path, errno);
    return std::nullopt;
}

// Every name as a CSV field, made once: a name needs its quoted form in every row it is in.
struct Fields {
    // Indexed by node number like the names. An entry views either the caller's name or a string
    // in `quoted`, so the names must outlive this object.
    std::vector<std::string_view> of_name;
    std::vector<std::string> quoted;  // the names that need quotes, in their quoted form

    explicit Fields(const std::vector<std::string_view>& names) {
        of_name.reserve(names.size());
        std::size_t quoting = 0;
        for (std::string_view name : names) {
            std::string field;
            append_field(field, name);
            // Quoting adds at least two characters, so a changed length is enough to tell that a
            // field was quoted.
            if (field.size() != name.size()) ++quoting;
        }
        quoted.reserve(quoting);  // no reallocation below: the views into it stay valid
        for (std::string_view name : names) {
            std::string field;
            append_field(field, name);
            if (field.size() == name.size()) {
                of_name.push_back(name);
            } else {
                quoted.push_back(std::move(field));
                of_name.push_back(quoted.back());
            }
        }
    }
};

void append_rows(std::string& out, const Fields& fields, std::span<const InstantLinks::Row> rows) {
    // 32 bytes a row is only an estimate; longer names make the string grow as usual.
    out.reserve(out.size() + rows.size() * 32);
    for (const InstantLinks::Row& row : rows) {
        out += fields.of_name[row.source];
        out += ',';
        out += fields.of_name[row.dest];
        out += ',';
        append_metres_as_km(out, row.range_m);
        out += '\n';
    }
}

// The text of a link file: its header and rows. A large file's rows are written as text in
// consecutive parts on up to 8 threads and joined in order: the same bytes as on one.
std::string rows_text(const Fields& fields, const std::vector<InstantLinks::Row>& rows) {
    std::string out = "Source,Dest,Range\n";
    constexpr std::size_t kRowsAThread = 1 << 16;
    // One thread for each full 65536 rows: 200000 rows give 3, and fewer than 131072 stay on the
    // calling thread.
    const std::size_t threads =
        std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), 8), 1,
                                std::max<std::size_t>(1, rows.size() / kRowsAThread));
    if (threads == 1) {
        append_rows(out, fields, rows);
        return out;
    }
    std::vector<std::string> parts(threads);
    std::vector<std::thread> workers;
    std::exception_ptr failed;
    std::mutex failed_mutex;
    for (std::size_t p = 0; p < threads; ++p) {
        // Neighbouring parts share their cut point, so each row falls in exactly one of them.
        const std::span<const InstantLinks::Row> part(
            rows.data() + rows.size() * p / threads, rows.data() + rows.size() * (p + 1) / threads);
        auto work = [&, part, p] {
            try {
                append_rows(parts[p], fields, part);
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
    for (std::thread& worker : workers)
        worker.join();
    if (failed) std::rethrow_exception(failed);
    // Starts from the header already in `out`, so the join needs one allocation.
    std::size_t size = out.size();
    for (const std::string& part : parts)
        size += part.size();
    out.reserve(size);
    for (std::string& part : parts) {
        out += part;
        // Swapping with an empty string frees the part's memory at once, which clear() need not
        // do; the joined text and all its parts are then not held until the end together.
        std::string().swap(part);
    }
    return out;
}

}  // namespace

// The links are made before the folder, so an instant or a site that is refused leaves nothing on
// disk. The files are written one after another, and a failure keeps those already written.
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
    // Made once for all three files, since their rows share the same node numbers.
    const Fields fields(links.names);
    for (const auto& [name, rows] : files)
        if (auto failure = write_whole(folder / name, rows_text(fields, *rows))) return failure;
    return std::nullopt;
}

// Unlike write_link_files(), this does not refuse an instant at which an orbit fails: the
// satellite's row is written with NaN coordinates.
std::optional<ConstellationFailure> Constellation::write_positions_file(
    Instant t, std::span<const Site> sites, const std::filesystem::path& path) const {
    std::string out = "node,lat_deg,lon_deg,alt_km,role,x_km,y_km,z_km\n";
    char buffer[160];
    for (const NodePosition& node : positions(t, sites)) {
        append_field(out, node.name);
        // Four decimals of a degree are about 11 m on the ground; altitude and the Earth-fixed
        // coordinates go to the metre.
        std::snprintf(buffer, sizeof buffer, ",%.4f,%.4f,%.3f,", node.lat_deg, node.lon_deg,
                      node.alt_km);
        out += buffer;
        out += position_role_name(node.role);
        std::snprintf(buffer, sizeof buffer, ",%.3f,%.3f,%.3f\n", node.earth_fixed_km.x,
                      node.earth_fixed_km.y, node.earth_fixed_km.z);
        out += buffer;
    }
    // A bare file name such as positions.csv has no parent path, and so no folder to make.
    if (path.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(path.parent_path(), error);
        if (error) return write_failure(path.parent_path(), error.value());
    }
    return write_whole(path, out);
}

}  // namespace satroute
