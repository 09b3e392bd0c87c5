// UTF-8 for the tests and the fuzz targets, written apart from the library's decoder so that a
// fault there is not repeated in the checks of it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace reference {

// One character decoded from UTF-8: its code point and byte length, or length 0 where the bytes
// are not well-formed UTF-8 (Unicode's table of well-formed byte sequences).
struct Utf8Char {
    char32_t code_point;
    std::size_t length;
};

// The character at byte `at` of `text` (`at` < text.size()).
inline Utf8Char decode_utf8_char(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(at);
    if (b0 <= 0x7F) return {b0, 1};
    // The well-formed sequences, first byte -> range of the second byte.
    struct Form {
        unsigned char first_lo, first_hi, second_lo, second_hi;
        std::size_t length;
    };
    static constexpr Form kForms[] = {
        {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
        {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3}, {0xF0, 0xF0, 0x90, 0xBF, 4},
        {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
    };
    for (const Form& form : kForms) {
        if (b0 < form.first_lo || b0 > form.first_hi) continue;
        if (text.size() - at < form.length) return {0, 0};
        const unsigned char b1 = byte(at + 1);
        if (b1 < form.second_lo || b1 > form.second_hi) return {0, 0};
        char32_t cp = b0 & (form.length == 2 ? 0x1F : form.length == 3 ? 0x0F : 0x07);
        cp = (cp << 6) | (b1 & 0x3F);
        for (std::size_t k = 2; k < form.length; ++k) {
            const unsigned char b = byte(at + k);
            if (b < 0x80 || b > 0xBF) return {0, 0};
            cp = (cp << 6) | (b & 0x3F);
        }
        return {cp, form.length};
    }
    return {0, 0};
}

// Bytes at the start of `text` that are well-formed UTF-8.
inline std::size_t utf8_prefix(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const Utf8Char c = decode_utf8_char(text, at);
        if (c.length == 0) break;
        at += c.length;
    }
    return at;
}

inline bool utf8_ok(std::string_view text) {
    return utf8_prefix(text) == text.size();
}

// Appends the UTF-8 form of `cp` (at most U+10FFFF; surrogates are written as they are).
inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace reference
