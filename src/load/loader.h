// Loading link files into a graph.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "csv/csv_reader.h"
#include "graph/graph.h"
#include "load/link_file.h"
#include "rows/row_decoder.h"

namespace satroute {

// Loads one link file into `graph`: the header row, then each data row in file order, up to the
// end of the file or the first row that fails. Each row registers its source and target if new
// and appends the link source -> target with its cost; `reverse` swaps the roles of "Source" and
// "Dest". Returns the first failure; the rows before it stay loaded. The Source names of a
// gateway or user file (`role`) are marked as gateways or users in the graph.
[[nodiscard]] std::optional<LoadError> parse_reader_file(CsvReader& rdr, bool reverse, Graph& graph,
                                                         LinkFile role = LinkFile::Satellite);

// The loads that split a file between threads (split_load.h) load it in stretches of rows: the
// header first, then each stretch with read_rows(), which notes what they need to know.
struct Stretch {
    // The rows from this byte on are left alone: the load stops before the first record that
    // starts there or later.
    std::uint64_t stop_at = ~std::uint64_t{0};
    // At the first record that holds a quote byte: stop before it (when set) or load on to the
    // end of the file, as if stop_at were not set. Either way `quote_seen` is set, and so is
    // `*quote_flag` when given.
    bool stop_at_quote = false;
    std::atomic<bool>* quote_flag = nullptr;
    bool quote_seen = false;
};

// The column a load of a graph with these costs reads the cost from: empty but under
// CostRuleKind::Column.
[[nodiscard]] inline std::string_view cost_column(const LinkCosts& costs) {
    return costs.rule == CostRuleKind::Column ? std::string_view(costs.column) : std::string_view();
}

// Reads the header row of a file into `decoder`, which also reads `cost_column` when not empty;
// nothing when the file is empty. Sets `quoted` when the header holds a quote byte.
[[nodiscard]] std::optional<LoadError> read_header(CsvReader& rdr,
                                                   std::optional<RowDecoder>& decoder, bool& quoted,
                                                   std::string_view cost_column = {});

// Loads the data rows that follow, decoded by `decoder`, as parse_reader_file() does, within
// `stretch` when given.
[[nodiscard]] std::optional<LoadError> read_rows(CsvReader& rdr, const RowDecoder& decoder,
                                                 bool reverse, Graph& graph, LinkFile role,
                                                 Stretch* stretch = nullptr);

// A failure while loading the three files, and the file it happened in.
struct FileLoadError {
    LinkFile role;
    LoadError error;
};

// Loads the three opened link files in their fixed order, gateway (reversed), satellite, users,
// stopping at the first failure. A large regular file is loaded by up to `threads` threads
// (split_load.h), with the same result as one: memory that runs out after a file was loaded on
// threads has `graph` emptied and the files loaded again on one thread, from their start, when
// all three are regular files.
[[nodiscard]] std::optional<FileLoadError> load_link_files(CsvReader& gateway_rdr,
                                                           CsvReader& sats_rdr,
                                                           CsvReader& users_rdr, Graph& graph,
                                                           unsigned threads = 1);

}  // namespace satroute
