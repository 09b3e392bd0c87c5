// The CSV writer's two forms of a name: byte for byte (reads back as the name), and safe for a
// spreadsheet or a terminal (no formula's first character, no control left raw).
#include "csv/csv_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/quote.h"
#include "base/utf8.h"
#include "csv/csv_reader.h"
#include "csv_records.h"

namespace {

using satroute::NameForm;

std::string name_field(std::string_view name, NameForm form) {
    std::string out;
    satroute::append_csv_name(out, name, form);
    return out;
}

using satroute::read_csv;

// `cp` in UTF-8.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
        return;
    }
    const int tail = cp < 0x800 ? 1 : cp < 0x10000 ? 2 : 3;
    constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(kLead[tail] | (cp >> (6 * tail)));
    for (int i = tail - 1; i >= 0; --i)
        out += static_cast<char>(0x80 | ((cp >> (6 * i)) & 0x3F));
}

struct NameCase {
    const char* what;
    std::string name;
    std::string exact;  // the field written byte for byte
    std::string safe;   // the field written safe
};

const NameCase kNameCases[] = {
    {"plain", "UT_Wellington", "UT_Wellington", "UT_Wellington"},
    {"empty", "", "", ""},
    // A formula's first character: a ' in front, and quotes.
    {"equals", "=HYPERLINK(\"http://x\")", "\"=HYPERLINK(\"\"http://x\"\")\"",
     "\"'=HYPERLINK(\"\"http://x\"\")\""},
    {"plus", "+GW", "+GW", "\"'+GW\""},
    {"minus", "-5", "-5", "\"'-5\""},
    {"minus alone", "-", "-", "\"'-\""},
    {"at", "@SUM(A1)", "@SUM(A1)", "\"'@SUM(A1)\""},
    {"tab first", "\t=1", "\t=1", "\\t=1"},
    {"CR first", "\r=1", "\"\r=1\"", "\\r=1"},
    {"formula with a comma", "=a,b", "\"=a,b\"", "\"'=a,b\""},
    {"formula character inside", "a=b-c+d@e", "a=b-c+d@e", "a=b-c+d@e"},
    {"single quote first", "'=x", "'=x", "'=x"},
    {"LF first", "\n=1", "\"\n=1\"", "\\n=1"},
    // Controls and format characters: \u{hex}; tab, LF and CR as \t, \n, \r.
    {"escape sequence", "U\x1b[2J", "U\x1b[2J", "U\\u{1b}[2J"},
    {"escape before a formula character", "\x1b=x", "\x1b=x", "\\u{1b}=x"},
    {"NUL", std::string("a\0b", 3), std::string("a\0b", 3), "a\\u{0}b"},
    {"BEL and DEL", "a\x07\x7f", "a\x07\x7f", "a\\u{7}\\u{7f}"},
    {"C1 CSI",
     "a\xc2\x9b"
     "31m",
     "a\xc2\x9b"
     "31m",
     "a\\u{9b}31m"},
    {"right-to-left override",
     "S\xe2\x80\xae"
     "2",
     "S\xe2\x80\xae"
     "2",
     "S\\u{202e}2"},
    {"left-to-right isolate", "\xe2\x81\xa6x", "\xe2\x81\xa6x", "\\u{2066}x"},
    {"zero-width space", "a\xe2\x80\x8b", "a\xe2\x80\x8b", "a\\u{200b}"},
    {"line separator",
     "a\xe2\x80\xa8"
     "b",
     "a\xe2\x80\xa8"
     "b",
     "a\\u{2028}b"},
    {"byte-order mark first", "\xef\xbb\xbfGX", "\"\xef\xbb\xbfGX\"", "\\u{feff}GX"},
    {"tab inside", "a\tb", "a\tb", "a\\tb"},
    {"LF and CR inside", "a\nb\rc", "\"a\nb\rc\"", "a\\nb\\rc"},
    {"backslash", "U\\5", "U\\5", "U\\\\5"},
    {"written escape", "\\u{1b}", "\\u{1b}", "\\\\u{1b}"},
    // Letters, marks and spaces are no controls.
    {"accent, combining mark, no-break space",
     "\xc3\xa9"
     "e\xcc\x81\xc2\xa0\xce\xa9",
     "\xc3\xa9"
     "e\xcc\x81\xc2\xa0\xce\xa9",
     "\xc3\xa9"
     "e\xcc\x81\xc2\xa0\xce\xa9"},
    {"not UTF-8", "a\xff", "a\xff", "a\\x{ff}"},
};

