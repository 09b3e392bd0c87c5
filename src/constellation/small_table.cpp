/*
 * Turns CSV text into a header and rows in a single pass, with one position moving through the
 * text and a line count kept beside it. Separate helpers load a file into a string and convert one
 * field to a number, so a caller reads the file, splits it, looks up its columns and then converts
 * the fields it needs. Failures are returned as values, with the file name filled in.
 */
#include "constellation/small_table.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace satroute {

// Names match exactly, case and spaces included. The reader refuses repeated names, so the first
// match is the only one.
std::optional<std::size_t> SmallTable::column(std::string_view name) const {
    for (std::size_t c = 0; c < header.size(); ++c)
        if (header[c] == name) return c;
    return std::nullopt;
}

// Every row returned has as many fields as the header, which lets callers index a row by a column
// number without checking. `kind` is chosen by the caller, so that a malformed table is reported
// as its own sort of bad file.
std::variant<SmallTable, ConstellationFailure> read_small_table(std::string_view text,
                                                                std::string_view file_name,
                                                                ConstellationFailure::Kind kind) {
    auto failure = [&](std::size_t line, std::string message) {
        ConstellationFailure f;
        f.kind = kind;
        f.file = std::string(file_name);
        f.line = line;
        f.message = std::move(message);
        return f;
    };
    // Drops a UTF-8 byte order mark, which would otherwise become part of the first column's name.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    SmallTable table;
    std::size_t at = 0, line = 1;
    bool have_header = false;
    while (at < text.size()) {
        // One record.
        const std::size_t first_line = line;
        std::vector<std::string> fields(1);
        // Blank lines are skipped but still counted, which keeps reported line numbers true to the
        // file. A line of spaces is not blank: it is a record of one field.
        if (text[at] == '\n' || text[at] == '\r') {  // a blank line
            if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
            ++at;
            ++line;
            continue;
        }
        // A quote opens a quoted field only as its first character. Later in the field it is kept
        // as text, so 5"x stays 5"x.
        bool quoted = false, field_start = true;
        while (at < text.size()) {
            const char c = text[at];
            if (quoted) {
                if (c == '"') {
                    // Two quotes inside a quoted field stand for one: "a""b" reads as a"b.
                    if (at + 1 < text.size() && text[at + 1] == '"') {
                        fields.back() += '"';
                        ++at;
                    } else {
                        quoted = false;
                    }
                } else {
                    // A quoted field may run over several lines. Counting just the line feed makes
                    // a CR LF pair one line.
                    if (c == '\n') ++line;
                    fields.back() += c;
                }
                ++at;
                continue;
            }
            if (c == '"' && field_start) {
                quoted = true;
                field_start = false;
                ++at;
                continue;
            }
            if (c == ',') {
                fields.emplace_back();
                field_start = true;
                ++at;
                continue;
            }
            // Accepts LF, CR LF and a lone CR. The last record needs no line ending, as the loop
            // also stops at the end of the text.
            if (c == '\n' || c == '\r') {
                if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
                ++at;
                ++line;
                break;
            }
            fields.back() += c;
            field_start = false;
            ++at;
        }
        // The first record that is not blank is the header. Two empty names count as a repeat too.
        if (!have_header) {
            for (std::size_t c = 0; c < fields.size(); ++c)
                for (std::size_t d = 0; d < c; ++d)
                    if (fields[c] == fields[d])
                        return failure(first_line,
                                       "the header names the column \"" + fields[c] + "\" twice");
            table.header = std::move(fields);
            have_header = true;
            continue;
        }
        // A trailing comma adds an empty field, so "a,b," has three. The line reported is where
        // the record began, even if quoted fields carried it further.
        if (fields.size() != table.header.size())
            return failure(first_line, "expected " + std::to_string(table.header.size()) +
                                           " fields, as the header has, found " +
                                           std::to_string(fields.size()));
        table.rows.push_back({first_line, std::move(fields)});
    }
    if (!have_header) return failure(0, "the file is empty: it needs a header row");
    return table;
}

std::variant<std::string, ConstellationFailure> read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // Saved before anything else runs, since building the strings below could change errno.
        const int error = errno;
        ConstellationFailure f;
        f.os_error = error;
        f.kind = ConstellationFailure::Kind::CannotOpen;
        f.file = path.string();
        f.message = std::string("cannot open the file: ") + std::strerror(error);
        return f;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        ConstellationFailure f;
        f.kind = ConstellationFailure::Kind::CannotOpen;
        f.file = path.string();
        f.message = "cannot read the file";
        return f;
    }
    return std::move(text).str();
}

// Trims spaces, but not tabs, and drops a leading plus, which from_chars does not accept. The
// decimal sign is a point whatever the locale.
std::optional<double> number_of(std::string_view field) {
    while (!field.empty() && field.front() == ' ')
        field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ')
        field.remove_suffix(1);
    if (!field.empty() && field.front() == '+') field.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The whole field must be used up, so "12km" fails. from_chars reads "inf" and "nan" as
    // numbers, and the finite test turns them away.
    if (field.empty() || error != std::errc() || end != field.data() + field.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace satroute
