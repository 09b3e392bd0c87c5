// The plain-row window: 64 bytes of the reader's buffer held as bit masks, from which the rows of
// three plain fields that nearly every link file is made of are taken without looking at their
// bytes one by one.
//
// A plain row is a record of exactly three fields of ASCII bytes, with no quote and no carriage
// return, ended by a line feed. The window knows nothing of records before or after it: the
// reader takes a row from it only where a record starts, and invalidates it whenever the bytes
// under it move.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "csv/byte_masks.h"
#include "csv/row_position.h"

namespace satroute {

// A plain row as taken. The texts point into the reader's buffer, as a Record's do.
struct PlainRow {
    const char* text = nullptr;
    std::uint32_t ends[3] = {};  // where each field ends, from `text`; ends[2] is the line feed
    RowPosition position;

    [[nodiscard]] std::string_view field(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1] + 1;
        return std::string_view(text + begin, ends[i] - begin);
    }
};

class PlainRowWindow {
  public:
    // The window covers at most this many bytes; a longer row is never taken from it.
    static constexpr std::size_t kSize = 64;

    // Sets the window to the kSize bytes at `buffer + at`, which must all be readable. Out of
    // line, so that take() stays small enough to be inlined into the loader's row loop.
    void scan(const char* buffer, std::size_t at);

    // Takes the plain row that starts at `buffer + at` into `out` (its text and field ends; the
    // row is `out.ends[2] + 1` bytes long with its line feed). The window scans again at `at`
    // when it does not cover the row's start, or covers no line feed after it, and `end` (one
    // past the last readable byte) leaves kSize bytes for it. Returns false when the record at
    // `at` is not a plain row, is longer than the window, or the buffer is too short to tell.
    [[nodiscard]] bool take(const char* buffer, std::size_t at, std::size_t end, PlainRow& out) {
        std::size_t shift = at - base_;
        std::uint64_t line_feeds;
        if (at < base_ || shift >= kSize || (line_feeds = masks_.line_feeds >> shift) == 0) {
            if (end - at < kSize) return false;
            scan(buffer, at);
            shift = 0;
            line_feeds = masks_.line_feeds;
            if (line_feeds == 0) return false;  // a longer row
        }
        // The bits of the row's bytes before its line feed: none may be special, and two are
        // separators (an empty line has none).
        const std::uint64_t row = (line_feeds & (0 - line_feeds)) - 1;
        const std::uint64_t separators = (masks_.separators >> shift) & row;
        const std::uint64_t later = separators & (separators - 1);
        if (((masks_.specials >> shift) & row) != 0 || later == 0 || (later & (later - 1)) != 0) {
            return false;
        }
        out.text = buffer + at;
        out.ends[0] = static_cast<std::uint32_t>(std::countr_zero(separators));
        out.ends[1] = static_cast<std::uint32_t>(std::countr_zero(later));
        out.ends[2] = static_cast<std::uint32_t>(std::countr_zero(line_feeds));
        return true;
    }

    // Forgets the bytes scanned: they are about to move.
    void invalidate() { base_ = kNone; }

  private:
    static constexpr std::size_t kNone = ~std::size_t{0};
    std::size_t base_ = kNone;  // the buffer position of the window's first byte
    PlainMasks masks_;
};

}  // namespace satroute
