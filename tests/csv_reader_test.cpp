#include "csv_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace satroute {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct ReadAll {
    Rows rows;
    std::vector<RowPosition> positions;
    ReadStatus last = ReadStatus::End;
};

ReadAll read_all(LinkReader& reader) {
    ReadAll all;
    Record record;
    while ((all.last = reader.read_record(record)) == ReadStatus::Record) {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < record.size(); ++i)
            fields.emplace_back(record.field(i));
        all.rows.push_back(std::move(fields));
        all.positions.push_back(record.position);
    }
    return all;
}

Rows rows_of(std::string_view bytes) {
    LinkReader reader = LinkReader::from_bytes(bytes);
    return read_all(reader).rows;
}

struct DialectCase {
    const char* name;
    std::string bytes;
    Rows rows;
};

const Rows kTwoRows = {{"Source", "Dest", "Range"}, {"A", "B", "1"}, {"C", "D", "2"}};

const DialectCase kDialect[] = {
    {"lf", "Source,Dest,Range\nA,B,1\nC,D,2\n", kTwoRows},
    {"crlf", "Source,Dest,Range\r\nA,B,1\r\nC,D,2\r\n", kTwoRows},
    {"cr", "Source,Dest,Range\rA,B,1\rC,D,2\r", kTwoRows},
    {"mixed_terminators", "Source,Dest,Range\r\nA,B,1\rC,D,2\n", kTwoRows},
    {"last_line_unterminated", "Source,Dest,Range\nA,B,1\nC,D,2", kTwoRows},
    {"bom_skipped", "\xEF\xBB\xBFSource,Dest,Range\nA,B,1\nC,D,2\n", kTwoRows},
    {"blank_lines_skipped", "\n\r\nSource,Dest,Range\n\n\nA,B,1\r\n\r\n\rC,D,2\n\n", kTwoRows},
    {"bom_then_blank_line", "\xEF\xBB\xBF\nSource,Dest,Range\nA,B,1\nC,D,2", kTwoRows},
    {"bom_only_at_start",
     "Source,Dest,Range\n\xEF\xBB\xBF"
     "A,B,1\n",
     {{"Source", "Dest", "Range"},
      {"\xEF\xBB\xBF"
       "A",
       "B", "1"}}},
    {"spaces_line_is_a_record", "a,b\n   \n", {{"a", "b"}, {"   "}}},
    {"no_trimming", " a , b\t\n", {{" a ", " b\t"}}},
    {"hash_is_ordinary", "#a,b\n", {{"#a", "b"}}},
    {"empty_fields", ",,\n,\n", {{"", "", ""}, {"", ""}}},
    {"quoted_comma", "\"a,b\",c\n", {{"a,b", "c"}}},
    {"quoted_line_breaks", "\"a\nb\r\nc\rd\",e\n", {{"a\nb\r\nc\rd", "e"}}},
    {"doubled_quote", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
    {"empty_quoted", "\"\",\"\"\n", {{"", ""}}},
    {"quoted_empty_line_is_a_record", "\"\"\n", {{""}}},
    {"text_after_closing_quote", "\"ab\"cd,e\n", {{"abcd", "e"}}},
    {"quote_after_closing_quote", "\"ab\"c\"d,e\n", {{"abc\"d", "e"}}},
    {"quote_inside_unquoted", "a\"b,c\"\n", {{"a\"b", "c\""}}},
    {"backslash_is_ordinary", "a\\\",b\n", {{"a\\\"", "b"}}},
    {"open_quote_closed_by_eof", "a,\"bc\nd", {{"a", "bc\nd"}}},
    {"lone_quote_at_eof", "a,\"", {{"a", ""}}},
    {"quote_closes_at_eof", "a,\"b\"", {{"a", "b"}}},
    {"trailing_comma_at_eof", "a,", {{"a", ""}}},
    {"nul_is_ordinary", std::string("a\0b,c\n", 6), {{std::string("a\0b", 3), "c"}}},
    {"empty", "", {}},
    {"blank_lines_only", "\n\r\n\r\r\n", {}},
    {"bom_only", "\xEF\xBB\xBF", {}},
};

TEST(LinkReaderDialect, RecordsAndFields) {
    for (const auto& c : kDialect) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows_of(c.bytes), c.rows);
    }
}

TEST(LinkReaderDialect, PositionsCountBytesLinesAndRecords) {
    // Blank lines and line breaks inside quoted fields move the line count, not the record index.
    const std::string bytes = "\xEF\xBB\xBFH1,H2\r\n\r\n\"a\nb\",c\rd,e\n\nf,\"\r\n\"\n";
    LinkReader reader = LinkReader::from_bytes(bytes);
    const ReadAll all = read_all(reader);
    ASSERT_EQ(all.rows.size(), 4u);
    const RowPosition expected[] = {{3, 1, 0}, {12, 3, 1}, {20, 5, 2}, {25, 7, 3}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all.positions[i].byte, expected[i].byte);
        EXPECT_EQ(all.positions[i].line, expected[i].line);
        EXPECT_EQ(all.positions[i].record, expected[i].record);
    }
}

class TempFile {
  public:
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/satroute_csv_XXXXXX";
        const int fd = mkstemp(name);
        path_ = name;
        FILE* f = fdopen(fd, "wb");
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The reader takes the file in blocks of 1 MiB: records that straddle a block edge, a CR LF split
// by it, a doubled quote split by it, and a field larger than a block must read as in memory.
TEST(LinkReaderFile, RecordsAcrossBlockEdges) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    for (const std::size_t shift : {0, 1, 2, 3}) {
        SCOPED_TRACE(shift);
        std::string bytes = "x\n" + std::string(kBlock - 3 - shift, 'a');
        bytes += "\r\n\"q\"\"q\"\r\n";                                 // around the first edge
        bytes += "\"" + std::string(3 * kBlock, 'b') + "\"\"c\",d\n";  // spans several blocks
        bytes += "e";
        const TempFile file(bytes);
        auto opened = LinkReader::open(file.path());
        ASSERT_TRUE(std::holds_alternative<LinkReader>(opened));
        const ReadAll all = read_all(std::get<LinkReader>(opened));
        EXPECT_EQ(all.last, ReadStatus::End);
        EXPECT_EQ(all.rows, rows_of(bytes));
        ASSERT_EQ(all.rows.size(), 5u);
        EXPECT_EQ(all.rows[2], std::vector<std::string>{"q\"q"});
        EXPECT_EQ(all.rows[3][0].size(), 3 * kBlock + 2);
        EXPECT_EQ(all.positions[4].line, 5u);
    }
}

TEST(LinkReaderFile, OpenFailsWithTheSystemError) {
    auto opened = LinkReader::open("/nonexistent/satroute/links.csv");
    ASSERT_TRUE(std::holds_alternative<OsError>(opened));
    const OsError& error = std::get<OsError>(opened);
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.describe(), "No such file or directory (os error 2)");
}

TEST(LinkReaderFile, ADirectoryOpensButFailsToRead) {
    auto opened = LinkReader::open("/tmp");
    ASSERT_TRUE(std::holds_alternative<LinkReader>(opened));
    Record record;
    LinkReader& reader = std::get<LinkReader>(opened);
    EXPECT_EQ(reader.read_record(record), ReadStatus::Error);
    EXPECT_EQ(reader.error().describe(), "Is a directory (os error 21)");
}

}  // namespace
}  // namespace satroute
