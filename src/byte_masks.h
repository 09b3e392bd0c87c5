// The reader's wide scans: bit masks of the dialect's bytes over 16 or 64 bytes at a time. The
// only code that uses vector instructions (SSE2), each function with the scalar loop that gives
// the same masks; a build with SATROUTE_SIMD=0 (CMake: -DSATROUTE_SIMD=OFF) uses the scalar loops
// everywhere, as a machine without SSE2 does.
#pragma once

#include <cstdint>

#include "dialect.h"

#if !defined(SATROUTE_SIMD)
#define SATROUTE_SIMD 1
#endif
#if SATROUTE_SIMD && defined(__SSE2__)
#define SATROUTE_SSE2 1
#include <emmintrin.h>
#else
#define SATROUTE_SSE2 0
#endif

namespace satroute {

// Whether this build scans with vector instructions.
inline constexpr bool kVectorScans = SATROUTE_SSE2 != 0;

// Bit i set for each of the sixteen bytes at `p` that ends a field: a separator or a line break.
[[nodiscard]] inline unsigned field_end_mask16(const char* p) {
#if SATROUTE_SSE2
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits =
        _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(dialect::kSeparator)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(dialect::kLineFeed)),
                                  _mm_cmpeq_epi8(chunk, _mm_set1_epi8(dialect::kCarriageReturn))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i)
        mask |= unsigned{dialect::ends_field(p[i])} << i;
    return mask;
#endif
}

// The 64 bytes at `p` as three masks, bit i for byte i.
struct PlainMasks {
    std::uint64_t separators = 0;
    std::uint64_t line_feeds = 0;
    // Bytes that no plain row holds: a quote, a carriage return, any byte above 0x7F.
    std::uint64_t specials = 0;
};

[[nodiscard]] inline PlainMasks plain_masks64(const char* p) {
    PlainMasks masks;
#if SATROUTE_SSE2
    for (unsigned i = 0; i < 64; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto bits = [&](__m128i hits) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << i;
        };
        masks.separators |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(dialect::kSeparator)));
        masks.line_feeds |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(dialect::kLineFeed)));
        // A byte above 0x7F has its top bit set already.
        masks.specials |= bits(_mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(dialect::kQuote)),
                         _mm_cmpeq_epi8(chunk, _mm_set1_epi8(dialect::kCarriageReturn))),
            chunk));
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        const char c = p[i];
        masks.separators |= std::uint64_t{c == dialect::kSeparator} << i;
        masks.line_feeds |= std::uint64_t{c == dialect::kLineFeed} << i;
        masks.specials |= std::uint64_t{c == dialect::kQuote || c == dialect::kCarriageReturn ||
                                        static_cast<unsigned char>(c) > 0x7F}
                          << i;
    }
#endif
    return masks;
}

}  // namespace satroute
