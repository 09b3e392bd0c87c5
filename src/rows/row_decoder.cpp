/*
 * Turns the rows of a link file into DataRow values, using what the header row settled once. The
 * constructor walks the header to choose decoding by name or by position, finds the columns, and
 * records a repeated or missing name instead of failing. decode() checks a row's field count and
 * UTF-8, then reads the columns, and it is there that a recorded header problem is returned.
 * Fields past the kept ones go through mutable scratch strings, so threads must not share one
 * decoder although decode() is const.
 */
#include "rows/row_decoder.h"

#include <algorithm>

#include "base/quote.h"
#include "base/utf8.h"

namespace satroute {
namespace {

std::string ticked(std::string_view name) {
    return "`" + std::string(name) + "`";
}

}  // namespace

RowDecoder::RowDecoder(const Record& header, std::string_view cost_column)
    : field_count_(header.size()), cost_column_(cost_column) {
    std::string scratch;
    header.each_field(scratch, [&](std::size_t, std::string_view name) {
        // Stops at the first name that is not valid UTF-8, leaving by_name_ false.
        by_name_ = is_valid_utf8(name);
        return by_name_;
    });
    if (!cost_column_.empty()) {
        // The header as found, for the error that it lacks the cost column: its names joined by
        // commas, at most a line's worth.
        constexpr std::size_t kMostShown = 200;
        header.each_field(scratch, [&](std::size_t i, std::string_view name) {
            if (i > 0) header_text_.push_back(',');
            // With 198 bytes held and a next name of 10, the comma makes 199 and one byte of the
            // name still fits, so the text stops at 200.
            header_text_.append(
                name.substr(0, kMostShown - std::min(kMostShown, header_text_.size())));
            // Compared before the length test below, so the name that fills the text still counts.
            // The first of several equal names wins.
            if (by_name_ && name == cost_column_ && !value_) value_ = i;
            return header_text_.size() < kMostShown;
        });
        if (header_text_.size() >= kMostShown) header_text_ += "...";
        if (by_name_ && !value_) {
            // Found again past the names shown.
            header.each_field(scratch, [&](std::size_t i, std::string_view name) {
                if (name == cost_column_) {
                    value_ = i;
                    return false;
                }
                return true;
            });
        }
    }
    if (!by_name_) {
        if (field_count_ == 3 && cost_column_.empty()) three_columns_ = ThreeColumns{0, 1, 2};
        return;
    }
    header.each_field(scratch, [&](std::size_t i, std::string_view name) {
        std::optional<std::size_t>* column = nullptr;
        if (name == "Source") column = &source_;
        if (name == "Dest") column = &dest_;
        if (name == "Range") column = &range_;
        if (column == nullptr) return true;
        if (column->has_value()) {
            duplicate_ = std::string(name);
            return false;  // decoding fails here, after the columns before it
        }
        *column = i;
        return true;
    });
    // A repeat cut the walk short, so a column not seen yet may still follow in the header and
    // cannot be called missing.
    if (duplicate_) return;
    if (!source_) {
        missing_ = "Source";
    } else if (!dest_) {
        missing_ = "Dest";
    } else if (!range_) {
        missing_ = "Range";
    }
    // No repeat and none missing: each of the three columns once (and no cost column to read).
    if (field_count_ == 3 && !missing_ && cost_column_.empty()) {
        three_columns_ = ThreeColumns{*source_, *dest_, *range_};
        // The header "Dest,Source,Range" gives {1, 0, 2} and false here. When true, no name is
        // repeated or missing, so decode() can read fields 0, 1 and 2 without testing for either.
        usual_order_ = *source_ == 0 && *dest_ == 1 && *range_ == 2;
    }
}

// Needs `i` below the row's field count: otherwise the walk ends without a match and `copy` comes
// back with its earlier text. Each wanted column has its own copy, since the views of one row must
// hold side by side; the next row overwrites them.
std::string_view RowDecoder::field(const Record& row, std::size_t i, std::string& copy) const {
    if (i < row.fields.size()) return row.field(i);
    row.each_field(walk_, [&](std::size_t index, std::string_view text) {
        if (index < i) return true;
        copy.assign(text);
        return false;
    });
    return copy;
}

namespace {

LoadError error_at(const Record& row, LoadErrorKind kind) {
    LoadError error;
    error.kind = kind;
    error.position = row.position;
    return error;
}

LoadError decode_failure(const Record& row, std::string message) {
    LoadError error = error_at(row, LoadErrorKind::DecodeFailure);
    error.cause = DecodeCause::Message;
    error.message = std::move(message);
    return error;
}

}  // namespace

std::optional<LoadError> RowDecoder::decode(const Record& row, DataRow& out) const {
    // Comes first because the column indices were taken from the header: equal counts put each of
    // them inside the row.
    if (row.size() != field_count_) {
        LoadError error = error_at(row, LoadErrorKind::FieldCount);
        error.expected_fields = field_count_;
        error.found_fields = row.size();
        return error;
    }
    // Plain ASCII bytes are valid UTF-8 whatever the fields; otherwise each field is checked on
    // its own, since two fields' broken halves may join into valid UTF-8.
    if (!is_ascii(row.raw)) {
        std::optional<LoadError> invalid;
        row.each_field(walk_, [&](std::size_t i, std::string_view text) {
            const std::size_t valid = utf8_valid_prefix(text);
            if (valid == text.size()) return true;
            invalid = error_at(row, LoadErrorKind::InvalidUtf8);
            invalid->field = i;
            invalid->valid_up_to = valid;
            return false;
        });
        if (invalid) return invalid;
    }

    if (!by_name_ && row.size() < 3) {
        return decode_failure(row, "invalid length " + std::to_string(row.size()) +
                                       ", expected struct DataRow with 3 elements");
    }
    // By position, or by a header of Source,Dest,Range, the one nearly every file has.
    if (!by_name_ || usual_order_) {
        out.source = field(row, 0, copies_[0]);
        out.dest = field(row, 1, copies_[1]);
        if (auto failed = decode_range(field(row, 2, copies_[2]), row.position, 2, out.range, {}))
            return failed;
        return decode_cost_column(row, out);
    }
    // The columns in the header's order up to a repeated name: only the Range can fail.
    if (source_) out.source = field(row, *source_, copies_[0]);
    if (dest_) out.dest = field(row, *dest_, copies_[1]);
    // For the header "Source,Range,Source" a bad Range is reported ahead of the duplicate. On
    // failure `out` may already hold the source and dest.
    if (range_) {
        if (auto failed = decode_range(field(row, *range_, copies_[2]), row.position, *range_,
                                       out.range, {})) {
            return failed;
        }
    }
    if (duplicate_) return decode_failure(row, "duplicate field " + ticked(*duplicate_));
    if (missing_) return decode_failure(row, "missing field " + ticked(*missing_));
    return decode_cost_column(row, out);
}

std::optional<LoadError> RowDecoder::decode_cost_column(const Record& row, DataRow& out) const {
    if (cost_column_.empty()) return std::nullopt;
    // Decoding by position never sets value_, so with a cost column such a file's rows fail here
    // at the latest.
    if (!value_) {
        return decode_failure(row, "missing field " + ticked(cost_column_) +
                                       ", the cost column; the header row is " +
                                       quoted_for_message(header_text_));
    }
    return decode_range(field(row, *value_, copies_[3]), row.position, *value_, out.value,
                        cost_column_);
}

LoadError RowDecoder::range_failure(std::string_view text, const RowPosition& position,
                                    std::size_t i, RangeStatus status, std::string_view column) {
    LoadError error;
    error.column = std::string(column);
    error.kind = LoadErrorKind::DecodeFailure;
    error.position = position;
    error.field = i;
    // An empty text has nothing to quote, so only an invalid one is copied into the error.
    if (status == RangeStatus::Empty) {
        error.cause = DecodeCause::RangeEmpty;
    } else {
        error.cause = DecodeCause::RangeInvalid;
        error.text = std::string(text);
    }
    return error;
}

}  // namespace satroute
