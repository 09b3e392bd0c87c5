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

[[nodiscard]] RangeParse parse_range(std::string_view text) noexcept;

}  // namespace satroute
