#include "csv_writer.h"

#include <charconv>
#include <system_error>

#include "dialect.h"
#include "quote.h"
#include "utf8.h"

namespace satroute {
namespace {

using dialect::kQuote;

bool needs_quotes(std::string_view field, bool alone) {
    if (field.empty()) return alone;
    constexpr char kSpecial[] = {dialect::kSeparator, kQuote, dialect::kCarriageReturn,
                                 dialect::kLineFeed};
    return field.find_first_of(std::string_view(kSpecial, sizeof kSpecial)) !=
               std::string_view::npos ||
           field.starts_with(dialect::kByteOrderMark);
}

// Appends `field` between double quotes, each inner one doubled.
void append_quoted_field(std::string& out, std::string_view field) {
    out.push_back(kQuote);
    for (std::size_t quote; (quote = field.find(kQuote)) != std::string_view::npos;) {
        out.append(field.substr(0, quote + 1));
        out.push_back(kQuote);
        field.remove_prefix(quote + 1);
    }
    out.append(field);
    out.push_back(kQuote);
}

}  // namespace

void append_csv_field(std::string& out, std::string_view field, bool alone) {
    if (needs_quotes(field, alone)) {
        append_quoted_field(out, field);
    } else {
        out.append(field);
    }
}

namespace {

template <typename Text>
void append_record(std::string& out, std::span<const Text> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out.push_back(dialect::kSeparator);
        append_csv_field(out, fields[i], fields.size() == 1);
    }
}

}  // namespace

void append_csv_record(std::string& out, std::span<const std::string> fields) {
    append_record(out, fields);
}

void append_csv_record(std::string& out, std::span<const std::string_view> fields) {
    append_record(out, fields);
}

namespace {

// The short escape of tab, line feed and carriage return, as the quoted form of a name writes
// them: a raw CR would send a terminal's cursor back over the line. 0 for any other character.
constexpr char short_escape(char32_t cp) {
    switch (cp) {
        case U'\t':
            return 't';
        case U'\n':
            return 'n';
        case U'\r':
            return 'r';
        default:
            return 0;
    }
}

// Appends `name` with its backslashes doubled and its controls and format characters escaped.
void append_shown(std::string& out, std::string_view name) {
    std::size_t plain = 0;  // start of the bytes not yet appended
    for (std::size_t pos = 0; pos < name.size();) {
        const auto byte = static_cast<unsigned char>(name[pos]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            ++pos;  // most names are printable ASCII
            continue;
        }
        const Decoded decoded = byte < 0x80 ? Decoded{byte, 1} : decode_utf8(name, pos);
        const std::size_t length = decoded.length == 0 ? 1 : decoded.length;
        const bool escaped =
            decoded.length == 0 || byte == '\\' || is_control_or_format(decoded.code_point);
        if (escaped) {
            out.append(name.substr(plain, pos - plain));
            if (decoded.length == 0) {
                append_byte_escape(out, byte);
            } else if (byte == '\\') {
                out += "\\\\";
            } else if (const char letter = short_escape(decoded.code_point)) {
                out += '\\';
                out += letter;
            } else {
                append_code_point_escape(out, decoded.code_point);
            }
            plain = pos + length;
        }
        pos += length;
    }
    out.append(name.substr(plain));
}

// A spreadsheet takes a cell that starts with one of these for a formula. (A leading tab or CR,
// which some also take for one, is escaped by then.)
constexpr bool starts_formula(std::string_view text) {
    if (text.empty()) return false;
    switch (text.front()) {
        case '=':
        case '+':
        case '-':
        case '@':
            return true;
        default:
            return false;
    }
}

// append_csv_name(), for a name that may be its record's only field.
void append_name(std::string& out, std::string_view name, NameForm form, bool alone) {
    if (form == NameForm::kExact) {
        append_csv_field(out, name, alone);
        return;
    }
    std::string shown;
    append_shown(shown, name);
    if (starts_formula(shown)) {
        shown.insert(0, 1, '\'');
        append_quoted_field(out, shown);
    } else {
        append_csv_field(out, shown, alone);
    }
}

template <typename Text>
void append_names_field(std::string& out, std::span<const Text> names, NameForm form) {
    std::string record;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) record.push_back(dialect::kSeparator);
        append_name(record, names[i], form, names.size() == 1);
    }
    append_csv_field(out, record);
}

}  // namespace

void append_csv_name(std::string& out, std::string_view name, NameForm form) {
    append_name(out, name, form, false);
}

void append_csv_names_field(std::string& out, std::span<const std::string> names, NameForm form) {
    append_names_field(out, names, form);
}

void append_csv_names_field(std::string& out, std::span<const std::string_view> names,
                            NameForm form) {
    append_names_field(out, names, form);
}

void append_csv_number(std::string& out, double value) {
    // The shortest form that std::from_chars reads back as `value` is, digit for digit, one the
    // link files' number syntax takes too (and inf, -inf, nan, -nan are names it accepts).
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    out.append(text, written.ec == std::errc() ? written.ptr : text);
}

}  // namespace satroute
