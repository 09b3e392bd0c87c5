/*
 * Builds the message for a LoadError, choosing the wording by kind and, for a decode failure, by
 * cause. It reads only the members that belong to that kind, so whoever fills the error must set
 * those.
 */
#include "rows/load_error.h"

#include "base/quote.h"

namespace satroute {
namespace {

// Shared by the messages that name a row, so they all give the position in the same form.
std::string where(const RowPosition& p) {
    return "line " + std::to_string(p.line) + " (byte " + std::to_string(p.byte) + ", record " +
           std::to_string(p.record) + ")";
}

}  // namespace

std::string LoadError::describe() const {
    switch (kind) {
        case LoadErrorKind::ReadFailure:
            return "read error: " + os_error.describe();
        case LoadErrorKind::InvalidUtf8:
            // The field number counts from 0, so the second field prints as "field 1"; an unset
            // one prints as 0.
            return "invalid UTF-8 at " + where(position) + ", field " +
                   std::to_string(field.value_or(0)) + ": only the first " +
                   std::to_string(valid_up_to) + " bytes of the field are valid UTF-8";
        case LoadErrorKind::FieldCount:
            return "field count error at " + where(position) + ": expected " +
                   std::to_string(expected_fields) + " fields, found " +
                   std::to_string(found_fields);
        case LoadErrorKind::TooManyNodes:
            return "capacity error at " + where(position) +
                   ": the network has more nodes than this program can hold (" +
                   std::to_string(capacity) + ")";
        case LoadErrorKind::TooManyLinks:
            return "capacity error at " + where(position) +
                   ": the network has more links than this program can hold (" +
                   std::to_string(capacity) + ")";
        case LoadErrorKind::OutOfMemory:
            return "out of memory while loading the row at " + where(position);
        case LoadErrorKind::DecodeFailure:
            switch (cause) {
                case DecodeCause::Message:
                    return "decode error at " + where(position) + ": " + message;
                case DecodeCause::RangeEmpty:
                    // An empty `column` stands for the default cost column, so errors that leave
                    // it unset still name "Range".
                    return "invalid " + quoted_for_message(column.empty() ? "Range" : column) +
                           " at " + where(position) + ", field " +
                           std::to_string(field.value_or(0)) + ": the field is empty";
                case DecodeCause::RangeInvalid:
                    return "invalid " + quoted_for_message(column.empty() ? "Range" : column) +
                           " at " + where(position) + ", field " +
                           std::to_string(field.value_or(0)) + ": " + quoted_for_message(text) +
                           " is not a number";
            }
    }
    // Reached only when `kind` or `cause` holds no listed value. The inner switch has no break
    // after it, so a case added below DecodeFailure would be entered from there.
    return "load error";
}

}  // namespace satroute
