// Decoding the rows of a link file into DataRow values (RowDecoder).
//
// A link file's header row names its columns: "Source", "Dest" and "Range" (byte for byte), in
// any order, each exactly once; other columns are skipped. A header row that is not valid UTF-8
// switches the file to decoding by position: Source, Dest, Range are the first three fields.
// A load whose costs come from a column of the caller's naming (a cost column) needs that column
// too, by name, and reads it with the Range's number syntax.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "csv/csv_reader.h"
#include "rows/load_error.h"
#include "rows/range.h"

namespace satroute {

// One decoded data row. It lives only while its row is processed: the names point into the
// record they were decoded from.
struct DataRow {
    std::string_view source;
    std::string_view dest;
    double range = 0.0;
    double value = 0.0;  // the cost column's, when the decoder has one
};

// What the header row says about decoding the data rows. It holds a few numbers whatever the
// header's width, and reads fields of a row past those the reader keeps from the row's bytes.
class RowDecoder {
  public:
    // From the header row's record, whose fields need not all be kept; `cost_column`, when not
    // empty, names a column every data row must also give a number in.
    explicit RowDecoder(const Record& header, std::string_view cost_column = {});

    // How many leading fields of a data row to keep (CsvReader::keep_fields()): the decoder finds
    // the others again in the row's bytes, which costs a walk over them.
    static constexpr std::size_t kKeptFields = 16;

    // Decodes a data row in the fixed order: field count, UTF-8, then the columns.
    [[nodiscard]] std::optional<LoadError> decode(const Record& row, DataRow& out) const;

    // Where the columns of a row of three fields are, when such a row decodes by them alone:
    // the header has three fields naming Source, Dest and Range once each, or the file is
    // decoded by position and its header has three fields.
    struct ThreeColumns {
        std::size_t source;
        std::size_t dest;
        std::size_t range;
    };
    [[nodiscard]] std::optional<ThreeColumns> three_columns() const { return three_columns_; }

    // Decodes a plain row (three fields of ASCII text) by three_columns(), which it needs: the
    // same as decode() on the same record. `kUsualOrder` says that three_columns() is Source,
    // Dest, Range in that order: the fields are then picked by constant indices, which lets the
    // compiler keep them in registers.
    template <bool kUsualOrder>
    [[nodiscard, gnu::always_inline]] std::optional<LoadError> decode_plain(const PlainRow& row,
                                                                            DataRow& out) const {
        const ThreeColumns columns = kUsualOrder ? ThreeColumns{0, 1, 2} : *three_columns_;
        out.source = row.field(columns.source);
        out.dest = row.field(columns.dest);
        const std::string_view range = row.field(columns.range);
        const RangeParse parsed =
            parse_range_in_row(range, static_cast<std::size_t>(range.data() - row.text));
        if (parsed.status == RangeStatus::Ok) [[likely]] {
            out.range = parsed.value;
            return std::nullopt;
        }
        return range_failure(range, row.position, columns.range, parsed.status, {});
    }

  private:
    // Decodes `text`, field `i` of the row at `position`, as the "Range" (or the cost column
    // `column`, when not empty) into `out`, or returns why it is not a number. Inline for the
    // usual number; the failure is built out of line.
    [[nodiscard, gnu::always_inline]] static std::optional<LoadError> decode_range(
        std::string_view text, const RowPosition& position, std::size_t i, double& out,
        std::string_view column) {
        const RangeParse parsed = parse_range(text);
        if (parsed.status == RangeStatus::Ok) [[likely]] {
            out = parsed.value;
            return std::nullopt;
        }
        return range_failure(text, position, i, parsed.status, column);
    }
    static LoadError range_failure(std::string_view text, const RowPosition& position,
                                   std::size_t i, RangeStatus status, std::string_view column);

    // Decodes the cost column of a row whose other columns decoded, when there is one.
    [[nodiscard]] std::optional<LoadError> decode_cost_column(const Record& row,
                                                              DataRow& out) const;

    // The text of field `i` of `row`: a kept one, or one found again in the row's bytes and
    // copied to `copy`.
    std::string_view field(const Record& row, std::size_t i, std::string& copy) const;

    std::size_t field_count_ = 0;
    bool by_name_ = true;
    bool usual_order_ = false;
    std::optional<ThreeColumns> three_columns_;
    // By name: where Source, Dest and Range are among the columns before the first repeated
    // name, if they are there.
    std::optional<std::size_t> source_;
    std::optional<std::size_t> dest_;
    std::optional<std::size_t> range_;
    std::optional<std::string> duplicate_;  // the name that repeats, if one does
    std::optional<std::string> missing_;    // the first of Source, Dest, Range absent
    // The cost column: its name (empty for none), where it is, and the header's names as found
    // (for the error of a header that lacks it).
    std::string cost_column_;
    std::optional<std::size_t> value_;
    std::string header_text_;
    // Room for the texts of fields found again in a row's bytes.
    mutable std::string walk_;
    mutable std::string copies_[4];
};

}  // namespace satroute
