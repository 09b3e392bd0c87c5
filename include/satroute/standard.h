// The C++ standard the library's headers need: C++20. Included first by every public header, so
// that an older standard fails with one line instead of many.
#pragma once

#if !defined(__cplusplus) || __cplusplus < 202002L
#error "satroute needs C++20: compile with -std=c++20 (pkg-config --cflags satroute gives it)"
// A missing file ends the compilation here (#error alone would go on into two dozen errors).
#include "satroute/stops the compilation: C++20 is needed"
#endif
