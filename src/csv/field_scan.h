// Where a field of the link files' CSV dialect ends, and its text: the one statement of the field
// rules, used by the reader on its buffer and to walk the fields of a record already read.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "csv/byte_masks.h"
#include "csv/dialect.h"

namespace satroute {

// Position of the first byte at or after `i` that ends a field, or `end`.
[[nodiscard]] inline std::size_t find_field_end(const char* buf, std::size_t i, std::size_t end) {
    for (; i + 16 <= end; i += 16) {
        const unsigned mask = field_end_mask16(buf + i);
        if (mask != 0) return i + static_cast<std::size_t>(std::countr_zero(mask));
    }
    while (i < end && !dialect::ends_field(buf[i]))
        ++i;
    return i;
}

// What scan_field() returns when the bytes before `end` do not tell where the field ends.
inline constexpr std::size_t kFieldIncomplete = ~std::size_t{0};

// Scans the field that starts at `buf + i`, where bytes up to `end` are readable and, when
// `at_end` is false, more may follow. Returns the position of the byte that ends the field (a
// separator or a line break), or `end`, or kFieldIncomplete. A field whose first byte is a quote
// runs to the next quote that is not doubled, then on as an unquoted one; its text, handed to
// `take(from, to)` piece by piece, leaves out the opening and closing quotes and one of each
// doubled pair. A quoted field still open at `end` ends there when `at_end`. The text of a field
// that does not start with a quote is `buf + i` up to the position returned, and `take` is not
// called for it.
template <class Take>
[[nodiscard]] std::size_t scan_field(const char* buf, std::size_t i, std::size_t end, bool at_end,
                                     Take&& take) {
    if (i == end || buf[i] != dialect::kQuote) return find_field_end(buf, i, end);
    ++i;
    for (;;) {
        const void* q = std::memchr(buf + i, dialect::kQuote, end - i);
        if (q == nullptr) {
            if (!at_end) return kFieldIncomplete;
            take(i, end);  // an open quote closed by the end of the input
            return end;
        }
        const auto at = static_cast<std::size_t>(static_cast<const char*>(q) - buf);
        take(i, at);
        if (at + 1 == end && !at_end) return kFieldIncomplete;  // doubled or closing?
        if (at + 1 < end && buf[at + 1] == dialect::kQuote) {
            take(at, at + 1);
            i = at + 2;
            continue;
        }
        const std::size_t rest = find_field_end(buf, at + 1, end);
        take(at + 1, rest);
        return rest;
    }
}

// Calls `visit(index, text)` for each field of a record's raw bytes (Record::raw: a whole record,
// its terminator left out), in order, with its text as the reader gives it, until it returns
// false. Quoted texts are built in `scratch` and stay valid only during their call.
template <class Visit>
void for_each_field(std::string_view raw, std::string& scratch, Visit&& visit) {
    const char* const buf = raw.data();
    std::size_t i = 0;
    for (std::size_t index = 0;; ++index) {
        const bool quoted = i < raw.size() && buf[i] == dialect::kQuote;
        scratch.clear();
        const std::size_t field_end = scan_field(
            buf, i, raw.size(), true,
            [&](std::size_t from, std::size_t to) { scratch.append(buf + from, to - from); });
        if (!visit(index, quoted ? std::string_view(scratch) : raw.substr(i, field_end - i))) {
            return;
        }
        if (field_end == raw.size()) return;
        i = field_end + 1;  // past a separator: the raw bytes hold no terminator
    }
}

}  // namespace satroute
