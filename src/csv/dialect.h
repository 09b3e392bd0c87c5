// The bytes that give the link files' CSV dialect its shape, named once for every scanner.
//
// Fields are separated by kSeparator; a record ends at kLineFeed, kCarriageReturn, or the two as
// kCarriageReturn kLineFeed; kQuote opens a quoted field when it is a field's first byte, and
// twice in a row inside one stands for itself; kByteOrderMark may open the file.
#pragma once

#include <string_view>

namespace satroute::dialect {

inline constexpr char kSeparator = ',';
inline constexpr char kQuote = '"';
inline constexpr char kLineFeed = '\n';
inline constexpr char kCarriageReturn = '\r';
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A byte that ends a record (outside quotes).
[[nodiscard]] constexpr bool is_line_break(char c) {
    return c == kLineFeed || c == kCarriageReturn;
}

// A byte that ends a field (outside quotes): a separator or a line break.
[[nodiscard]] constexpr bool ends_field(char c) {
    return c == kSeparator || is_line_break(c);
}

}  // namespace satroute::dialect
