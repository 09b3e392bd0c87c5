// The quoted form of a node name, used for every name the program prints: the route lines and
// the names inside diagnostics. Nothing a name holds can move a terminal's cursor or hide text.
//
// Form: a double quote, each character of the name as below, a double quote.
//   "  -> \"        \ -> \\        tab -> \t     line feed -> \n     carriage return -> \r
//   any other Grapheme_Extend character, and any character of general category Cc, Cf, Cs, Co,
//   Cn (unassigned, as of Unicode 14.0), Zl, Zp or Zs other than the space U+0020
//                  -> \u{hex}  (lowercase hex digits, no leading zeros)
//   everything else (the single quote and the space included) -> itself, in UTF-8.
// A byte that is not part of valid UTF-8 is written as \x{hex}; names read from link files and
// the command line are checked UTF-8, so this only guards against misuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace satroute {

// True when the quoted form writes `cp` as a \u{...} escape: the classes above, looked up in the
// table that tools/gen_unicode_tables.py generates from Unicode 14.0 data. False for the five
// characters with a short escape (", \, tab, LF, CR) and for every character written as itself;
// true for values above U+10FFFF, which are no code points.
[[nodiscard]] bool needs_code_point_escape(char32_t cp);

// True for the characters of general category Cc, Cf, Zl or Zp (Unicode 14.0, from the same
// generated tables): the C0 and C1 controls and DEL, the format characters (bidirectional
// overrides and isolates, zero-width characters, the byte-order mark) and the line and paragraph
// separators. What can move a terminal's cursor or change how the text around it is shown; a
// subset of what needs_code_point_escape() takes (tab, LF and CR included).
[[nodiscard]] bool is_control_or_format(char32_t cp);

// Appends the escapes of the quoted form: \u{hex} for a code point, \x{hex} for a byte that is
// not part of valid UTF-8 (lowercase hex digits, no leading zeros).
void append_code_point_escape(std::string& out, char32_t cp);
void append_byte_escape(std::string& out, unsigned char byte);

// Appends the quoted form of `name` to `out`.
void append_quoted(std::string& out, std::string_view name);

// The quoted form of `name`.
[[nodiscard]] std::string quoted(std::string_view name);

// Longest text shown whole in a diagnostic.
inline constexpr std::size_t kShownTextBytes = 64;
// Longest path shown whole: paths of a few directories are often longer than a name.
inline constexpr std::size_t kShownPathBytes = 256;

// The quoted form of a text for a diagnostic, kept short: a text longer than `shown` bytes is
// cut at a character boundary and followed by its size, e.g. "7777...7777"... (101 bytes).
[[nodiscard]] std::string quoted_for_message(std::string_view text,
                                             std::size_t shown = kShownTextBytes);

}  // namespace satroute
