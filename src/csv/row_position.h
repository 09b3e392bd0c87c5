// Where a record of a link file starts, as reads and load errors report it.
#pragma once

#include <cstdint>

namespace satroute {

// Where a record starts: byte offset in the file (from 0), line number (from 1) and record index
// (the header row is record 0; empty lines are not records).
struct RowPosition {
    std::uint64_t byte = 0;
    std::uint64_t line = 1;
    std::uint64_t record = 0;
};

}  // namespace satroute
