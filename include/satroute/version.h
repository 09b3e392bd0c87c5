// The version of satroute: the one place it is written. CMake's project version, the Python
// package's version and satroute.__version__ are read from here.
#pragma once

#define SATROUTE_VERSION_MAJOR 0
#define SATROUTE_VERSION_MINOR 3
#define SATROUTE_VERSION_PATCH 0
#define SATROUTE_VERSION_STRING "0.3.0"

// One number that grows with the version, for #if: e.g. SATROUTE_VERSION >= 200 for 0.2.0.
#define SATROUTE_VERSION \
    (SATROUTE_VERSION_MAJOR * 10000 + SATROUTE_VERSION_MINOR * 100 + SATROUTE_VERSION_PATCH)
