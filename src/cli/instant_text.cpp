/*
 * Turns a date, with an optional time of day, into seconds from 1970-01-01 00:00.
 * instant_of_text() moves `at` through the text, reading numbers with digits(); it checks the
 * shape to the last character, then the ranges, and only then has days_from_civil() count the
 * days.
 */
#include "cli/instant_text.h"

#include <cstdint>

namespace satroute {
namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the year before, which puts the leap day last in
    // its year.
    y -= m <= 2 ? 1 : 0;
    // Rounds down for negative years too: January of year 0 has y = -1, which gives era -1 and yoe
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Months run from March = 0 to February = 11. For April, (153 * 1 + 2) / 5 = 31, the days of
    // March before it.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool digits(std::string_view text, std::size_t at, std::size_t count, unsigned& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t k = at; k < at + count; ++k) {
        if (text[k] < '0' || text[k] > '9') return false;
        out = out * 10 + static_cast<unsigned>(text[k] - '0');
    }
    return true;
}

}  // namespace

std::optional<Instant> instant_of_text(std::string_view text) {
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The size test must stand before text[4] and text[7] are read.
    if (!digits(text, 0, 4, year) || text.size() < 10 || text[4] != '-' || text[7] != '-' ||
        !digits(text, 5, 2, month) || !digits(text, 8, 2, day))
        return std::nullopt;
    std::size_t at = 10;
    double fraction = 0.0;
    if (at < text.size() && (text[at] == 'T' || text[at] == ' ')) {
        // An hour needs its minutes: "2024-05-01T12" is refused.
        if (!digits(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(text, at + 4, 2, minute))
            return std::nullopt;
        at += 6;
        if (at < text.size() && text[at] == ':') {
            if (!digits(text, at + 1, 2, second)) return std::nullopt;
            at += 3;
            if (at < text.size() && text[at] == '.') {
                double scale = 0.1;
                ++at;
                const std::size_t start = at;
                for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
                    fraction += (text[at] - '0') * scale;
                    scale /= 10.0;
                }
                if (at == start) return std::nullopt;
            }
        }
    }
    // Z is optional, even after a bare date, and leaves the value unchanged; an offset such as
    // +02:00 fails the next test.
    if (at < text.size() && text[at] == 'Z') ++at;
    if (at != text.size()) return std::nullopt;
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month is tested first because it indexes kDays, whose 29 for February needs the leap
    // test as well.
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
        (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t days = days_from_civil(year, month, day);
    return Instant{static_cast<double>(days * 86400 + hour * 3600 + minute * 60 + second) +
                   fraction};
}

}  // namespace satroute
