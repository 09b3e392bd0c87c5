// The number syntax of the "Range" column.
//
// Accepted: an optional sign ("+" or "-"), digits with an optional decimal point and fraction
// (at least one digit in all: "5.", ".5" and "5" are numbers, "." is not), then an optional
// exponent ("e" or "E", an optional sign, one or more digits). Instead of a number: "inf",
// "infinity" or "nan" in any mix of case, with an optional sign. Nothing else: no spaces, no
// digit-group separators, no hexadecimal.
//
// The value is the nearest double, ties to even; a magnitude above the largest finite double is
// infinity of that sign, one that rounds below the smallest subnormal is zero of that sign.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace satroute {

enum class RangeStatus {
    Ok,       // the text is a number; the value is set
    Empty,    // the field holds no text at all
    Invalid,  // the field holds text that is not a number
};

struct RangeParse {
    RangeStatus status;
    double value;
};

// Every form; parse_range below takes the common one itself, inline, and this one for the rest.
[[nodiscard]] RangeParse parse_range_in_full(std::string_view text) noexcept;

namespace range_detail {

inline constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;

// Masks of the low 0 to 8 bytes of a word.
inline constexpr std::uint64_t kLowBytes[] = {
    0,
    0xFF,
    0xFFFF,
    0xFFFFFF,
    0xFFFFFFFF,
    0xFFFFFFFFFF,
    0xFFFFFFFFFFFF,
    0xFFFFFFFFFFFFFF,
    0xFFFFFFFFFFFFFFFF,
};

// A mask of the low `bytes` bytes of a word, 0 <= bytes <= 8.
constexpr std::uint64_t low_bytes(unsigned bytes) {
    return kLowBytes[bytes];
}

// The value of 8 ASCII digits, the first in the lowest byte. Inline always: the load's loop
// has several instantiations, and the compiler stops inlining this into them otherwise.
[[gnu::always_inline]] constexpr std::uint64_t eight_digits(std::uint64_t word) {
    word -= '0' * kEachByte;
    word = word * 10 + (word >> 8);  // pairs of digits in every other byte
    return (((word & 0x000000FF000000FF) * (100 + (std::uint64_t{1000000} << 32))) +
            (((word >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10000} << 32)))) >>
           32;
}

// The form nearly every range has, 4 to 8 characters of digits and at most one point
// ("783.765"), read a word at a time: a digit loop mispredicts its exit on every row whose
// number of digits differs from the last. Nothing on failure: the caller then reads it byte by
// byte. Written here because std::from_chars takes several times as long on this form.
[[gnu::always_inline]] inline bool parse_short_decimal(const char* text, std::size_t size,
                                                       double& value) noexcept {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (size - 4 > 4) return false;
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, text, 4);
    std::memcpy(&tail, text + size - 4, 4);
    const auto n = static_cast<unsigned>(size);
    const std::uint64_t word = std::uint64_t{head} | (std::uint64_t{tail} << (8 * (n - 4)));

    // The point, if any: bytes equal to '.' found without carries between bytes.
    const std::uint64_t x = word ^ ('.' * kEachByte);
    const std::uint64_t nonzero = ((x & (0x7F * kEachByte)) + 0x7F * kEachByte) | x;
    const std::uint64_t points = ~nonzero & (0x80 * kEachByte) & low_bytes(n);
    std::uint64_t digits = word;
    unsigned count = n;
    unsigned fraction = 0;
    if (points != 0) {
        if ((points & (points - 1)) != 0) return false;  // two points
        const auto at = static_cast<unsigned>(std::countr_zero(points)) / 8;
        const std::uint64_t before = low_bytes(at);
        digits = (word & before) | ((word >> 8) & ~before);
        count = n - 1;
        fraction = count - at;
    }
    // Every one of the `count` bytes is '0'..'9': high nibble 3, and adding 6 does not carry.
    const std::uint64_t mask = low_bytes(count);
    const std::uint64_t threes = 0x30 * kEachByte & mask;
    if ((digits & (0xF0 * kEachByte) & mask) != threes ||
        ((digits + 6 * kEachByte) & (0xF0 * kEachByte) & mask) != threes) {
        return false;
    }
    // Leading '0's up to eight digits (`count` is at least 3, so the shift stays below 64).
    const unsigned pad = 8 - count;
    const std::uint64_t padded = (digits << (8 * pad)) | ('0' * kEachByte & low_bytes(pad));
    value = static_cast<double>(eight_digits(padded)) / kPowers[fraction];
    return true;
}

// The form the generated and most real link files give every range, 1 to 4 digits, a point and
// 3 digits ("783.765"), read as the one word that ends with it: the word's bytes before the text,
// of which there must be 8 - size readable ones (`before` >= 3 is enough), are taken for leading
// '0's. Fewer steps than parse_short_decimal(), which need not find the point. Nothing on
// failure: the caller then reads it otherwise.
[[gnu::always_inline]] inline bool parse_three_decimals(const char* text, std::size_t size,
                                                        std::size_t before,
                                                        double& value) noexcept {
    if constexpr (std::endian::native != std::endian::little) return false;
    if (size - 5 > 3 || before < 8 - size) return false;
    std::uint64_t word;
    std::memcpy(&word, text + size - 8, 8);  // byte 4 the point, 5 to 7 the fraction's digits
    if (((word >> 32) & 0xFF) != '.') return false;
    // The digits without the point in bytes 1 to 7, and '0' in byte 0 and those before the text.
    const std::uint64_t lead = low_bytes(static_cast<unsigned>(9 - size));
    const std::uint64_t joined = ((word & 0xFFFFFFFF) << 8) | (word & 0xFFFFFF0000000000);
    const std::uint64_t digits = (joined & ~lead) | ('0' * kEachByte & lead);
    // Every byte is '0'..'9': high nibble 3, and adding 6 does not carry.
    if ((digits & (0xF0 * kEachByte)) != 0x30 * kEachByte ||
        ((digits + 6 * kEachByte) & (0xF0 * kEachByte)) != 0x30 * kEachByte) {
        return false;
    }
    value = static_cast<double>(eight_digits(digits)) / kPowers[3];
    return true;
}

}  // namespace range_detail

// parse_range() of a field with `before` readable bytes in front of it (its row's bytes before
// it): the same result, the usual form read in fewer steps.
[[nodiscard, gnu::always_inline]] inline RangeParse parse_range_in_row(std::string_view text,
                                                                       std::size_t before) noexcept;

[[nodiscard, gnu::always_inline]] inline RangeParse parse_range(std::string_view text) noexcept {
    if (double value; range_detail::parse_short_decimal(text.data(), text.size(), value)) {
        return {RangeStatus::Ok, value};
    }
    return parse_range_in_full(text);
}

inline RangeParse parse_range_in_row(std::string_view text, std::size_t before) noexcept {
    if (double value; range_detail::parse_three_decimals(text.data(), text.size(), before, value)) {
        return {RangeStatus::Ok, value};
    }
    return parse_range(text);
}

}  // namespace satroute
