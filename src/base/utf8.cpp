/*
 * Tests bytes for ASCII and for strict UTF-8, keeping no state between calls. decode_utf8() judges
 * one sequence by its lead byte, which sets the length and the range of the second byte.
 * utf8_valid_prefix() walks a text with it, using only the returned length, and skips eight bytes
 * at once where none has its top bit set. is_ascii() works apart from both: it ORs the whole text
 * together and tests the top bits once, at the end.
 */
#include "base/utf8.h"

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace satroute {

bool is_ascii(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
#if defined(__SSE2__)
    if (n >= 16) {
        __m128i any = _mm_setzero_si128();
        std::size_t i = 0;
        for (; i + 16 <= n; i += 16) {
            any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        }
        // The last 16 bytes, overlapping what was seen.
        any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16)));
        return _mm_movemask_epi8(any) == 0;
    }
#endif
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        // Copying the word lets it start at any alignment. Byte order does not matter, as the mask
        // below is the same for each byte.
        std::memcpy(&word, s + i, 8);
        any |= word;
    }
    // The last 0 to 7 bytes go into the low byte of `any`, which the mask covers too. Empty text
    // leaves `any` zero and counts as ASCII.
    for (; i < n; ++i)
        any |= s[i];
    return (any & 0x8080808080808080ULL) == 0;
}

Decoded decode_utf8(std::string_view text, std::size_t pos) noexcept {
    constexpr Decoded kInvalid{0, 0};
    const auto byte_at = [text](std::size_t i) { return static_cast<unsigned char>(text[i]); };

    const unsigned char lead = byte_at(pos);
    std::size_t length = 0;
    char32_t code_point = 0;
    // Allowed range of the second byte; the later ones are always 0x80..0xBF.
    unsigned char second_min = 0x80;
    unsigned char second_max = 0xBF;
    if (lead < 0x80) {
        return {lead, 1};
    } else if (lead < 0xC2) {  // continuation byte, or the lead of an overlong 2-byte form
        return kInvalid;
    } else if (lead < 0xE0) {
        length = 2;
        code_point = lead & 0x1Fu;
    } else if (lead < 0xF0) {
        // E2 82 AC, for example: the lead gives 2, the second byte 2 << 6 | 2 = 0x82, the third
        // 0x82 << 6 | 0x2C = 0x20AC.
        length = 3;
        code_point = lead & 0x0Fu;
        if (lead == 0xE0) second_min = 0xA0;  // overlong
        if (lead == 0xED) second_max = 0x9F;  // surrogates
    } else if (lead < 0xF5) {
        length = 4;
        code_point = lead & 0x07u;
        if (lead == 0xF0) second_min = 0x90;  // overlong
        if (lead == 0xF4) second_max = 0x8F;  // above U+10FFFF
    } else {
        return kInvalid;
    }
    // Must come before the loop, since byte_at() does not check its index. The subtraction cannot
    // wrap while pos < text.size().
    if (text.size() - pos < length) return kInvalid;

    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = byte_at(pos + i);
        const unsigned char min = i == 1 ? second_min : 0x80;
        const unsigned char max = i == 1 ? second_max : 0xBF;
        if (b < min || b > max) return kInvalid;
        code_point = (code_point << 6) | (b & 0x3Fu);
    }
    return {code_point, length};
}

std::size_t utf8_valid_prefix(std::string_view text) noexcept {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Fast path: eight ASCII bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        const std::size_t length = decode_utf8(text, i).length;
        // Length 0 means a bad or cut-off sequence; without this return, i would stay in place and
        // the loop would not end.
        if (length == 0) return i;
        i += length;
    }
    return n;
}

}  // namespace satroute
