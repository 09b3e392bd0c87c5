// Instants and vectors of the orbit layer.
#pragma once

namespace satroute {

// An instant in UTC: seconds since 1970-01-01T00:00:00 UTC, as POSIX counts them (no leap seconds).
struct Instant {
    double unix_seconds = 0.0;
};

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;  // km, or km/s
};

}  // namespace satroute
