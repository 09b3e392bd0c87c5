// The reader's wide scans: bit masks of the dialect's bytes over 16 or 64 bytes at a time. The
// only code that uses vector instructions (SSE2, and AVX2 for the 64-byte scan where the processor
// has it), each function with the scalar loop that gives the same masks; a build with
// SATROUTE_SIMD=0 (CMake: -DSATROUTE_SIMD=OFF) uses the scalar loops everywhere, as a machine
// without SSE2 does.
#pragma once

#include <cstdint>

#include "csv/dialect.h"

#if !defined(SATROUTE_SIMD)
#define SATROUTE_SIMD 1
#endif
#if SATROUTE_SIMD && defined(__SSE2__)
#define SATROUTE_SSE2 1
#include <emmintrin.h>
#else
#define SATROUTE_SSE2 0
#endif
// The 64-byte scan also comes in 32-byte vectors, taken when the processor runs them, where the
// compiler builds a function for a target of its own.
#if SATROUTE_SSE2 && defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SATROUTE_AVX2 1
#include <immintrin.h>
#else
#define SATROUTE_AVX2 0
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

// The masks byte by byte: what every wider scan below must give.
[[nodiscard]] inline PlainMasks plain_masks64_scalar(const char* p) {
    PlainMasks masks;
    for (unsigned i = 0; i < 64; ++i) {
        const char c = p[i];
        masks.separators |= std::uint64_t{c == dialect::kSeparator} << i;
        masks.line_feeds |= std::uint64_t{c == dialect::kLineFeed} << i;
        masks.specials |= std::uint64_t{c == dialect::kQuote || c == dialect::kCarriageReturn ||
                                        static_cast<unsigned char>(c) > 0x7F}
                          << i;
    }
    return masks;
}

[[nodiscard]] inline PlainMasks plain_masks64(const char* p) {
#if SATROUTE_SSE2
    PlainMasks masks;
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
    return masks;
#else
    return plain_masks64_scalar(p);
#endif
}

#if SATROUTE_AVX2
// Bit i for byte i of 64 bytes, from the hits of their low and high 32.
[[gnu::target("avx2")]] inline std::uint64_t hit_bits64(__m256i low_hits, __m256i high_hits) {
    const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(low_hits));
    const auto high = static_cast<std::uint32_t>(_mm256_movemask_epi8(high_hits));
    return std::uint64_t{low} | (std::uint64_t{high} << 32);
}

// Hits of the bytes no plain row holds: a quote, a carriage return, any byte above 0x7F (whose
// top bit is set already).
[[gnu::target("avx2")]] inline __m256i special_hits(__m256i chunk) {
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(dialect::kQuote)),
                        _mm256_cmpeq_epi8(chunk, _mm256_set1_epi8(dialect::kCarriageReturn))),
        chunk);
}

// plain_masks64() 32 bytes at a time, for processors with AVX2 (has_avx2()): with 16-byte
// vectors the scan is about a seventh of a load's instructions.
[[gnu::target("avx2")]] inline PlainMasks plain_masks64_avx2(const char* p) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i separator = _mm256_set1_epi8(dialect::kSeparator);
    const __m256i line_feed = _mm256_set1_epi8(dialect::kLineFeed);
    PlainMasks masks;
    masks.separators =
        hit_bits64(_mm256_cmpeq_epi8(low, separator), _mm256_cmpeq_epi8(high, separator));
    masks.line_feeds =
        hit_bits64(_mm256_cmpeq_epi8(low, line_feed), _mm256_cmpeq_epi8(high, line_feed));
    masks.specials = hit_bits64(special_hits(low), special_hits(high));
    return masks;
}
#endif

// Whether this processor, and its system, run plain_masks64_avx2(); false in a build without it.
[[nodiscard]] bool has_avx2() noexcept;

}  // namespace satroute
