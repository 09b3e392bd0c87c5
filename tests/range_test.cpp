#include "rows/range.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace satroute {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

struct NumberCase {
    const char* text;
    double value;
};

// Accepted texts and the exact double each gives (compared bit for bit, so the sign of zero
// counts).
const NumberCase kNumbers[] = {
    {"5.", 5.0},
    {".5", 0.5},
    {"5", 5.0},
    {"+2", 2.0},
    {"-2", -2.0},
    {"1e3", 1000.0},
    {"1E-3", 0.001},
    {"1e+3", 1000.0},
    {"+.5e1", 5.0},
    {"0", 0.0},
    {"-0", -0.0},
    {"-0.0e0", -0.0},
    {"007", 7.0},
    {"1234.5678", 1234.5678},
    {"0.1", 0.1},
    // Four to eight characters are read a word at a time: every place of the point, none, and
    // the widest digit strings.
    {"783.765", 783.765},
    {"1039.070", 1039.07},
    {"12345678", 12345678.0},
    {"1234567.", 1234567.0},
    {".1234567", 0.1234567},
    {"9999.999", 9999.999},
    {"99999999", 99999999.0},
    {"0.000001", 0.000001},
    {"00001234", 1234.0},
    {"0000.000", 0.0},
    {"-0000.00", -0.0},
    {"+1.5", 1.5},
    {"INF", kInf},
    {"inf", kInf},
    {"+Inf", kInf},
    {"-Infinity", -kInf},
    {"iNfInItY", kInf},
    // Overflow saturates to infinity of the sign; underflow gives zero of the sign.
    {"1e309", kInf},
    {"-1e309", -kInf},
    {"1e99999999999999999999", kInf},
    {"1e-400", 0.0},
    {"-1e-400", -0.0},
    {"0e99999999999999999999", 0.0},
    // Extremes and subnormals round correctly.
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"1.7976931348623158e308", 1.7976931348623157e308},
    {"4.9406564584124654e-324", 4.9406564584124654e-324},
    {"2.4703282292062328e-324", 4.9406564584124654e-324},  // just above half the smallest
    {"2.2250738585072011e-308", 2.2250738585072011e-308},
    // Ties to even: 2^53 + 1 lies halfway between 2^53 and 2^53 + 2.
    {"9007199254740993", 9007199254740992.0},
    {"9007199254740995", 9007199254740996.0},
    // Many digits: the nearest double, not a truncation.
    {"0.1000000000000000055511151231257827021181583404541015625", 0.1},
    {"0.30000000000000001665334536937734810635447502136230468750000000000000000000001",
     0.30000000000000004},
};

TEST(ParseRange, AcceptedTextsGiveTheNearestDouble) {
    for (const auto& c : kNumbers) {
        SCOPED_TRACE(c.text);
        const RangeParse parsed = parse_range(c.text);
        ASSERT_EQ(parsed.status, RangeStatus::Ok);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.value), std::bit_cast<std::uint64_t>(c.value))
            << parsed.value << " != " << c.value;
    }
}

TEST(ParseRange, HalfTheSmallestSubnormalRoundsToEvenZero) {
    const RangeParse parsed = parse_range(
        "2."
        "470328229206232720882843964341106861825299013071623822127928412503377536351043759326499181"
        "808179961898982823477228588654633283551779698981993873980053909390631503565951557022639229"
        "085839244910518443593180284993653615250031937045767824921936562366986365848075700158576926"
        "990370631192827955855133292783433840935197801553124659726357957462276646527282722005637400"
        "648549997709659947045402082816622623785739345073633900796776193057750674017632467360096895"
        "134053553745851666113422376667860416215968046191446729184030053005753084904876539171138659"
        "164623952491262365388187963623937328042389101867234849766823508986338858792562830275599565"
        "752445550725518931369083625477918694866799496832404970582102851318545139621383772282614543"
        "7693412532098591327667236328125e-324");
    ASSERT_EQ(parsed.status, RangeStatus::Ok);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(parsed.value), 0u);
}

TEST(ParseRange, NanInAnyCaseWithASign) {
    for (const char* text : {"NaN", "nan", "NAN", "+nan", "-NaN"}) {
        SCOPED_TRACE(text);
        const RangeParse parsed = parse_range(text);
        ASSERT_EQ(parsed.status, RangeStatus::Ok);
        EXPECT_TRUE(std::isnan(parsed.value));
    }
}

