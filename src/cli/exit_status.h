// The exit statuses of every command of this program, all in one place.
#pragma once

namespace satroute {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;  // a wrong command line or a file that cannot be opened
inline constexpr int kExitStop = 101;   // a stop (stop.h)

}  // namespace satroute
