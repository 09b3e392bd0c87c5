// Loading link files into a graph.
#pragma once

#include <optional>

#include "graph.h"
#include "link_reader.h"
#include "row_decoder.h"
#include "satroute/satroute.h"

namespace satroute {

// Loads one link file into `graph`: the header row, then each data row in file order, up to the
// end of the file or the first row that fails. Each row registers its source and target if new
// and appends the link source -> target with its cost; `reverse` swaps the roles of "Source" and
// "Dest". Returns the first failure; the rows before it stay loaded. The Source names of a
// gateway or user file (`role`) are marked as gateways or users in the graph.
[[nodiscard]] std::optional<LoadError> parse_reader_file(LinkReader& rdr, bool reverse,
                                                         Graph& graph,
                                                         FileRole role = FileRole::Satellite);

// A failure while loading the three files, and the file it happened in.
struct FileLoadError {
    FileRole role;
    LoadError error;
};

// Loads the three opened link files in their fixed order, gateway (reversed), satellite, users,
// stopping at the first failure.
[[nodiscard]] std::optional<FileLoadError> load_link_files(LinkReader& gateway_rdr,
                                                           LinkReader& sats_rdr,
                                                           LinkReader& users_rdr, Graph& graph);

}  // namespace satroute
