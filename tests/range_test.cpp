#include "range.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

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
    const RangeParse parsed = parse_range("2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125e-324");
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
    for (const char* text :
         {" 5", "5 ", "0x10", "1e", "1e+", ".", "+", "-", "+-1", "--1", "1,000", "1_000", "e5",
          ".e5", "5..", "1.2.3", "1e5.5", "in", "infinit", "infinityy", "nana", "nan(1)", "inf5",
          "5inf", "12km", "\xEF\xBC\x95" /* fullwidth 5 */, "1e 5", "\t5", "5\n", "1d5", "0b1"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse_range(text).status, RangeStatus::Invalid);
    }
}

TEST(ParseRange, EmbeddedNulIsInvalid) {
    EXPECT_EQ(parse_range(std::string_view("5\0", 2)).status, RangeStatus::Invalid);
}

}  // namespace
}  // namespace satroute
