#include "range.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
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

// True when `body` (the text after an optional sign) is digits, an optional point and fraction
// with at least one digit in all, then an optional exponent.
bool is_decimal(std::string_view body) {
    std::size_t i = 0;
    const std::size_t n = body.size();
    std::size_t digits = 0;
    while (i < n && is_digit(body[i]))
        ++i, ++digits;
    if (i < n && body[i] == '.') {
        ++i;
        while (i < n && is_digit(body[i]))
            ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < n && (body[i] == '+' || body[i] == '-')) ++i;
        const std::size_t exp_start = i;
        while (i < n && is_digit(body[i]))
            ++i;
        if (i == exp_start) return false;
    }
    return i == n;
}

// The rare values that std::from_chars reports as out of range (overflow to infinity, underflow
// to zero) are converted by strtod, which rounds correctly and saturates; the C locale is never
// changed by this program, so its decimal point is ".".
double convert_out_of_range(std::string_view text) {
    const std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

}  // namespace

RangeParse parse_range(std::string_view text) noexcept {
    if (text.empty()) return {RangeStatus::Empty, 0.0};
    bool negative = false;
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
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
    if (!is_decimal(body)) return {RangeStatus::Invalid, 0.0};

    // from_chars takes a leading "-" but not "+"; the grammar is already checked.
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

}  // namespace satroute
