/*
 * Checks the quoted form of names in two ways. Tables of chosen names go through quoted_exact()
 * and are compared with the exact text expected, while random names are quoted, read back by
 * unquote() and compared with what went in. unquote() refuses spellings outside the strict form
 * and decodes with a reference UTF-8 reader, so a round trip also tests the form itself.
 * needs_code_point_escape() is checked separately at the edges of its classes, because unquote()
 * relies on it too.
 */
#include "base/quote.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "utf8_reference.h"

namespace satroute {
namespace {

using namespace std::string_view_literals;

// The inputs below spell non-ASCII characters as \u escapes in ordinary literals.
static_assert(sizeof("\u00e9") == 3, "the execution character set must be UTF-8");

// ---- Helpers ----------------------------------------------------------------------------------

// Parses `"{hex}"` at `pos` (just after \u or \x) in the strict written form: lowercase digits,
// no leading zeros. Advances `pos` past the closing brace.
std::optional<std::uint32_t> parse_braced_hex(std::string_view s, std::size_t& pos) {
    // On success pos ends past the closing brace; on failure it stays wherever reading stopped,
    // which the callers use only for their message.
    if (pos >= s.size() || s[pos] != '{') return std::nullopt;
    const std::size_t first = ++pos;
    std::uint32_t value = 0;
    while (pos < s.size() && s[pos] != '}') {
        const char c = s[pos];
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        // Uppercase letters leave digit at -1 and are refused. The limit of six digits keeps value
        // at or below 0xFFFFFF, so it cannot overflow.
        if (digit < 0 || pos - first >= 6) return std::nullopt;
        value = value * 16 + static_cast<std::uint32_t>(digit);
        ++pos;
    }
    const std::size_t digits = pos - first;
    // Refuses a missing closing brace, empty braces and a leading zero; a single 0 passes, so {0}
    // is valid and {01} is not.
    if (pos >= s.size() || digits == 0 || (digits > 1 && s[first] == '0')) return std::nullopt;
    ++pos;  // '}'
    return value;
}

// Reverses the quoted form. Fails (with a reason in `error`) on anything the quoted form never
// writes: a raw character that needs an escape, an escape of a character that needs none, a
// non-canonical hex escape, ill-formed UTF-8 or stray quotes.
std::optional<std::string> unquote(std::string_view q, std::string& error) {
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') {
        error = "not enclosed in double quotes";
        return std::nullopt;
    }
    const std::string_view body = q.substr(1, q.size() - 2);
    std::string name;
    std::size_t pos = 0;
    while (pos < body.size()) {
        const char c = body[pos];
        // needs_code_point_escape() is false for these four, so they have to be caught here. The
        // backslash, the fifth such character, starts an escape below.
        if (c == '"' || c == '\t' || c == '\n' || c == '\r') {
            error = "raw character that needs a short escape at " + std::to_string(pos);
            return std::nullopt;
        }
        if (c != '\\') {
            const auto [cp, length] = reference::decode_utf8_char(body, pos);
            if (length == 0) {
                error = "ill-formed UTF-8 in the output at " + std::to_string(pos);
                return std::nullopt;
            }
            // This asks the library's own function, so it shows that quoted() follows the table,
            // not that the table is right; the boundary tests below do that. The ASCII controls
            // are named separately and are caught whatever the function says.
            if (needs_code_point_escape(cp) || cp < 0x20 || cp == 0x7F) {
                error = "raw character that needs \\u{} at " + std::to_string(pos);
                return std::nullopt;
            }
            name.append(body.substr(pos, length));
            pos += length;
            continue;
        }
        if (++pos >= body.size()) {
            error = "backslash at the end";
            return std::nullopt;
        }
        const char kind = body[pos++];
        switch (kind) {
            case '"':
            case '\\':
                name += kind;
                break;
            case 't':
                name += '\t';
                break;
            case 'n':
                name += '\n';
                break;
            case 'r':
                name += '\r';
                break;
            case 'u': {
                const auto cp = parse_braced_hex(body, pos);
                if (!cp || !needs_code_point_escape(*cp)) {
                    error = "bad or needless \\u{} escape before " + std::to_string(pos);
                    return std::nullopt;
                }
                reference::append_utf8(name, *cp);
                break;
            }
            case 'x': {
                const auto byte = parse_braced_hex(body, pos);
                // An ASCII byte is well-formed UTF-8 on its own, so a \x{..} below 80 can never be
                // needed.
                if (!byte || *byte < 0x80 || *byte > 0xFF) {
                    error = "bad \\x{} escape before " + std::to_string(pos);
                    return std::nullopt;
                }
                name += static_cast<char>(*byte);
                break;
            }
            default:
                error = std::string("unknown escape \\") + kind;
                return std::nullopt;
        }
    }
    return name;
}

// quoted() over an exactly sized heap copy, so that the sanitizers catch a read past the end.
std::string quoted_exact(std::string_view name) {
    // A string literal or a std::string has a NUL after its last character, so a read one byte too
    // far could go unnoticed there.
    const auto copy = std::make_unique<char[]>(name.size());
    std::copy(name.begin(), name.end(), copy.get());
    return quoted(std::string_view(copy.get(), name.size()));
}

// ---- The quoted form of chosen names ----------------------------------------------------------

struct QuoteCase {
    const char* what;
    // A view carries its length, so a name may hold NUL bytes. In the tables it points at a
    // literal, which lives as long as the program.
    std::string_view name;
    std::string_view expected;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it the
// struct would be shown as raw bytes.
void PrintTo(const QuoteCase& c, std::ostream* os) {
    *os << c.what;
}

// Test names from the descriptions: letters and digits kept, every other run turned into '_'.
std::string CaseName(const ::testing::TestParamInfo<QuoteCase>& info) {
    // GoogleTest needs these names non-empty and distinct within one instantiation, so two
    // descriptions must differ in more than punctuation. "ASCII letters, digits, _ and -" becomes
    // ASCII_letters_digits_and.
    std::string name;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        const char c = *p;
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    while (!name.empty() && name.back() == '_')
        name.pop_back();
    return name;
}

// One test body shared by the QuoteCase tables below; each INSTANTIATE line runs it once per row
// and puts its own prefix before the test name.
class QuotedForm : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuotedForm, WritesExpectedText) {
    const QuoteCase& c = GetParam();
    EXPECT_EQ(quoted_exact(c.name), c.expected) << c.what;
}

const QuoteCase kPlainCases[] = {
    {"empty name", ""sv, R"("")"sv},
    {"ASCII letters, digits, _ and -", "Relay_07-north"sv, R"("Relay_07-north")"sv},
    {"space and single quote as themselves", "Bob's relay"sv, R"("Bob's relay")"sv},
    {"every printable ASCII but \" and \\", " !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~"sv,
     R"(" !#$%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~")"sv},
    {"accented letter", "Caf\u00e9"sv, "\"Caf\u00e9\""sv},
    {"Mc sign outside Grapheme_Extend", "\u0915\u0903"sv, "\"\u0915\u0903\""sv},
    {"non-BMP letter U+1D400", "\U0001D400"sv, "\"\U0001D400\""sv},
    {"CJK U+20000", "\U00020000"sv, "\"\U00020000\""sv},
    {"emoji new in 14.0 U+1FAE7", "\U0001FAE7"sv, "\"\U0001FAE7\""sv},
    {"emoji modifier U+1F3FB (not Grapheme_Extend in 14.0)", "\U0001F3FB"sv, "\"\U0001F3FB\""sv},
    {"replacement character U+FFFD", "\uFFFD"sv, "\"\uFFFD\""sv},
};
INSTANTIATE_TEST_SUITE_P(Verbatim, QuotedForm, ::testing::ValuesIn(kPlainCases), CaseName);

// Escapes are needed at the ends of a name too, where a bare quote or backslash would run into the
// enclosing quotes.
const QuoteCase kShortEscapeCases[] = {
    {"double quote", "a\"b"sv, R"("a\"b")"sv},
    {"backslash", "a\\b"sv, R"("a\\b")"sv},
    {"tab", "a\tb"sv, R"("a\tb")"sv},
    {"line feed", "a\nb"sv, R"("a\nb")"sv},
    {"carriage return", "a\rb"sv, R"("a\rb")"sv},
    {"escape first and last", "\"x\\"sv, R"("\"x\\")"sv},
    {"only escapes", "\r\n\t"sv, R"("\r\n\t")"sv},
};
INSTANTIATE_TEST_SUITE_P(ShortEscapes, QuotedForm, ::testing::ValuesIn(kShortEscapeCases),
                         CaseName);

// The sv suffix takes the literal's length, so \0 is a real character here. Only the mark after a
// base letter is escaped: e with U+0301 keeps its e. The rows new in 15.0 are unassigned in
// Unicode 14 and so escaped; moving the tables to a later Unicode version changes their expected
// text.
const QuoteCase kCodePointEscapeCases[] = {
    {"NUL", "\0"sv, R"("\u{0}")"sv},
    {"NUL inside a name", "a\0b"sv, R"("a\u{0}b")"sv},
    {"ESC", "\x1b[2J"sv, R"("\u{1b}[2J")"sv},
    {"DEL", "\x7f"sv, R"("\u{7f}")"sv},
    {"C1 control NEL U+0085", "\u0085"sv, R"("\u{85}")"sv},
    {"no-break space U+00A0", "a\u00a0b"sv, R"("a\u{a0}b")"sv},
    {"soft hyphen U+00AD", "\u00ad"sv, R"("\u{ad}")"sv},
    {"combining acute U+0301", "e\u0301"sv, R"("e\u{301}")"sv},
    {"Mc in Grapheme_Extend U+09BE", "\u09be"sv, R"("\u{9be}")"sv},
    {"Lm in Grapheme_Extend U+FF9E", "\uff9e"sv, R"("\u{ff9e}")"sv},
    {"variation selector U+FE0F", "\u2764\ufe0f"sv, "\"\u2764\\u{fe0f}\""sv},
    {"zero width space U+200B", "\u200b"sv, R"("\u{200b}")"sv},
    {"zero width non-joiner U+200C", "\u200c"sv, R"("\u{200c}")"sv},
    {"byte order mark U+FEFF", "\ufeff"sv, R"("\u{feff}")"sv},
    {"bidi override U+202E", "abc\u202edef"sv, R"("abc\u{202e}def")"sv},
    {"line separator U+2028", "\u2028"sv, R"("\u{2028}")"sv},
    {"paragraph separator U+2029", "\u2029"sv, R"("\u{2029}")"sv},
    {"ideographic space U+3000", "\u3000"sv, R"("\u{3000}")"sv},
    {"language tag U+E0001", "\U000E0001"sv, R"("\u{e0001}")"sv},
    {"private use U+E000", "\ue000"sv, R"("\u{e000}")"sv},
    {"private use U+F0000", "\U000F0000"sv, R"("\u{f0000}")"sv},
    {"private use U+10FFFD", "\U0010FFFD"sv, R"("\u{10fffd}")"sv},
    {"unassigned U+0378", "\u0378"sv, R"("\u{378}")"sv},
    {"noncharacter U+FFFF", "\uffff"sv, R"("\u{ffff}")"sv},
    {"last code point U+10FFFF", "\U0010FFFF"sv, R"("\u{10ffff}")"sv},
    {"new in 15.0: U+1FAE8 shaking face", "\U0001FAE8"sv, R"("\u{1fae8}")"sv},
    {"new in 15.0: U+0CF3 Kannada sign", "\u0c95\u0cf3"sv, "\"\u0c95\\u{cf3}\""sv},
    {"new in 15.0: U+31350 CJK", "\U00031350"sv, R"("\u{31350}")"sv},
};
INSTANTIATE_TEST_SUITE_P(CodePointEscapes, QuotedForm, ::testing::ValuesIn(kCodePointEscapeCases),
                         CaseName);

// The space after \xff matters: a hex escape in a literal takes the hex digits that follow it, and
// the e of end is one.
const QuoteCase kMixedCases[] = {
    {"all kinds in one name",
     "Sat \"\u00e9\u0301\"\t\\\x1b\u202e'\U0001D400\ue000\U0001FAE8\xff end"sv,
     "\"Sat \\\"\u00e9\\u{301}\\\"\\t\\\\\\u{1b}\\u{202e}'\U0001D400\\u{e000}\\u{1fae8}\\x{ff} "
     "end\""sv},
};
INSTANTIATE_TEST_SUITE_P(Mixed, QuotedForm, ::testing::ValuesIn(kMixedCases), CaseName);

// Every byte that is not part of well-formed UTF-8 gets its own \x{..}; whatever follows is read
// afresh.
const QuoteCase kInvalidUtf8Cases[] = {
    {"byte 0xFF", "\xff"sv, R"("\x{ff}")"sv},
    {"lone continuation byte", "a\x80z"sv, R"("a\x{80}z")"sv},
    {"byte 0xF5 above the UTF-8 range", "\xf5\x80\x80\x80"sv, R"("\x{f5}\x{80}\x{80}\x{80}")"sv},
    {"overlong slash C0 AF", "\xc0\xaf"sv, R"("\x{c0}\x{af}")"sv},
    {"overlong E0 80 80", "\xe0\x80\x80"sv, R"("\x{e0}\x{80}\x{80}")"sv},
    {"overlong F0 80 80 80", "\xf0\x80\x80\x80"sv, R"("\x{f0}\x{80}\x{80}\x{80}")"sv},
    {"encoded surrogate U+D800", "\xed\xa0\x80"sv, R"("\x{ed}\x{a0}\x{80}")"sv},
    {"above U+10FFFF", "\xf4\x90\x80\x80"sv, R"("\x{f4}\x{90}\x{80}\x{80}")"sv},
    {"2-byte lead cut by the end", "ab\xc3"sv, R"("ab\x{c3}")"sv},
    {"3-byte sequence cut by the end", "\xe2\x82"sv, R"("\x{e2}\x{82}")"sv},
    {"4-byte sequence cut by the end", "\xf0\x9f\x98"sv, R"("\x{f0}\x{9f}\x{98}")"sv},
    {"sequence cut by an ASCII byte", "\xe2\x82!"sv, R"("\x{e2}\x{82}!")"sv},
    {"lead byte then a valid character", "\xc3\u00e9"sv, "\"\\x{c3}\u00e9\""sv},
};
// Overlong forms, encoded surrogates and values above U+10FFFF are made of plausible bytes but are
// still ill-formed, so their bytes are escaped one by one. After a cut sequence reading resumes at
// the next byte: E2 82 ! gives two escapes and a plain exclamation mark.
INSTANTIATE_TEST_SUITE_P(InvalidUtf8, QuotedForm, ::testing::ValuesIn(kInvalidUtf8Cases), CaseName);

TEST(AppendQuoted, AppendsToWhatIsThere) {
    std::string out = "route: ";
    // Each call writes its own pair of quotes and neither clears the string nor adds a separator,
    // hence the two quotes in a row.
    append_quoted(out, "A");
    append_quoted(out, "b\n");
    EXPECT_EQ(out, R"(route: "A""b\n")");
}

// ---- Table boundaries -------------------------------------------------------------------------

// Values checked against Python's unicodedata 14.0.0 (general category) and Perl's Unicode::UCD
// (Grapheme_Extend): the last code point before a change of class and the first after it.
struct BoundaryCase {
    char32_t cp;
    bool escaped;
};

TEST(NeedsCodePointEscape, MatchesUnicode14AtClassBoundaries) {
    // Neighbours with different answers show where a range starts or ends: U+0377 is assigned and
    // U+0378 is not, U+036F is a combining mark and U+0370 a letter. A range bound that is off by
    // one there flips an answer.
    const BoundaryCase cases[] = {
        {0x1F, true},    {0x20, false},    {0x7E, false},    {0x7F, true},    {0x9F, true},
        {0xA0, true},    {0xA1, false},    {0xAC, false},    {0xAD, true},    {0xAE, false},
        {0x2FF, false},  {0x300, true},    {0x36F, true},    {0x370, false},  {0x377, false},
        {0x378, true},   {0x870, false},   {0x88F, true},    {0x903, false},  {0x9BE, true},
        {0x1ACF, true},  {0x2064, true},   {0x2065, true},   {0xD7FF, true},  {0xD800, true},
        {0xDFFF, true},  {0xE000, true},   {0xF8FF, true},   {0xF900, false}, {0xFE0F, true},
        {0xFF9D, false}, {0xFF9E, true},   {0xFF9F, true},   {0xFFA0, false}, {0xFFFD, false},
        {0xFFFE, true},  {0x1F3FB, false}, {0x2A6DF, false}, {0x2A6E0, true}, {0x3134A, false},
        {0x3134B, true}, {0x10FFFF, true},
    };
    for (const BoundaryCase& c : cases) {
        EXPECT_EQ(needs_code_point_escape(c.cp), c.escaped)
            << "U+" << std::hex << static_cast<std::uint32_t>(c.cp);
    }
}

TEST(NeedsCodePointEscape, FalseForShortEscapesTrueBeyondUnicode) {
    for (const char32_t cp : {U'"', U'\\', U'\t', U'\n', U'\r'}) {
        EXPECT_FALSE(needs_code_point_escape(cp)) << static_cast<std::uint32_t>(cp);
    }
    EXPECT_TRUE(needs_code_point_escape(0x110000));
    EXPECT_TRUE(needs_code_point_escape(0xFFFFFFFF));
}

// ---- Round trip over random names -------------------------------------------------------------

char32_t random_code_point(std::mt19937& rng) {
    // Mostly ASCII, as names are, with every UTF-8 length and both planes of escapes well mixed.
    std::uniform_int_distribution<int> bucket(0, 9);
    const auto in = [&rng](std::uint32_t first, std::uint32_t last) {
        return static_cast<char32_t>(
            std::uniform_int_distribution<std::uint32_t>(first, last)(rng));
    };
    switch (bucket(rng)) {
        case 0:
        case 1:
        case 2:
        case 3:
            return in(0x20, 0x7E);
        case 4:
            return in(0x00, 0x7F);
        case 5:
            return in(0x80, 0x7FF);
        case 6:
            return in(0x2000, 0x206F);  // spaces, bidi controls, separators
        case 7: {
            // The range is shortened by 0x800, the number of surrogates, and values from 0xD800 on
            // are moved up by as much: 0xD7FF stays, 0xD800 becomes 0xE000 and 0xF7FF becomes
            // 0xFFFF.
            const char32_t cp = in(0x800, 0xFFFF - 0x800);
            return cp >= 0xD800 ? cp + 0x800 : cp;  // skip the surrogates
        }
        case 8:
            return in(0x10000, 0x3FFFF);
        default:
            return in(0x40000, 0x10FFFF);
    }
}

TEST(QuotedRoundTrip, RandomValidNamesComeBack) {
    // A fixed seed makes a failure repeatable with the same standard library.
    std::mt19937 rng(20240614);
    std::uniform_int_distribution<int> length(0, 24);
    for (int i = 0; i < 5000; ++i) {
        std::string name;
        for (int n = length(rng); n > 0; --n)
            reference::append_utf8(name, random_code_point(rng));
        const std::string q = quoted_exact(name);
        std::string error;
        const std::optional<std::string> back = unquote(q, error);
        ASSERT_TRUE(back.has_value()) << error << " in " << q;
        ASSERT_EQ(*back, name) << q;
        // unquote() would take \x{c3}\x{a9} for an e with an acute accent and return the same
        // name, so the round trip alone cannot show valid text split into bytes.
        ASSERT_EQ(q.find("\\x{"), std::string::npos) << "valid UTF-8 written as bytes: " << q;
    }
}

TEST(QuotedRoundTrip, RandomBytesComeBackAndOutputIsCleanUtf8) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> length(0, 16);
    // Bytes weighted towards UTF-8 lead and continuation bytes, so that near-valid sequences are
    // common.
    const unsigned char interesting[] = {0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED, 0xEF,
                                         0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x8F, 0x90, 'a'};
    // Picks 0 to 31 for 16 listed bytes: the lower half indexes the list and the upper half draws
    // a byte from the full range.
    std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(sizeof interesting) - 1);
    std::uniform_int_distribution<int> any_byte(0, 255);
    for (int i = 0; i < 5000; ++i) {
        std::string name;
        for (int n = length(rng); n > 0; --n) {
            const int k = pick(rng);
            name += static_cast<char>(k < static_cast<int>(sizeof interesting) ? interesting[k]
                                                                               : any_byte(rng));
        }
        const std::string q = quoted_exact(name);
        std::string error;
        const std::optional<std::string> back = unquote(q, error);
        // Success also shows that the output is well-formed UTF-8 with nothing raw that needs an
        // escape, since unquote() refuses both.
        ASSERT_TRUE(back.has_value()) << error << " in " << q;
        ASSERT_EQ(*back, name) << q;
    }
}

}  // namespace
}  // namespace satroute
