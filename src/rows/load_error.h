// The load errors of a link file: the first row that failed to be read or decoded, and where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/os_error.h"
#include "csv/row_position.h"

namespace satroute {

enum class LoadErrorKind {
    ReadFailure,    // the file could not be read; `os_error` is set
    InvalidUtf8,    // a data row is not valid UTF-8; `field` and `valid_up_to` are set
    FieldCount,     // a data row has another number of fields than the header row
    DecodeFailure,  // a data row of the right shape does not decode; see `cause`
    TooManyNodes,   // the row's names would pass the number of nodes a network can hold
    TooManyLinks,   // the row's link would pass the number of links a network can hold
    OutOfMemory,    // no memory was left to load the row
};

enum class DecodeCause {
    Message,       // a fixed message, in `message` (missing or duplicate field, invalid length)
    RangeEmpty,    // the "Range" field is empty; `field` is set
    RangeInvalid,  // the "Range" field is text that is not a number; `field` and `text` are set
};

// The first row of a link file that failed to be read or decoded.
struct LoadError {
    LoadErrorKind kind = LoadErrorKind::ReadFailure;
    RowPosition position;                      // all kinds but ReadFailure
    OsError os_error;                          // ReadFailure
    std::optional<std::size_t> field;          // InvalidUtf8; DecodeFailure of a "Range" field
    std::size_t valid_up_to = 0;               // InvalidUtf8: valid bytes at the start of the field
    std::size_t expected_fields = 0;           // FieldCount
    std::size_t found_fields = 0;              // FieldCount
    DecodeCause cause = DecodeCause::Message;  // DecodeFailure
    std::string message;                       // DecodeFailure with DecodeCause::Message
    std::string text;                          // DecodeFailure with DecodeCause::RangeInvalid
    std::string column;  // DecodeCause::Range*: the cost column's name; empty for the "Range"
    std::uint64_t capacity = 0;  // TooManyNodes, TooManyLinks: the limit reached

    // The detailed form, naming the kind and every field, e.g.
    // field count error at line 4 (byte 42, record 3): expected 3 fields, found 2
    [[nodiscard]] std::string describe() const;
};

}  // namespace satroute
