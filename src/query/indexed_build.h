// Networks built from rows whose names are indices into one table of names: the network
// NetworkBuilder gives for the same rows by name (the same node order, links, costs, roles and
// first failure), without looking every row's names up (each name is looked up once). For
// callers inside the library that make their rows by index, such as the constellations.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "satroute/satroute.h"

namespace satroute {

struct IndexedRow {
    std::uint32_t source;  // an index into the names, < names.size()
    std::uint32_t dest;
    double range;
};

// The rows of each role in the files' order: gateway rows (read backwards), satellite rows,
// user rows. The links are costed by `options.cost` (and keep their Ranges by
// `options.lengths`), as NetworkBuilder(options) costs them; the rows' one number is the Range,
// so a cost column's value is the Range too (callers refuse a column by another name).
[[nodiscard]] std::variant<Network, BuildFailure> build_indexed_network(
    std::span<const std::string_view> names, std::span<const IndexedRow> gateway_rows,
    std::span<const IndexedRow> satellite_rows, std::span<const IndexedRow> user_rows,
    const BuildOptions& options = {});

}  // namespace satroute
