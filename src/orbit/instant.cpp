// ISO 8601 instants in UTC: parsed into and written from POSIX seconds.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "orbit/civil_time.h"
#include "satroute/orbit.h"

namespace satroute {

namespace {

// Converts between ISO 8601 text and a double of seconds since 1970. parse_instant checks the text
// at fixed positions, works out the UTC second from calendar day, time of day and zone offset, and
// returns an Instant or a failure from bad_instant, which fills in just the kind and the message.
// instant_from_iso8601 reduces a failure to NaN, which the range test in format_instant turns into
// a readable notice. format_instant writes UTC with six decimals and a Z.
OrbitFailure bad_instant(std::string_view text, const std::string& why) {
    OrbitFailure failure;
    failure.kind = OrbitFailure::Kind::BadElementSet;
    failure.message = "'" + std::string(text) + "' is not an ISO 8601 UTC instant: " + why +
                      " (write e.g. 2026-12-18T06:00:00Z or 2026-12-18T06:00:00.5)";
    return failure;
}

// Reads exactly `width` digits at `at`; false when they are not all digits.
bool digits(std::string_view text, std::size_t at, std::size_t width, int& value) {
    // Text that is too short fails here before a character is read, so parse_instant can call this
    // at a position without testing the length first.
    if (at + width > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

std::variant<Instant, OrbitFailure> parse_instant(std::string_view text) {
    // YYYY-MM-DD[T| ]hh:mm:ss[.fff...][Z|+hh:mm|-hh:mm]
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // The chain stops at the first mismatch, so each size test guards the index right after it.
    // Leading zeros are required: in 2026-1-05 the month field would be "1-", which is refused.
    if (!digits(text, 0, 4, year) || text.size() < 5 || text[4] != '-' ||
        !digits(text, 5, 2, month) || text.size() < 8 || text[7] != '-' || !digits(text, 8, 2, day))
        return bad_instant(text, "the date is not YYYY-MM-DD");
    if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' '))
        return bad_instant(text, "the date is not followed by 'T' and a time of day");
    if (!digits(text, 11, 2, hour) || text.size() < 14 || text[13] != ':' ||
        !digits(text, 14, 2, minute) || text.size() < 17 || text[16] != ':' ||
        !digits(text, 17, 2, second))
        return bad_instant(text, "the time of day is not hh:mm:ss");
    if (month < 1 || month > 12)
        return bad_instant(text, "month " + std::to_string(month) + " is not 1 to 12");
    // The month range has to be tested before this line, because the month is handed to
    // days_in_month as it stands.
    if (day < 1 || static_cast<unsigned>(day) > days_in_month(year, static_cast<unsigned>(month)))
        return bad_instant(text, "day " + std::to_string(day) + " is not in that month");
    if (hour > 23 || minute > 59) return bad_instant(text, "the hour or minute is out of range");
    if (second > 59)
        return bad_instant(text, "second " + std::to_string(second) +
                                     " is out of range (leap seconds are not counted)");
    std::size_t at = 19;
    double fraction = 0.0;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9')
            ++end;
        if (end == at + 1)
            return bad_instant(text, "no digits after the decimal mark of the seconds");
        // from_chars takes only '.' as the decimal mark, whatever the locale, so the digits are
        // put behind a fresh "0."; both ".5" and ",5" give 0.5.
        std::string decimals = "0." + std::string(text.substr(at + 1, end - at - 1));
        std::from_chars(decimals.data(), decimals.data() + decimals.size(), fraction);
        at = end;
    }
    int offset_minutes = 0;
    // Text that ends here names no zone and is taken as UTC, with the offset left at 0.
    if (at < text.size()) {
        const char zone = text[at];
        if ((zone == 'Z' || zone == 'z') && at + 1 == text.size()) {
            at += 1;
        } else if (zone == '+' || zone == '-') {
            int offset_hours = 0, offset_mins = 0;
            // The exact size test refuses trailing text and also makes the index at + 3 valid.
            if (!digits(text, at + 1, 2, offset_hours) || text.size() != at + 6 ||
                text[at + 3] != ':' || !digits(text, at + 4, 2, offset_mins) || offset_hours > 23 ||
                offset_mins > 59)
                return bad_instant(text, "the zone offset is not +hh:mm or -hh:mm");
            offset_minutes = (offset_hours * 60 + offset_mins) * (zone == '-' ? -1 : 1);
            at = text.size();
        } else {
            return bad_instant(text, "unexpected '" + std::string(text.substr(at)) +
                                         "' after the time (a zone is Z or +hh:mm)");
        }
    }
    const std::int64_t days =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // UTC is local time minus the offset: 06:00:00+05:30 has an offset of 330 minutes and gives
    // 00:30:00. The sum is kept in integers, so rounding enters only with the fraction.
    const std::int64_t whole = days * 86400 + hour * 3600 + minute * 60 + second -
                               static_cast<std::int64_t>(offset_minutes) * 60;
    // A negative offset can also reach the limit below: 9999-12-31T23:30:00-01:00 is half past
    // midnight in year 10000.
    const double seconds = static_cast<double>(whole) + fraction;
    // A fraction that rounds a second into year 10000 (which cannot be written back).
    if (!(seconds < 253402300800.0)) return bad_instant(text, "it lies past the end of year 9999");
    return Instant{seconds};
}

Instant instant_from_iso8601(std::string_view text) {
    auto parsed = parse_instant(text);
    if (auto* instant = std::get_if<Instant>(&parsed)) return *instant;
    return Instant{std::numeric_limits<double>::quiet_NaN()};
}

std::string format_instant(Instant instant) {
    // Years 0000-9999, the ones ISO 8601 writes with four digits.
    if (!(instant.unix_seconds >= -62167219200.0 && instant.unix_seconds < 253402300800.0))
        return "(not an instant of years 0000-9999: " + std::to_string(instant.unix_seconds) +
               " s)";
    // floor, not truncation, keeps the fraction non-negative before 1970: -0.5 splits into -1 and
    // 500000 microseconds.
    const double whole = std::floor(instant.unix_seconds);
    auto micros = static_cast<std::int64_t>(std::llround((instant.unix_seconds - whole) * 1e6));
    auto seconds = static_cast<std::int64_t>(whole);
    // Rounding can give a full million: a fraction of 0.9999996 becomes 1000000, which is carried
    // into the seconds.
    if (micros >= 1000000) {
        micros -= 1000000;
        seconds += 1;
    }
    std::int64_t days = seconds / 86400;
    std::int64_t of_day = seconds % 86400;
    // Integer division rounds toward zero, so a negative second is moved into the day before: -1
    // gives day 0 and -1, then day -1 and 86399, which is 23:59:59 on 1969-12-31.
    if (of_day < 0) {
        of_day += 86400;
        days -= 1;
    }
    const CivilDate date = civil_from_days(days);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(of_day / 3600), static_cast<long long>(of_day / 60 % 60),
                  static_cast<long long>(of_day % 60), static_cast<long long>(micros));
    return buffer;
}

}  // namespace satroute
