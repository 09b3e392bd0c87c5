/*
 * Works out once, from the header record, which field holds Source, Dest and Range, then applies
 * that layout to data rows. The constructor reports nothing itself: a repeated or missing column
 * is stored in duplicate_ or missing_, and decode() turns it into an error on a row. decode() is
 * const and checks the field count, then UTF-8, then the fields, so the first failing check
 * decides the error.
 */
#include "row_decoder.h"

#include "utf8.h"

namespace satroute {
namespace {

std::string ticked(std::string_view name) {
    return "`" + std::string(name) + "`";
}

}  // namespace

RowDecoder::RowDecoder(const Record& header) : field_count_(header.size()) {
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (!is_valid_utf8(header.field(i))) {
            // One header name that is not valid UTF-8 turns off matching by name altogether;
            // columns_ stays empty and decode() takes fields 0, 1 and 2.
            by_name_ = false;
            if (field_count_ == 3) three_columns_ = ThreeColumns{0, 1, 2};
            return;
        }
    }
    bool seen[4] = {false, false, false, false};
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string_view name = header.field(i);
        Column column = Column::Other;
        if (name == "Source") column = Column::Source;
        if (name == "Dest") column = Column::Dest;
        if (name == "Range") column = Column::Range;
        if (column != Column::Other) {
            auto& was_seen = seen[static_cast<std::size_t>(column)];
            if (was_seen) {
                duplicate_ = std::string(name);
                // Returning here also skips usual_order_: Source,Dest,Range,Range leaves exactly
                // three columns in the usual order, and setting the flag would hide the repeat.
                return;  // decoding fails here, after the columns before it
            }
            was_seen = true;
        }
        columns_.push_back(column);
    }
    usual_order_ = columns_.size() == 3 && columns_[0] == Column::Source &&
                   columns_[1] == Column::Dest && columns_[2] == Column::Range;
    // Only the first absent name is kept, in the order Source, Dest, Range.
    if (!seen[static_cast<std::size_t>(Column::Source)]) {
        missing_ = "Source";
    } else if (!seen[static_cast<std::size_t>(Column::Dest)]) {
        missing_ = "Dest";
    } else if (!seen[static_cast<std::size_t>(Column::Range)]) {
        missing_ = "Range";
    }
    // No repeat (it returned above) and none missing: each of the three columns once.
    if (columns_.size() == 3 && field_count_ == 3 && !missing_) {
        // For a header Range,Source,Dest this gives source 1, dest 2, range 0.
        ThreeColumns three{};
        for (std::size_t i = 0; i < 3; ++i) {
            if (columns_[i] == Column::Source) three.source = i;
            if (columns_[i] == Column::Dest) three.dest = i;
            if (columns_[i] == Column::Range) three.range = i;
        }
        three_columns_ = three;
    }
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

// On failure `out` may already hold this row's source and dest, so use it only when nothing is
// returned.
std::optional<LoadError> RowDecoder::decode(const Record& row, DataRow& out) const {
    if (row.size() != field_count_) {
        LoadError error = error_at(row, LoadErrorKind::FieldCount);
        error.expected_fields = field_count_;
        error.found_fields = row.size();
        return error;
    }
    // Plain ASCII bytes are valid UTF-8 whatever the fields; otherwise each field is checked on
    // its own, since two fields' broken halves may join into valid UTF-8.
    if (!is_ascii(row.raw)) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const std::string_view text = row.field(i);
            const std::size_t valid = utf8_valid_prefix(text);
            if (valid != text.size()) {
                LoadError error = error_at(row, LoadErrorKind::InvalidUtf8);
                error.field = i;
                error.valid_up_to = valid;
                return error;
            }
        }
    }

    // The row has field_count_ fields by now, so a two-field header read by position fails on
    // every row that gets here. The test also guards field(2) below; fields past the third are
    // ignored.
    if (!by_name_ && row.size() < 3) {
        return decode_failure(row, "invalid length " + std::to_string(row.size()) +
                                       ", expected struct DataRow with 3 elements");
    }
    // By position, or by a header of Source,Dest,Range, the one nearly every file has.
    if (!by_name_ || usual_order_) {
        out.source = row.field(0);
        out.dest = row.field(1);
        return decode_range(row.field(2), row.position, 2, out.range);
    }
    // Header order decides which error wins: under Source,Range,Source a bad Range is reported
    // first, and the duplicate only when the Range decodes.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        switch (columns_[i]) {
            case Column::Source:
                out.source = row.field(i);
                break;
            case Column::Dest:
                out.dest = row.field(i);
                break;
            case Column::Range:
                if (auto failed = decode_range(row.field(i), row.position, i, out.range)) {
                    return failed;
                }
                break;
            case Column::Other:
                break;
        }
    }
    // At most one of these is set, since the constructor returns on a repeat before it looks for
    // missing names.
    if (duplicate_) return decode_failure(row, "duplicate field " + ticked(*duplicate_));
    if (missing_) return decode_failure(row, "missing field " + ticked(*missing_));
    return std::nullopt;
}

// Expects a status other than Ok, because anything but Empty is reported as RangeInvalid. Only
// that case copies the text into the error.
LoadError RowDecoder::range_failure(std::string_view text, const RowPosition& position,
                                    std::size_t i, RangeStatus status) {
    LoadError error;
    error.kind = LoadErrorKind::DecodeFailure;
    error.position = position;
    error.field = i;
    if (status == RangeStatus::Empty) {
        error.cause = DecodeCause::RangeEmpty;
    } else {
        error.cause = DecodeCause::RangeInvalid;
        error.text = std::string(text);
    }
    return error;
}

}  // namespace satroute
