/*
 * Scans bytes for pure ASCII and for the longest well-formed UTF-8 prefix, testing the top bits of
 * many bytes together. The prefix scan falls back to one character at a time where a word holds a
 * non-ASCII byte, and stops at the start of a character that is malformed or cut short. Neither
 * function allocates or keeps state, and their reads stay inside the text.
 */
#include "utf8.h"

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
    // Below 16 bytes the final load, at n - 16, would start before the text.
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
        std::memcpy(&word, s + i, 8);
        any |= word;
    }
    for (; i < n; ++i)
        any |= s[i];
    return (any & 0x8080808080808080ULL) == 0;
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
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Bounds for the second byte alone; later bytes take the full 80..BF. E0 80 80 would spell
        // U+0000 in three bytes, so E0 raises lo to A0 and the sequence is refused.
        unsigned char lo = 0x80;
        unsigned char hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;  // no overlong forms
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;  // no overlong forms
            if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            return i;
        }
        if (i + len > n) return i;
        if (s[i + 1] < lo || s[i + 1] > hi) return i;
        for (std::size_t k = 2; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return i;
        }
        i += len;
    }
    return n;
}

}  // namespace satroute
