// The plain-row window on its own: which rows it takes, where their fields end, and when it must
// scan again.
#include "csv/plain_row_window.h"

#include "csv/byte_masks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace satroute {
namespace {

using Ends = std::array<std::uint32_t, 3>;

// The window's answer for the row at the start of `text`, with the buffer's end `end` bytes on.
std::optional<Ends> take_at_start(const std::string& text, std::size_t end) {
    PlainRowWindow window;
    PlainRow row;
    if (!window.take(text.data(), 0, end, row)) return std::nullopt;
    EXPECT_EQ(row.text, text.data());
    return Ends{row.ends[0], row.ends[1], row.ends[2]};
}

bool same_masks(const PlainMasks& a, const PlainMasks& b) {
    return a.separators == b.separators && a.line_feeds == b.line_feeds && a.specials == b.specials;
}

// The vector scans give the byte-by-byte masks: every byte value at every one of the 64 places,
// among bytes drawn mostly from those the masks mark.
TEST(PlainMasks, VectorScansAgreeWithTheByteByByteScan) {
    std::mt19937 random(7);
    const char common[] = {',', '\n', '"', '\r', 'a', '0', '\x7F', '\x80', '\xFF', '\0'};
    std::array<char, 64> bytes{};
    for (unsigned place = 0; place < 64; ++place) {
        for (unsigned value = 0; value < 256; ++value) {
            for (char& byte : bytes)
                byte = common[random() % sizeof common];
            bytes[place] = static_cast<char>(value);
            const PlainMasks expected = plain_masks64_scalar(bytes.data());
            ASSERT_TRUE(same_masks(plain_masks64(bytes.data()), expected))
                << "byte " << value << " at " << place;
#if SATROUTE_AVX2
            if (has_avx2()) {
                ASSERT_TRUE(same_masks(plain_masks64_avx2(bytes.data()), expected))
                    << "byte " << value << " at " << place;
            }
#endif
        }
    }
}

TEST(PlainRowWindow, TakesOnlyRowsOfThreePlainFieldsEndedByALineFeed) {
    const std::string filler(80, 'z');  // bytes after the row, so that 64 are always there
    const std::string row63 = std::string(30, 'a') + "," + std::string(30, 'b') + ",1";
    struct Case {
        const char* name;
        std::string row;
        std::optional<Ends> ends;
    };
    const Case cases[] = {
        {"three_fields", "A,BB,1.5\n", Ends{1, 4, 8}},
        {"empty_fields", ",,\n", Ends{0, 1, 2}},
        {"63_bytes_and_its_line_feed", row63 + "\n", Ends{30, 61, 63}},
        {"64_bytes_and_its_line_feed", row63 + "2\n", std::nullopt},
        {"two_fields", "A,B\n", std::nullopt},
        {"four_fields", "A,B,C,D\n", std::nullopt},
        {"empty_line", "\n", std::nullopt},
        {"quote", "\"A\",B,1\n", std::nullopt},
        {"quote_inside", "A\"x,B,1\n", std::nullopt},
        {"carriage_return_before_line_feed", "A,B,1\r\n", std::nullopt},
        {"lone_carriage_return", "A,B,1\rC,D,2\n", std::nullopt},
        {"byte_above_7f", "A\xC3\xA9,B,1\n", std::nullopt},
        {"del_is_ascii", "A\x7F,B,1\n", Ends{2, 4, 6}},
        {"nul_is_ascii", std::string("A\0,B,1\n", 7), Ends{2, 4, 6}},
        {"no_line_feed", std::string(70, 'x'), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.row + filler;
        EXPECT_EQ(take_at_start(text, text.size()), c.ends);
    }
}

TEST(PlainRowWindow, ScansOnlyWhere64BytesAreThere) {
    const std::string text = "A,B,1\nC,D,2\n";
    // Too short to scan: the buffer may end inside a longer row.
    EXPECT_EQ(take_at_start(text, text.size()), std::nullopt);
    const std::string padded = text + std::string(64, 'z');
    EXPECT_EQ(take_at_start(padded, padded.size()), (Ends{1, 3, 5}));
}

TEST(PlainRowWindow, TakesLaterRowsFromTheSameScanUntilInvalidated) {
    std::string text = "A,B,1\nC,D,2\n" + std::string(52, 'z');  // 64 bytes
    PlainRowWindow window;
    PlainRow row;
    ASSERT_TRUE(window.take(text.data(), 0, text.size(), row));
    // The second row lies within the scan: taken though fewer than 64 bytes follow it.
    ASSERT_TRUE(window.take(text.data(), 6, text.size(), row));
    EXPECT_EQ(row.field(0), "C");
    EXPECT_EQ(row.field(2), "2");
    // A row past the scan's line feeds, with fewer than 64 bytes left: not known.
    EXPECT_FALSE(window.take(text.data(), 12, text.size(), row));

    // The window answers from its scan, not from the bytes: once they change under it, only
    // invalidate() makes it look at them again.
    text[7] = '"';
    ASSERT_TRUE(window.take(text.data(), 6, text.size(), row));
    window.invalidate();
    EXPECT_FALSE(window.take(text.data(), 6, text.size(), row));
    text.append(64, 'z');
    EXPECT_FALSE(window.take(text.data(), 6, text.size(), row));  // scanned again: a quote
    text[7] = ',';
    EXPECT_FALSE(window.take(text.data(), 6, text.size(), row));  // still the quote's scan
    window.invalidate();
    EXPECT_TRUE(window.take(text.data(), 6, text.size(), row));
}

}  // namespace
}  // namespace satroute