TEST(CsvName, ExactAndSafeForms) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(name_field(c.name, NameForm::kExact), c.exact);
        EXPECT_EQ(name_field(c.name, NameForm::kSafe), c.safe);
        // The exact form is append_csv_field's, and reads back as the name.
        std::string field;
        satroute::append_csv_field(field, c.name);
        EXPECT_EQ(c.exact, field);
        if (satroute::utf8_valid_prefix(c.name) == c.name.size() && !c.name.empty()) {
            const auto records = read_csv(c.exact + ",x\n");
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0][0], c.name);
        }
    }
}

// Numbers are not names: a negative cost keeps its sign, with no ' in front.
TEST(CsvName, NumbersAreNotTouched) {
    std::string out;
    satroute::append_csv_number(out, -5.0);
    out += ',';
    satroute::append_csv_number(out, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(out, "-5,-inf");
}

// Every control and format character is escaped (tab, LF and CR by their letters), and none is
// left raw.
TEST(CsvName, SafeFormLeavesNoControlRaw) {
    std::size_t escaped = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
        if (!satroute::is_control_or_format(cp)) continue;
        std::string name = "a";
        append_utf8(name, cp);
        name += "b";
        std::string hex(16, '\0');
        hex.resize(static_cast<std::size_t>(
            std::snprintf(hex.data(), hex.size(), "a\\u{%x}b", static_cast<unsigned>(cp))));
        if (cp == U'\t') hex = "a\\tb";
        if (cp == U'\n') hex = "a\\nb";
        if (cp == U'\r') hex = "a\\rb";
        ASSERT_EQ(name_field(name, NameForm::kSafe), hex);
        ++escaped;
    }
    // C0 (32), DEL and C1 (33), and the Unicode 14.0 format characters and separators.
    EXPECT_EQ(escaped, 32u + 33u + 165u);
}

TEST(CsvNamesField, RouteOfNamesInOneField) {
    const std::vector<std::string> route = {"=U1", "S\x1b", "GW,\"A\""};
    std::string exact;
    satroute::append_csv_names_field(exact, route, NameForm::kExact);
    std::string record;
    satroute::append_csv_record(record, route);
    std::string field;
    satroute::append_csv_field(field, record);
    EXPECT_EQ(exact, field);

    std::string safe;
    satroute::append_csv_names_field(safe, route, NameForm::kSafe);
    EXPECT_EQ(safe, "\"\"\"'=U1\"\",S\\u{1b},\"\"GW,\"\"\"\"A\"\"\"\"\"\"\"");
    // Read as a field, then as a record: the names in their safe forms.
    const auto outer = read_csv(safe + ",x\n");
    ASSERT_EQ(outer.size(), 1u);
    const auto inner = read_csv(outer[0][0]);
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0], (std::vector<std::string>{"'=U1", "S\\u{1b}", "GW,\"A\""}));

    // A route of one empty name is a record that must be quoted, in both forms.
    const std::vector<std::string_view> empty = {""};
    for (const NameForm form : {NameForm::kExact, NameForm::kSafe}) {
        std::string one;
        satroute::append_csv_names_field(one, empty, form);
        EXPECT_EQ(one, "\"\"\"\"\"\"");
    }
}

}  // namespace
