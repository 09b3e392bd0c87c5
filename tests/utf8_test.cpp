// UTF-8 decoding and validation (src/base/utf8.h) against the separately written reference decoder.
#include "base/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

#include "utf8_reference.h"

namespace satroute {
namespace {

std::string bytes_of(std::uint32_t value, std::size_t length) {
    std::string text;
    for (std::size_t k = length; k-- > 0;)
        text += static_cast<char>((value >> (8 * k)) & 0xFF);
    return text;
}

// Whether the library and the reference read `text` alike; names the bytes where they do not.
testing::AssertionResult agrees(std::string_view text) {
    const reference::Utf8Char want = reference::decode_utf8_char(text, 0);
    const Decoded got = decode_utf8(text, 0);
    const bool same = got.length == want.length &&
                      (want.length == 0 || got.code_point == want.code_point) &&
                      utf8_valid_prefix(text) == reference::utf8_prefix(text);
    if (same) return testing::AssertionSuccess();
    auto failure = testing::AssertionFailure() << "bytes";
    for (const char c : text)
        failure << ' ' << std::hex << +static_cast<unsigned char>(c);
    return failure << ": decoded length " << std::dec << got.length << ", reference "
                   << want.length;
}

// Every sequence of one to three bytes, and four-byte sequences over every first byte with
// their other bytes at and around the edges of the continuation range: the decoder accepts
// exactly the well-formed ones, with their code points, and so does the validator.
TEST(Utf8Decode, AgreesWithTheReferenceOnEverySequenceUpToThreeBytes) {
    for (std::size_t length = 1; length <= 3; ++length) {
        for (std::uint32_t value = 0; value < (std::uint32_t{1} << (8 * length)); ++value) {
            ASSERT_TRUE(agrees(bytes_of(value, length)));
        }
    }
    const unsigned char edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
    for (std::uint32_t first = 0x80; first <= 0xFF; ++first) {
        for (const unsigned char b1 : edges) {
            for (const unsigned char b2 : edges) {
                for (const unsigned char b3 : edges) {
                    const std::uint32_t value = (first << 24) | (b1 << 16) | (b2 << 8) | b3;
                    ASSERT_TRUE(agrees(bytes_of(value, 4)));
                }
            }
        }
    }
}

TEST(Utf8Decode, BoundariesOfTheWellFormedForms) {
    const struct {
        const char* name;
        std::string_view bytes;
        char32_t code_point;
        std::size_t length;  // 0: not valid
    } cases[] = {
        {"last one byte", "\x7F", 0x7F, 1},
        {"first two bytes", "\xC2\x80", 0x80, 2},
        {"overlong two bytes", "\xC1\xBF", 0, 0},
        {"first three bytes", "\xE0\xA0\x80", 0x800, 3},
        {"overlong three bytes", "\xE0\x9F\xBF", 0, 0},
        {"last before surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
        {"first surrogate", "\xED\xA0\x80", 0, 0},
        {"last surrogate", "\xED\xBF\xBF", 0, 0},
        {"first after surrogates", "\xEE\x80\x80", 0xE000, 3},
        {"first four bytes", "\xF0\x90\x80\x80", 0x10000, 4},
        {"overlong four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
        {"last code point", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"above the last code point", "\xF4\x90\x80\x80", 0, 0},
        {"cut short by the end", "\xE2\x82", 0, 0},
        {"continuation first", "\x80", 0, 0},
        {"ASCII where a continuation belongs",
         "\xC3"
         "A",
         0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded got = decode_utf8(c.bytes, 0);
        EXPECT_EQ(got.length, c.length);
        if (c.length != 0) {
            EXPECT_EQ(got.code_point, c.code_point);
        }
        EXPECT_EQ(is_valid_utf8(c.bytes), c.length == c.bytes.size());
    }
    // Decoding starts where asked, not at the start of the text.
    const Decoded second = decode_utf8("a\xC3\xA9", 1);
    EXPECT_EQ(second.code_point, U'\u00E9');
    EXPECT_EQ(second.length, 2u);
}

// The validator and the ASCII check read the text in blocks: one fault at every position of
// texts of every length around the block sizes is found, and nothing past the text is read
// (each text is an exactly sized heap copy, for the sanitizers).
TEST(Utf8Validate, AFaultAnywhereInTextsOfEveryLength) {
    for (std::size_t length = 0; length <= 70; ++length) {
        const std::string plain(length, 'a');
        EXPECT_TRUE(is_ascii(plain));
        EXPECT_EQ(utf8_valid_prefix(plain), length);
        for (std::size_t at = 0; at < length; ++at) {
            SCOPED_TRACE(testing::Message() << "length " << length << ", fault at " << at);
            std::string text = plain;
            text[at] = '\xFF';
            const std::string copy(text);
            EXPECT_FALSE(is_ascii(copy));
            EXPECT_EQ(utf8_valid_prefix(copy), at);
            // A valid two-byte character there is not ASCII, but is valid.
            if (at + 1 < length) {
                text[at] = '\xC3';
                text[at + 1] = '\xA9';
                const std::string valid(text);
                EXPECT_FALSE(is_ascii(valid));
                EXPECT_EQ(utf8_valid_prefix(valid), length);
            }
        }
    }
}

// Random texts mostly valid, with the kinds of fault above mixed in, against the reference.
TEST(Utf8Validate, RandomTextsAgreeWithTheReference) {
    std::mt19937 rng(20240521);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_int_distribution<std::uint32_t> code_point(0, 0x10FFFF);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int pieces = round % 40;
        for (int k = 0; k < pieces; ++k) {
            const int what = kind(rng);
            if (what < 6) {
                text += static_cast<char>('a' + what);
            } else if (what < 9) {
                reference::append_utf8(text, code_point(rng));  // surrogates included: invalid
            } else {
                text += static_cast<char>(byte(rng));
            }
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::size_t want = reference::utf8_prefix(text);
        ASSERT_EQ(utf8_valid_prefix(text), want);
        ASSERT_EQ(is_valid_utf8(text), want == text.size());
        bool ascii = true;
        for (const char c : text)
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
        ASSERT_EQ(is_ascii(text), ascii);
    }
}

}  // namespace
}  // namespace satroute
