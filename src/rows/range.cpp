#include "rows/range.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace satroute {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (lower(text[i]) != lower_word[i]) return false;
    }
    return true;
}

using range_detail::kPowers;

// The rare values that std::from_chars reports as out of range (overflow to infinity, underflow
// to zero) are converted by strtod, which rounds correctly and saturates; the C locale is never
// changed by this program, so its decimal point is ".".
double convert_out_of_range(std::string_view text) {
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

// Everything but the common form: exponents, long or zero-led digit strings, every invalid text.
// Kept out of line so that the common form's path stays short.
[[gnu::noinline]] RangeParse parse_range_general(std::string_view text, std::string_view body,
                                                 bool negative) noexcept {
    if (!body.empty() && !is_digit(body[0]) && body[0] != '.') {
        double special;
        if (equals_ignoring_case(body, "inf") || equals_ignoring_case(body, "infinity")) {
            special = std::numeric_limits<double>::infinity();
        } else if (equals_ignoring_case(body, "nan")) {
            special = std::numeric_limits<double>::quiet_NaN();
        } else {
            return {RangeStatus::Invalid, 0.0};
        }
        return {RangeStatus::Ok, negative ? -special : special};
    }

    // One pass checks the grammar and gathers up to 19 significant digits.
    const std::size_t n = body.size();
    std::size_t i = 0;
    std::uint64_t mantissa = 0;
    int significant = 0;
    bool truncated = false;  // more significant digits than the mantissa holds
    bool any_digit = false;
    std::int64_t exponent = 0;
    for (; i < n && is_digit(body[i]); ++i) {
        any_digit = true;
        const auto digit = static_cast<std::uint64_t>(body[i] - '0');
        if (mantissa == 0 && digit == 0) continue;
        if (significant < 19) {
            mantissa = mantissa * 10 + digit;
            ++significant;
        } else {
            truncated = true;
            ++exponent;
        }
    }
    if (i < n && body[i] == '.') {
        for (++i; i < n && is_digit(body[i]); ++i) {
            any_digit = true;
            const auto digit = static_cast<std::uint64_t>(body[i] - '0');
            if (mantissa == 0 && digit == 0) {
                --exponent;
            } else if (significant < 19) {
                mantissa = mantissa * 10 + digit;
                ++significant;
                --exponent;
            } else {
                truncated = true;
            }
        }
    }
    if (!any_digit) return {RangeStatus::Invalid, 0.0};
    if (i < n && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        bool exponent_negative = false;
        if (i < n && (body[i] == '+' || body[i] == '-')) exponent_negative = body[i++] == '-';
        if (i == n || !is_digit(body[i])) return {RangeStatus::Invalid, 0.0};
        std::int64_t written = 0;
        for (; i < n && is_digit(body[i]); ++i) {
            if (written < 1'000'000) written = written * 10 + (body[i] - '0');  // saturates
        }
        exponent += exponent_negative ? -written : written;
    }
    if (i != n) return {RangeStatus::Invalid, 0.0};

    // Exact operands and one rounding: mantissa and 10^|exponent| are both exact doubles here, so
    // one multiplication or division gives the correctly rounded value.
    if (mantissa == 0) return {RangeStatus::Ok, negative ? -0.0 : 0.0};
    if (!truncated && mantissa <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        double value = static_cast<double>(mantissa);
        value = exponent >= 0 ? value * kPowers[exponent] : value / kPowers[-exponent];
        return {RangeStatus::Ok, negative ? -value : value};
    }

    // Everything else goes through the general conversion. from_chars takes a leading "-" but
    // not "+".
    const std::string_view number = negative ? text : body;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value,
                                           std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        try {
            value = convert_out_of_range(number);
        } catch (...) {
            // Only an allocation failure can land here; a number that large is not a range.
            return {RangeStatus::Invalid, 0.0};
        }
    } else if (ec != std::errc() || end != number.data() + number.size()) {
        return {RangeStatus::Invalid, 0.0};
    }
    return {RangeStatus::Ok, value};
}

}  // namespace

RangeParse parse_range_in_full(std::string_view text) noexcept {
    if (text.empty()) return {RangeStatus::Empty, 0.0};
    bool negative = false;
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // The common form first: digits, a point, digits; at most 19 digits in all. The mantissa and
    // the power of ten are then exact doubles, and one division rounds correctly.
    if (double value; range_detail::parse_short_decimal(body.data(), body.size(), value)) {
        return {RangeStatus::Ok, negative ? -value : value};
    }
    {
        const char* p = body.data();
        const char* const end = p + body.size();
        std::uint64_t mantissa = 0;
        const char* const int_begin = p;
        for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
            mantissa = mantissa * 10 + static_cast<unsigned char>(*p - '0');
        }
        std::size_t digits = static_cast<std::size_t>(p - int_begin);
        std::size_t fraction = 0;
        if (p != end && *p == '.') {
            const char* const fraction_begin = ++p;
            for (; p != end && static_cast<unsigned char>(*p - '0') < 10; ++p) {
                mantissa = mantissa * 10 + static_cast<unsigned char>(*p - '0');
            }
            fraction = static_cast<std::size_t>(p - fraction_begin);
            digits += fraction;
        }
        if (p == end && digits > 0 && digits <= 19 && mantissa <= (std::uint64_t{1} << 53)) {
            double value = static_cast<double>(mantissa) / kPowers[fraction];
            return {RangeStatus::Ok, negative ? -value : value};
        }
    }

    return parse_range_general(text, body, negative);
}

}  // namespace satroute
