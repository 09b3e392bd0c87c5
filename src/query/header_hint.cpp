/*
 * Reads the start of a link file again after its load failed and words a likely cause. A UTF-16
 * byte-order mark is looked for first, whatever the failure was; only when a column was missing is
 * the first line cut out, quoted and passed on to have its fault guessed. The guess goes from
 * wrong separators to spaces to letter case, and ends with a general reminder.
 */
#include "query/header_hint.h"

#include <array>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/quote.h"

namespace satroute {
namespace {

// Bounds what is read of the file. A header longer than this is judged by its first 4096 bytes.
constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kShownHeaderBytes = 200;
constexpr std::array<std::string_view, 3> kColumns = {"Source", "Dest", "Range"};

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// The header's fields split at commas: enough to guess a cause, though not the reader's rules.
std::vector<std::string_view> split_at_commas(std::string_view header) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t comma = header.find(',');
        // With no comma left, substr(0, npos) takes the rest as the last field. An empty header
        // therefore gives one empty field, and "a," gives "a" and an empty one.
        fields.push_back(header.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        header.remove_prefix(comma + 1);
    }
}

std::string cause_of(std::string_view header) {
    // Other separators are considered only when there is no comma at all, since a header with
    // commas may hold ";" or a tab inside a name.
    if (header.find(',') == std::string_view::npos) {
        if (header.find(';') != std::string_view::npos)
            return "its fields are separated by \";\", and link files separate them by \",\"";
        if (header.find('\t') != std::string_view::npos)
            return "its fields are separated by tabs, and link files separate them by \",\"";
    }
    bool spaced = false;
    bool other_case = false;
    for (const std::string_view field : split_at_commas(header)) {
        for (const std::string_view column : kColumns) {
            if (field == column) continue;
            if (trimmed(field) == column) spaced = true;
            if (same_ignoring_case(trimmed(field), column)) other_case = true;
        }
    }
    // Tested before the letter case because " Source" sets both flags: once trimmed it also equals
    // the column ignoring case. " source" sets only `other_case`.
    if (spaced) {
        return "spaces around the column names are part of the names; write "
               "Source,Dest,Range with nothing between the commas and the names";
    }
    if (other_case) {
        return "column names are compared byte for byte; write Source, Dest and Range in that "
               "letter case";
    }
    return "it must name the columns Source, Dest and Range";
}

}  // namespace

std::string header_hint(const std::filesystem::path& path, bool missing_column) {
    std::error_code error;
    // The overload with an error code returns false instead of throwing when the path cannot be
    // examined.
    if (!std::filesystem::is_regular_file(path, error)) return {};
    std::ifstream file(path, std::ios::binary);
    std::string head(kHeadBytes, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    // A file shorter than the buffer makes read() fail, yet gcount() still tells how many bytes
    // arrived. A file that did not open leaves `head` empty.
    head.resize(static_cast<std::size_t>(file.gcount()));
    if (head.starts_with("\xff\xfe") || head.starts_with("\xfe\xff")) {
        return std::string("the file is UTF-16 (it starts with the byte-order mark ") +
               (head[0] == '\xff' ? "FF FE" : "FE FF") +
               "), and link files are UTF-8: export or save it as UTF-8";
    }
    if (!missing_column) return {};
    std::string_view header = head;
    // A UTF-8 mark is not part of the first name; left in, it would keep "Source" from matching.
    if (header.starts_with("\xef\xbb\xbf")) header.remove_prefix(3);
    header = header.substr(0, header.find_first_of("\r\n"));
    return "the header row is " + quoted_for_message(header, kShownHeaderBytes) + ": " +
           cause_of(header);
}

}  // namespace satroute
