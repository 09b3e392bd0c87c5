#include "quote.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <string>

#include "utf8.h"

namespace satroute {
namespace {

// Defines CodePointRange, kCodePointEscapeRanges and kControlRanges (generated; see
// tools/gen_unicode_tables.py).
#include "unicode_tables.inc"

// Binary search relies on the ranges being sorted, disjoint and non-adjacent.
template <std::size_t N>
constexpr bool ranges_well_formed(const CodePointRange (&ranges)[N]) {
    char32_t next_allowed_first = 0;
    for (const CodePointRange& range : ranges) {
        if (range.first < next_allowed_first || range.last < range.first) return false;
        next_allowed_first = range.last + 2;
    }
    return N > 0 && ranges[N - 1].last <= 0x10FFFF;
}
static_assert(ranges_well_formed(kCodePointEscapeRanges));
static_assert(ranges_well_formed(kControlRanges));

constexpr char32_t kMaxCodePoint = 0x10FFFF;

template <std::size_t N>
constexpr bool in_ranges(const CodePointRange (&ranges)[N], char32_t cp) {
    const auto* const end = std::end(ranges);
    const auto* const it =
        std::lower_bound(std::begin(ranges), end, cp,
                         [](const CodePointRange& range, char32_t c) { return range.last < c; });
    return it != end && it->first <= cp;
}

constexpr bool in_escape_ranges(char32_t cp) {
    return in_ranges(kCodePointEscapeRanges, cp);
}

// The letter written after the backslash for the characters with a short escape, or 0.
constexpr char short_escape_letter(char32_t cp) {
    switch (cp) {
        case U'"':
            return '"';
        case U'\\':
            return '\\';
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

constexpr bool needs_escape_as_code_point(char32_t cp) {
    return cp > kMaxCodePoint || (short_escape_letter(cp) == 0 && in_escape_ranges(cp));
}

// ASCII bytes written as themselves, derived from the same rules as every other character.
constexpr std::array<bool, 0x80> kAsciiVerbatim = [] {
    std::array<bool, 0x80> verbatim{};
    for (char32_t c = 0; c < verbatim.size(); ++c) {
        verbatim[c] = short_escape_letter(c) == 0 && !needs_escape_as_code_point(c);
    }
    return verbatim;
}();
static_assert(kAsciiVerbatim[' '] && kAsciiVerbatim['\''] && kAsciiVerbatim['~']);
static_assert(!kAsciiVerbatim['\0'] && !kAsciiVerbatim['"'] && !kAsciiVerbatim[0x7F]);

// ---- Finding what to escape -------------------------------------------------------------------

enum class EscapeKind {
    kNone,       // nothing left to escape
    kShort,      // backslash and a letter: \" \\ \t \n \r
    kCodePoint,  // \u{hex}
    kByte,       // \x{hex}, for a byte that is not part of valid UTF-8
};

struct Escape {
    std::size_t pos;     // offset in the name; the name's size for kNone
    std::size_t length;  // bytes of the name that the escape stands for
    EscapeKind kind;
    char32_t value;  // the letter (kShort), the code point or the byte
};

// Finds the first character at or after `pos` that is not written as itself.
Escape find_next_escape(std::string_view name, std::size_t pos) {
    const std::size_t size = name.size();
    while (pos < size) {
        // Most names are plain ASCII: skip it byte by byte without decoding.
        while (pos < size && static_cast<unsigned char>(name[pos]) < 0x80 &&
               kAsciiVerbatim[static_cast<unsigned char>(name[pos])]) {
            ++pos;
        }
        if (pos == size) break;

        const auto byte = static_cast<unsigned char>(name[pos]);
        if (byte < 0x80) {
            if (const char letter = short_escape_letter(byte); letter != 0) {
                return {pos, 1, EscapeKind::kShort, static_cast<char32_t>(letter)};
            }
            return {pos, 1, EscapeKind::kCodePoint, byte};
        }
        const Decoded decoded = decode_utf8(name, pos);
        if (decoded.length == 0) return {pos, 1, EscapeKind::kByte, byte};
        if (needs_escape_as_code_point(decoded.code_point)) {
            return {pos, decoded.length, EscapeKind::kCodePoint, decoded.code_point};
        }
        pos += decoded.length;
    }
    return {size, 0, EscapeKind::kNone, 0};
}

// ---- Writing escapes --------------------------------------------------------------------------

// Appends \<letter>{hex}, hex in lowercase without leading zeros.
void append_braced_hex(std::string& out, char letter, char32_t value) {
    constexpr char kDigits[] = "0123456789abcdef";
    char digits[8];  // enough for any 32-bit value
    std::size_t first = sizeof digits;
    do {
        digits[--first] = kDigits[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    out += '\\';
    out += letter;
    out += '{';
    out.append(digits + first, sizeof digits - first);
    out += '}';
}

void append_escape(std::string& out, const Escape& escape) {
    switch (escape.kind) {
        case EscapeKind::kNone:
            break;
        case EscapeKind::kShort:
            out += '\\';
            out += static_cast<char>(escape.value);
            break;
        case EscapeKind::kCodePoint:
            append_braced_hex(out, 'u', escape.value);
            break;
        case EscapeKind::kByte:
            append_braced_hex(out, 'x', escape.value);
            break;
    }
}

}  // namespace

bool needs_code_point_escape(char32_t cp) {
    return needs_escape_as_code_point(cp);
}

bool is_control_or_format(char32_t cp) {
    return in_ranges(kControlRanges, cp);
}

void append_code_point_escape(std::string& out, char32_t cp) {
    append_braced_hex(out, 'u', cp);
}

void append_byte_escape(std::string& out, unsigned char byte) {
    append_braced_hex(out, 'x', byte);
}

void append_quoted(std::string& out, std::string_view name) {
    out.reserve(out.size() + name.size() + 2);
    out += '"';
    std::size_t pos = 0;
    for (;;) {
        const Escape escape = find_next_escape(name, pos);
        out.append(name.substr(pos, escape.pos - pos));
        if (escape.kind == EscapeKind::kNone) break;
        append_escape(out, escape);
        pos = escape.pos + escape.length;
    }
    out += '"';
}

std::string quoted(std::string_view name) {
    std::string out;
    append_quoted(out, name);
    return out;
}

std::string quoted_for_message(std::string_view text, std::size_t shown) {
    if (text.size() <= shown) return quoted(text);
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return quoted(text.substr(0, cut)) + "... (" + std::to_string(text.size()) + " bytes)";
}

}  // namespace satroute
