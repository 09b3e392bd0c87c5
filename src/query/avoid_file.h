// Avoid files: the nodes or links a what-if query leaves out, listed in a CSV file of the link
// files' dialect.
//
// The header row decides what the rows are: a column named "Node" lists nodes; columns named
// "Source" and "Dest" list links Source -> Dest (as the network holds them: the gateway file's
// rows are loaded turned around). Other columns are skipped, so a satellite or user link file is
// an avoid file as it is. Each of these names may stand once; a header with both kinds, or
// neither, is a fault, as is a row with another number of fields than the header row or one that
// is not UTF-8. A file without any record (empty, or blank lines only) leaves out nothing.
#pragma once

#include <optional>

#include "csv/csv_reader.h"
#include "rows/load_error.h"
#include "satroute/satroute.h"

namespace satroute {

// What a file of this form is read as: an avoid file (nodes or links), or a pairs file (links
// only, read as a start and a goal: a `Node` column is one more skipped column).
enum class ListedFile { Avoid, Pairs };

// Reads the avoid file that `rdr` has opened to its end, adding its nodes or links to `avoid`.
// The first fault, with the position of its record (the header row's, for a fault of the
// header); the rows before it stay added.
[[nodiscard]] std::optional<LoadError> read_avoid_file(CsvReader& rdr, Avoid& avoid,
                                                       ListedFile kind = ListedFile::Avoid);

}  // namespace satroute
