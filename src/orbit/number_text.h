// Numbers in element-set fields: decimal text, surrounding blanks allowed, nothing else.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace satroute {

[[nodiscard]] inline std::string_view trim_blanks(std::string_view text) noexcept {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A finite decimal number ("15.5", "-.0001", "+1e-5", ".5"); false for anything else.
[[nodiscard]] inline bool parse_decimal(std::string_view text, double& value) noexcept {
    text = trim_blanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || text.front() == '+' || text.front() == '-') return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (error != std::errc{} || stop != end || !std::isfinite(value)) return false;
    if (negative) value = -value;
    return true;
}

// A whole number of digits only (blanks around allowed).
[[nodiscard]] inline bool parse_count(std::string_view text, std::uint64_t& value) noexcept {
    text = trim_blanks(text);
    if (text.empty()) return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc{} && stop == end;
}

}  // namespace satroute
