// The quoted form of arbitrary bytes: well-formed UTF-8 holding no character that could move a
// terminal's cursor or hide text, escapes only where needed, and for a UTF-8 name, read back by a
// separate unescaper, the name itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "fuzz_support.h"
#include "utf8_reference.h"

namespace {

using satroute::needs_code_point_escape;

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Reads the "{hex}" at `at` (lowercase, no leading zeros, at most 8 digits) and moves `at` past
// it; false when it is not of that form.
bool read_braced_hex(std::string_view text, std::size_t& at, std::uint32_t& value) {
    if (at >= text.size() || text[at] != '{') return false;
    std::size_t i = at + 1;
    const std::size_t first = i;
    value = 0;
    while (i < text.size() && is_hex_digit(text[i])) {
        if (i - first == 8) return false;
        const char c = text[i];
        value = value * 16 + static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        ++i;
    }
    if (i == first || i >= text.size() || text[i] != '}') return false;
    if (text[first] == '0' && i - first > 1) return false;  // a leading zero
    at = i + 1;
    return true;
}

// Undoes the quoted form's escapes, checking on the way that every character written as itself
// may be, and that every \u{...} stands for a character that must be escaped. Returns false with
// `why` set when the form is broken.
bool unquote(std::string_view form, std::string& name, bool& saw_byte_escape, std::string& why) {
    saw_byte_escape = false;
    if (form.size() < 2 || form.front() != '"' || form.back() != '"') {
        why = "not between double quotes";
        return false;
    }
    const std::string_view inner = form.substr(1, form.size() - 2);
    for (std::size_t at = 0; at < inner.size();) {
        const char c = inner[at];
        if (c == '\\') {
            if (at + 1 >= inner.size()) {
                why = "a backslash at the end";
                return false;
            }
            const char letter = inner[at + 1];
            at += 2;
            switch (letter) {
                case '"':
                    name += '"';
                    continue;
                case '\\':
                    name += '\\';
                    continue;
                case 't':
                    name += '\t';
                    continue;
                case 'n':
                    name += '\n';
                    continue;
                case 'r':
                    name += '\r';
                    continue;
                case 'u':
                case 'x': {
                    std::uint32_t value = 0;
                    if (!read_braced_hex(inner, at, value)) {
                        why = "a malformed \\u or \\x escape";
                        return false;
                    }
                    if (letter == 'x') {
                        if (value < 0x80 || value > 0xFF) {
                            why = "\\x{} of a byte that is no UTF-8 lead or trail byte";
                            return false;
                        }
                        name += static_cast<char>(value);
                        saw_byte_escape = true;
                        continue;
                    }
                    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
                        why = "\\u{} of no character";
                        return false;
                    }
                    if (!needs_code_point_escape(value)) {
                        why = "\\u{} of a character that is written as itself";
                        return false;
                    }
                    reference::append_utf8(name, value);
                    continue;
                }
                default:
                    why = "an unknown escape";
                    return false;
            }
        }
        const reference::Utf8Char decoded = reference::decode_utf8_char(inner, at);
        if (decoded.length == 0) {
            why = "bytes that are not UTF-8";
            return false;
        }
        const char32_t cp = decoded.code_point;
        if (cp == U'"' || cp == U'\t' || cp == U'\n' || cp == U'\r' ||
            needs_code_point_escape(cp)) {
            why = "a character that must be escaped is written as itself";
            return false;
        }
        name.append(inner.substr(at, decoded.length));
        at += decoded.length;
    }
    return true;
}

// Classes that need no table to know: what needs_code_point_escape must say about them.
void check_fixed_classes(char32_t cp) {
    bool expected;
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        expected = true;  // no character, or a surrogate
    } else if (cp == U'"' || cp == U'\\' || cp == U'\t' || cp == U'\n' || cp == U'\r') {
        expected = false;  // the short escapes
    } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
        expected = true;  // C0 and C1 controls, DEL
    } else if (cp < 0x7F) {
        expected = false;  // printable ASCII, the space included
    } else if ((cp >= 0xE000 && cp <= 0xF8FF) || cp >= 0xF0000 || (cp & 0xFFFE) == 0xFFFE ||
               (cp >= 0xFDD0 && cp <= 0xFDEF)) {
        expected = true;  // private use, noncharacters
    } else {
        return;
    }
    FUZZ_CHECK(needs_code_point_escape(cp) == expected, "needs_code_point_escape(U+%X) is %d",
               static_cast<unsigned>(cp), static_cast<int>(!expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view name = fuzz::as_text(data, size);

    if (size >= 4) {
        std::uint32_t raw;
        std::memcpy(&raw, data, sizeof raw);
        check_fixed_classes(raw);
        check_fixed_classes(raw & 0x1FFFFF);
    }

    const std::string form = satroute::quoted(name);
    FUZZ_CHECK(reference::utf8_ok(form), "the quoted form of \"%s\" is not UTF-8: \"%s\"",
               fuzz::shown(name).c_str(), fuzz::shown(form).c_str());

    std::string appended = "x";
    satroute::append_quoted(appended, name);
    FUZZ_CHECK(appended.size() == form.size() + 1 && appended[0] == 'x' &&
                   std::string_view(appended).substr(1) == form,
               "append_quoted differs from quoted for \"%s\"", fuzz::shown(name).c_str());

    std::string back;
    bool saw_byte_escape = false;
    std::string why;
    const bool parsed = unquote(form, back, saw_byte_escape, why);
    if (!reference::utf8_ok(name)) return 0;  // only the output's well-formedness is promised

    FUZZ_CHECK(parsed, "the quoted form of \"%s\" is \"%s\": %s", fuzz::shown(name).c_str(),
               fuzz::shown(form).c_str(), why.c_str());
    FUZZ_CHECK(!saw_byte_escape, "a \\x{} escape in the quoted form of UTF-8 \"%s\"",
               fuzz::shown(name).c_str());
    FUZZ_CHECK(back == name, "\"%s\" reads back as \"%s\"", fuzz::shown(name).c_str(),
               fuzz::shown(back).c_str());
    return 0;
}
