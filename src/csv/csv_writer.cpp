/*
 * Builds CSV text by appending to the caller's string. Both record overloads share one template,
 * which separates the fields and passes each to append_csv_field, where needs_quotes decides
 * between a plain copy and a quoted one. No record end is written, so the caller adds it.
 */
#include "csv/csv_writer.h"

#include <charconv>
#include <system_error>

#include "csv/dialect.h"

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

}  // namespace

void append_csv_field(std::string& out, std::string_view field, bool alone) {
    if (!needs_quotes(field, alone)) {
        out.append(field);
        return;
    }
    out.push_back(kQuote);
    // Each pass copies through the next quote, adds its double and drops that part from the view,
    // so a"b becomes "a""b".
    for (std::size_t quote; (quote = field.find(kQuote)) != std::string_view::npos;) {
        out.append(field.substr(0, quote + 1));
        out.push_back(kQuote);
        field.remove_prefix(quote + 1);
    }
    out.append(field);
    out.push_back(kQuote);
}

namespace {

template <typename Text>
void append_record(std::string& out, std::span<const Text> fields) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i != 0) out.push_back(dialect::kSeparator);
        // One empty field gives "", but two give a bare comma, which is no empty line.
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

void append_csv_number(std::string& out, double value) {
    // The shortest form that std::from_chars reads back as `value` is, digit for digit, one the
    // link files' number syntax takes too (and inf, -inf, nan, -nan are names it accepts).
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    // A double's shortest form needs at most 24 characters, so 32 suffice; on an error nothing is
    // appended.
    out.append(text, written.ec == std::errc() ? written.ptr : text);
}

}  // namespace satroute
