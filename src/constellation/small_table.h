// The small CSV tables of a constellation's inputs (sites, shells): a header row of column names
// and rows of fields, each row with its line number. The link files' dialect: "," separates,
// a field that starts with '"' is quoted ("" is a quote inside), LF, CR LF or CR end a record,
// blank lines are skipped, a byte-order mark at the start is skipped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "satroute/constellation.h"

namespace satroute {

struct SmallTable {
    struct Row {
        std::size_t line = 0;
        std::vector<std::string> fields;
    };
    std::vector<std::string> header;
    std::vector<Row> rows;

    // The index of a column by its name, if the header has it.
    [[nodiscard]] std::optional<std::size_t> column(std::string_view name) const;
};

// Reads `text`; fails on an empty table, a row of another field count than the header, or a
// repeated column name.
[[nodiscard]] std::variant<SmallTable, ConstellationFailure> read_small_table(
    std::string_view text, std::string_view file_name, ConstellationFailure::Kind kind);

// The whole of a file, or why it could not be read.
[[nodiscard]] std::variant<std::string, ConstellationFailure> read_whole_file(
    const std::filesystem::path& path);

// A decimal number in a field (spaces around it allowed), if it is one and finite.
[[nodiscard]] std::optional<double> number_of(std::string_view field);

}  // namespace satroute
