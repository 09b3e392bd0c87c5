// What a link file's first line shows about why its rows did not load: the header row found and
// its likely fault (fields separated by ";" or tabs, column names in another letter case or with
// spaces around them, a UTF-16 export). The commands and Python show it after the load error.
#pragma once

#include <filesystem>
#include <string>

namespace satroute {

// For a load of `path` that failed: when `missing_column`, the header row found, quoted, and
// what about it most likely made a column missing, e.g.
//   the header row is "source,dest,range": column names are compared byte for byte; write
//   Source, Dest and Range
// and for any failure, when the file starts with a UTF-16 byte-order mark, that it is UTF-16.
// Empty when the file is not a regular file (a pipe cannot be read twice) or shows nothing.
[[nodiscard]] std::string header_hint(const std::filesystem::path& path, bool missing_column);

}  // namespace satroute
