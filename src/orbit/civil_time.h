// Calendar dates to day counts and back (proleptic Gregorian, UTC without leap seconds).
#pragma once

#include <cstdint>

namespace satroute {

// Days from 1970-01-01 to the date; month 1-12, day 1-31 (not checked).
[[nodiscard]] std::int64_t days_from_civil(std::int64_t year, unsigned month,
                                           unsigned day) noexcept;
[[nodiscard]] bool is_leap_year(std::int64_t year) noexcept;
[[nodiscard]] unsigned days_in_month(std::int64_t year, unsigned month) noexcept;

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1, day = 1;
};
[[nodiscard]] CivilDate civil_from_days(std::int64_t days) noexcept;

inline constexpr double kSecondsPerDay = 86400.0;

}  // namespace satroute