TEST(ParseRange, EmptyAndInvalidAreToldApart) {
    EXPECT_EQ(parse_range("").status, RangeStatus::Empty);
    for (const char* text : {" 5",      "5 ",
                             "0x10",    "1e",
                             "1e+",     ".",
                             "+",       "-",
                             "+-1",     "--1",
                             "1,000",   "1_000",
                             "e5",      ".e5",
                             "5..",     "1.2.3",
                             "1e5.5",   "in",
                             "infinit", "infinityy",
                             "nana",    "nan(1)",
                             "inf5",    "5inf",
                             "12km",    "\xEF\xBC\x95" /* fullwidth 5 */,
                             "1e 5",    "\t5",
                             "5\n",     "1d5",
                             "0b1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_range(text).status, RangeStatus::Invalid);
    }
}

// Four to eight characters, read a word at a time: bytes next to the digits and the point in
// the character set, a second point, and bytes past the end of the text.
TEST(ParseRange, ShortTextsThatAreNotNumbers) {
    for (const std::string_view text :
         {std::string_view("12:4.567"), std::string_view("12/4.567"), std::string_view("1.2.3.4"),
          std::string_view("1..2"), std::string_view("..12"), std::string_view("12-4"),
          std::string_view("1234.5e"), std::string_view("123 .45"), std::string_view("12\xB3.45"),
          std::string_view("1,234"), std::string_view("123.45\0", 7),
          std::string_view("\0"
                           "1234",
                           5)}) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        EXPECT_EQ(parse_range(text).status, RangeStatus::Invalid);
    }
    // A text cut from a longer one: the bytes after it are not read.
    const std::string_view longer = "1234.5678";
    const RangeParse parsed = parse_range(longer.substr(0, 6));
    ASSERT_EQ(parsed.status, RangeStatus::Ok);
    EXPECT_EQ(parsed.value, 1234.5);
}

// parse_range_in_row() reads the usual form with the row's bytes before the field: whatever
// those bytes are (digits, a point, a sign, bytes above 0x7F), and however few of them there are,
// its result is parse_range_in_full()'s to the bit. Every integer part of 1 to 4 digits with
// some fractions, every fraction with some integer parts, and the texts around the form.
TEST(ParseRange, InRowGivesTheSameAsInFull) {
    std::vector<std::string> texts;
    for (int whole = 0; whole < 10000; ++whole) {
        for (const char* fraction : {"000", "001", "500", "765", "999"}) {
            const std::string digits = std::to_string(whole);
            texts.push_back(digits + "." + fraction);
            if (digits.size() < 4) texts.push_back("0" + digits + "." + fraction);
        }
    }
    for (int fraction = 0; fraction < 1000; ++fraction) {
        const std::string digits = {static_cast<char>('0' + fraction / 100),
                                    static_cast<char>('0' + fraction / 10 % 10),
                                    static_cast<char>('0' + fraction % 10)};
        for (const char* whole : {"0", "7", "42", "999", "1039", "9999"})
            texts.push_back(std::string(whole) + "." + digits);
    }
    for (const char* text :
         {"12345.678", "1.23",      "12.3456",  "1234.56", "-1.234", "+1.234", "-123.456",
          "1.2e3",     "12:4.567",  "12/4.567", "1:.234",  "1/.234", "1.23:",  "1.23/",
          "1.2:4",     "a.234",     "1.23a",    "1..23",   "1.2.3",  ".1234",  "1234.",
          "12345678",  "\xB1.234",  "1.23\xB4", "inf",     "nan",    "",       "5",
          "1e-3",      "9999.9999", "0.000"}) {
        texts.push_back(text);
    }
    texts.push_back(std::string("1\0.234", 6));
    for (const std::string& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        const RangeParse full = parse_range_in_full(text);
        for (const char* row_start : {"", "9", ".", "99", "-9.", "123", "ÿÿÿ", "1234"}) {
            const std::string row = std::string(row_start) + text;
            const std::size_t before = std::strlen(row_start);
            const RangeParse in_row =
                parse_range_in_row(std::string_view(row).substr(before), before);
            ASSERT_EQ(in_row.status, full.status) << row_start;
            if (full.status == RangeStatus::Ok) {
                EXPECT_EQ(std::bit_cast<std::uint64_t>(in_row.value),
                          std::bit_cast<std::uint64_t>(full.value))
                    << row_start;
            }
        }
    }
}

TEST(ParseRange, EmbeddedNulIsInvalid) {
    EXPECT_EQ(parse_range(std::string_view("5\0", 2)).status, RangeStatus::Invalid);
}

}  // namespace
}  // namespace satroute
