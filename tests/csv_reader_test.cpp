#include "csv/csv_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/file_descriptor.h"

namespace satroute {
namespace {

using Rows = std::vector<std::vector<std::string>>;

struct ReadAll {
    Rows rows;
    std::vector<RowPosition> positions;
    std::vector<std::string> raws;
    ReadStatus last = ReadStatus::End;
};

ReadAll read_all(CsvReader& reader) {
    ReadAll all;
    Record record;
    while ((all.last = reader.read_record(record)) == ReadStatus::Record) {
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < record.size(); ++i)
            fields.emplace_back(record.field(i));
        all.rows.push_back(std::move(fields));
        all.positions.push_back(record.position);
        all.raws.emplace_back(record.raw);
    }
    return all;
}

Rows rows_of(std::string_view bytes) {
    CsvReader reader = CsvReader::from_bytes(bytes);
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
    {"crlf_after_sixteen_bytes",  // where the reader looks at sixteen bytes at a time
     "0123456789abcde\r\n0123456789,abcdefghijklmnopqrst\r\nx\r\n",
     {{"0123456789abcde"}, {"0123456789", "abcdefghijklmnopqrst"}, {"x"}}},
    {"nul_is_ordinary", std::string("a\0b,c\n", 6), {{std::string("a\0b", 3), "c"}}},
    {"empty", "", {}},
    {"blank_lines_only", "\n\r\n\r\r\n", {}},
    {"bom_only", "\xEF\xBB\xBF", {}},
};

TEST(CsvReaderDialect, RecordsAndFields) {
    for (const auto& c : kDialect) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rows_of(c.bytes), c.rows);
    }
}

const std::string kPositionsBytes = "\xEF\xBB\xBFH1,H2\r\n\r\n\"a\nb\",c\rd,e\n\nf,\"\r\n\"\n";

TEST(CsvReaderDialect, PositionsCountBytesLinesAndRecords) {
    // Blank lines and line breaks inside quoted fields move the line count, not the record index.
    CsvReader reader = CsvReader::from_bytes(kPositionsBytes);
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

// ---- Reading in blocks -------------------------------------------------------------------------

// The dialect's cases, and the input of the positions test above.
std::vector<std::pair<std::string, std::string>> block_inputs() {
    std::vector<std::pair<std::string, std::string>> inputs;
    for (const auto& c : kDialect)
        inputs.emplace_back(c.name, c.bytes);
    inputs.emplace_back("positions", kPositionsBytes);
    return inputs;
}

using Positions = std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>>;

Positions positions_of(const ReadAll& all) {
    Positions out;
    for (const RowPosition& p : all.positions)
        out.emplace_back(p.byte, p.line, p.record);
    return out;
}

// Gives `bytes` at most `piece` bytes a call; once `fail_after` bytes are given, every further
// call fails with `error`.
struct TestSource {
    std::string bytes;
    std::size_t piece = std::numeric_limits<std::size_t>::max();
    std::size_t fail_after = std::numeric_limits<std::size_t>::max();
    int error = 0;
    std::size_t at = 0;

    SourceRead operator()(char* into, std::size_t room) {
        if (at == fail_after) return {0, error};
        const std::size_t size = std::min({room, piece, bytes.size() - at, fail_after - at});
        std::memcpy(into, bytes.data() + at, size);
        at += size;
        return {size, 0};
    }
};

// Reading in blocks cuts records, quoted fields, doubled quotes, CR LF pairs and the byte-order
// mark at every place; the buffer grows for records longer than a block. None of it may show.
TEST(CsvReaderBlocks, EveryBlockSizeReadsAsOneBlock) {
    std::vector<std::size_t> block_sizes;  // 0 counts as 1
    for (std::size_t size = 0; size <= 64; ++size)
        block_sizes.push_back(size);
    block_sizes.push_back(CsvReader::kDefaultBlockSize);
    for (const auto& [name, bytes] : block_inputs()) {
        SCOPED_TRACE(name);
        CsvReader whole = CsvReader::from_bytes(bytes);
        const ReadAll expected = read_all(whole);
        for (const std::size_t block_size : block_sizes) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            CsvReader reader = CsvReader::from_bytes(bytes, block_size);
            const ReadAll all = read_all(reader);
            EXPECT_EQ(all.last, ReadStatus::End);
            EXPECT_EQ(all.rows, expected.rows);
            EXPECT_EQ(positions_of(all), positions_of(expected));
            EXPECT_EQ(all.raws, expected.raws);
        }
    }
}

// A source may give fewer bytes than asked for, as a pipe does.
TEST(CsvReaderBlocks, ShortReadsReadAsOneBlock) {
    for (const auto& [name, bytes] : block_inputs()) {
        SCOPED_TRACE(name);
        CsvReader whole = CsvReader::from_bytes(bytes);
        const ReadAll expected = read_all(whole);
        for (const std::size_t piece : {1, 2, 5}) {
            for (const std::size_t block_size :
                 {std::size_t{1}, std::size_t{3}, std::size_t{16}, CsvReader::kDefaultBlockSize}) {
                SCOPED_TRACE("piece " + std::to_string(piece) + ", block size " +
                             std::to_string(block_size));
                CsvReader reader =
                    CsvReader::from_source(TestSource{.bytes = bytes, .piece = piece}, block_size);
                const ReadAll all = read_all(reader);
                EXPECT_EQ(all.last, ReadStatus::End);
                EXPECT_EQ(all.rows, expected.rows);
                EXPECT_EQ(positions_of(all), positions_of(expected));
            }
        }
    }
}

// Reads every record, taking each as a plain row when read_plain_row() does, and counts those.
ReadAll read_all_plain_first(CsvReader& reader, std::size_t& plain_rows) {
    ReadAll all;
    Record record;
    PlainRow plain;
    for (;;) {
        if (reader.read_plain_row(plain)) {
            ++plain_rows;
            all.rows.push_back({std::string(plain.field(0)), std::string(plain.field(1)),
                                std::string(plain.field(2))});
            all.positions.push_back(plain.position);
            continue;
        }
        if ((all.last = reader.read_record(record)) != ReadStatus::Record) return all;
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < record.size(); ++i)
            fields.emplace_back(record.field(i));
        all.rows.push_back(std::move(fields));
        all.positions.push_back(record.position);
    }
}

// A plain row is a record of three fields of ASCII bytes with no quote and no CR, ended by an
// LF; read_plain_row() takes such a row, within 64 bytes of the buffer, and leaves every other
// record to read_record(). Whichever takes a record, the fields and positions are the same. Each
// case is repeated, then ended by a long record that is not plain, so that every plain row lies
// 64 bytes or more before the end; `plain` is how many rows of one repetition the plain path
// takes when the whole file is in one block.

// Reads `bytes` taking plain rows first (in blocks of `block_size`; 0: all in one), checks that
// the rows and their positions are those of the general reader, and gives how many rows were
// read plain.
std::size_t plain_rows_read_alike(const std::string& bytes, std::size_t block_size) {
    CsvReader whole = CsvReader::from_bytes(bytes);
    const ReadAll expected = read_all(whole);
    CsvReader reader =
        block_size == 0 ? CsvReader::from_bytes(bytes) : CsvReader::from_bytes(bytes, block_size);
    std::size_t plain_rows = 0;
    const ReadAll all = read_all_plain_first(reader, plain_rows);
    EXPECT_EQ(all.rows, expected.rows);
    EXPECT_EQ(positions_of(all), positions_of(expected));
    return plain_rows;
}

TEST(CsvReaderPlainRows, TakeTheSameRecordsAsTheGeneralReader) {
    const std::string row63 = std::string(30, 'a') + "," + std::string(30, 'b') + ",1";
    const std::string row64 = row63 + "2";
    const std::string row65 = row64 + "3";
    const std::string trailer = "trailer," + std::string(70, 't') + ",of,four";
    std::string many = "Source,Dest,Range\n";
    for (int i = 0; i < 300; ++i)
        many += "UT_" + std::to_string(i / 7) + ",SAT" + std::to_string(i % 13) + "," +
                std::to_string(i) + ".5\n";
    struct Case {
        const char* name;
        std::string rows;  // after the header, repeated
        std::size_t plain;
    };
    const Case cases[] = {
        {"plain", "A,B,1\nCC,DD,22.5\n", 2},
        {"empty_fields", ",,\n,B,\nA,,1\n", 3},
        {"two_and_four_fields", "A,B\nA,B,C,D\nA,B,1\n", 1},
        {"quote_first_or_inside", "\"A\",B,1\nA\"x,B,1\nA,B,\"1\"\n", 0},
        {"quoted_comma_and_line_break", "\"A,\nx\",B,1\nA,B,1\n", 1},
        // A row ended by CR LF holds a CR, and so does one that a lone CR ends before the LF.
        {"cr_and_crlf", "A,B,1\r\nC,D,2\rE,F,3\n", 1},
        {"non_ascii", "A\xC3\xA9,B,1\nA,B,\xFF\nA,B,1\n", 1},
        // Blank lines before a record send it to the general reader, which skips them.
        {"blank_lines", "\n\nA,B,1\n\r\n\nC,D,2\n", 0},
        {"rows_of_63_64_65_bytes", row63 + "\n" + row64 + "\n" + row65 + "\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "Source,Dest,Range\n";
        for (int i = 0; i < 12; ++i)
            bytes += c.rows;
        bytes += trailer;
        CsvReader whole = CsvReader::from_bytes(bytes);
        const ReadAll expected = read_all(whole);
        {
            CsvReader reader = CsvReader::from_bytes(bytes);
            std::size_t plain_rows = 0;
            const ReadAll all = read_all_plain_first(reader, plain_rows);
            EXPECT_EQ(all.rows, expected.rows);
            EXPECT_EQ(plain_rows, 12 * c.plain);
        }
        for (const std::size_t block_size : {std::size_t{1}, std::size_t{7}, std::size_t{64},
                                             std::size_t{100}, CsvReader::kDefaultBlockSize}) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            CsvReader reader = CsvReader::from_bytes(bytes, block_size);
            std::size_t plain_rows = 0;
            const ReadAll all = read_all_plain_first(reader, plain_rows);
            EXPECT_EQ(all.last, ReadStatus::End);
            EXPECT_EQ(all.rows, expected.rows);
            EXPECT_EQ(positions_of(all), positions_of(expected));
            EXPECT_LE(plain_rows, 12 * c.plain);
        }
    }
    {
        // The last record, without a line break, is never plain; here it runs into the next
        // repetition's first, so that only the file's first row is.
        SCOPED_TRACE("no_final_line_break");
        std::string bytes = "Source,Dest,Range\n";
        for (int i = 0; i < 12; ++i)
            bytes += "A,B,1\nC,D,2";
        EXPECT_EQ(plain_rows_read_alike(bytes, 0), 1u);
    }
    {
        SCOPED_TRACE("a long file of plain rows");
        // Only rows near a block's end, and the header, need the general reader.
        EXPECT_GT(plain_rows_read_alike(many, 4096), 250u);
    }
    {
        SCOPED_TRACE("a byte-order mark");
        // Until the start of the file has been looked at for one, no row is plain.
        CsvReader reader = CsvReader::from_bytes("\xEF\xBB\xBF" + many);
        PlainRow plain;
        EXPECT_FALSE(reader.read_plain_row(plain));
        Record header;
        ASSERT_EQ(reader.read_record(header), ReadStatus::Record);
        EXPECT_EQ(header.field(0), "Source");
        ASSERT_TRUE(reader.read_plain_row(plain));
        EXPECT_EQ(plain.field(0), "UT_0");
        EXPECT_EQ(plain.position.byte, 21u);
    }
}

// Reads with a source that fails with EIO once `fail_after` bytes are given, checks that the
// failure is then reported and stays, and returns the rows read before it.
Rows rows_before_failure(const std::string& bytes, std::size_t fail_after, std::size_t block_size,
                         std::size_t piece) {
    CsvReader reader = CsvReader::from_source(
        TestSource{.bytes = bytes, .piece = piece, .fail_after = fail_after, .error = EIO},
        block_size);
    const ReadAll all = read_all(reader);
    EXPECT_EQ(all.last, ReadStatus::Error);
    EXPECT_EQ(reader.error().code, EIO);
    EXPECT_EQ(reader.error().describe(), "Input/output error (os error 5)");
    Record record;
    EXPECT_EQ(reader.read_record(record), ReadStatus::Error);
    EXPECT_EQ(reader.read_record(record), ReadStatus::Error);
    EXPECT_EQ(reader.error().code, EIO);
    return all.rows;
}

// With fewer fields kept than a record has, the record still counts them all, keeps the first
// ones as a full read gives them, and holds no more than those: a record of millions of empty
// fields costs its bytes, not a view (and quoted text) for each field.
TEST(CsvReaderFields, FieldsPastTheKeptOnesAreCountedNotHeld) {
    const std::string many_empty = std::string(100000, ',');
    std::string many_quoted;
    for (int i = 0; i < 30000; ++i)
        many_quoted += "\"q\"\"\",";
    const std::string inputs[] = {
        "a,b,c,d,e\n",
        "\"a,1\",\"b\"\"\",c,\"d\ne\",\"f\"x\n",
        "a\n",
        "a,\"b\n" + many_empty + "\n",
        many_empty + "\n",
        "a," + many_quoted + "z\n",
        "\"x\"," + many_quoted + "\r\nnext,row\n",
    };
    for (const std::string& bytes : inputs) {
        SCOPED_TRACE(bytes.substr(0, 40));
        CsvReader whole = CsvReader::from_bytes(bytes);
        const ReadAll expected = read_all(whole);
        for (const std::size_t limit : {1, 2, 3}) {
            SCOPED_TRACE(limit);
            for (const std::size_t block_size : {std::size_t{7}, CsvReader::kDefaultBlockSize}) {
                CsvReader reader = CsvReader::from_bytes(bytes, block_size);
                reader.keep_fields(limit);
                Record record;
                for (std::size_t r = 0; r < expected.rows.size(); ++r) {
                    ASSERT_EQ(reader.read_record(record), ReadStatus::Record);
                    const auto& want = expected.rows[r];
                    EXPECT_EQ(record.size(), want.size());
                    ASSERT_EQ(record.fields.size(), std::min(limit, want.size()));
                    std::size_t kept_text = 0;
                    for (std::size_t f = 0; f < record.fields.size(); ++f) {
                        EXPECT_EQ(record.field(f), want[f]);
                        kept_text += want[f].size();
                    }
                    EXPECT_LE(record.fields.capacity(), 2 * limit + 16);
                    EXPECT_LE(record.unquoted.size(), kept_text);
                    EXPECT_EQ(record.position.byte, expected.positions[r].byte);
                    EXPECT_EQ(record.position.line, expected.positions[r].line);
                }
                EXPECT_EQ(reader.read_record(record), ReadStatus::End);
            }
        }
    }
}

TEST(CsvReaderBlocks, AFailureComesAfterTheRecordsBeforeIt) {
    // A record whose terminator is not yet known to be whole (a CR that an LF may follow) waits
    // for the next read, and so never comes.
    struct Case {
        const char* name;
        std::size_t fail_after;
        Rows rows;
    };
    const std::string bytes = "H\nA,B\r\n\"x\ny\",z\r";
    const Case cases[] = {
        {"at_once", 0, {}},
        {"inside_the_first_record", 1, {}},
        {"after_an_lf", 2, {{"H"}}},
        {"after_a_cr", 6, {{"H"}}},
        {"after_a_cr_lf", 7, {{"H"}, {"A", "B"}}},
        {"inside_a_quoted_line_break", 10, {{"H"}, {"A", "B"}}},
        {"after_a_final_cr", bytes.size(), {{"H"}, {"A", "B"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t block_size : {std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
            SCOPED_TRACE("block size " + std::to_string(block_size));
            EXPECT_EQ(rows_before_failure(bytes, c.fail_after, block_size, 64), c.rows);
        }
    }
}

// The same at every place of every input: exactly the records whose terminator is known to be
// whole before the failure come first.
TEST(CsvReaderBlocks, AFailureAnywhereComesAfterTheWholeRecordsBeforeIt) {
    for (const auto& [name, bytes] : block_inputs()) {
        SCOPED_TRACE(name);
        CsvReader whole = CsvReader::from_bytes(bytes);
        const ReadAll all = read_all(whole);
        for (std::size_t fail_after = 0; fail_after <= bytes.size(); ++fail_after) {
            SCOPED_TRACE("failing after " + std::to_string(fail_after));
            Rows expected;
            for (std::size_t i = 0; i < all.rows.size(); ++i) {
                const std::size_t t = all.positions[i].byte + all.raws[i].size();
                const bool whole_before =
                    t < fail_after &&
                    (bytes[t] == '\n' || (bytes[t] == '\r' && t + 1 < fail_after));
                if (whole_before) expected.push_back(all.rows[i]);
            }
            for (const std::size_t block_size : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
                SCOPED_TRACE("block size " + std::to_string(block_size));
                EXPECT_EQ(rows_before_failure(bytes, fail_after, block_size, 3), expected);
            }
        }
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

// A file of several MiB, read in blocks of 256 KiB into a buffer that grows for its longest
// record: records around the first MiB, a CR LF and a doubled quote there, and a field larger than
// the file's first MiB must read as in memory.
TEST(CsvReaderFile, RecordsAcrossBlockEdges) {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    for (const std::size_t shift : {0, 1, 2, 3}) {
        SCOPED_TRACE(shift);
        std::string bytes = "x\n" + std::string(kBlock - 3 - shift, 'a');
        bytes += "\r\n\"q\"\"q\"\r\n";                                 // around the first edge
        bytes += "\"" + std::string(3 * kBlock, 'b') + "\"\"c\",d\n";  // spans several blocks
        bytes += "e";
        const TempFile file(bytes);
        auto opened = CsvReader::open(file.path());
        ASSERT_TRUE(std::holds_alternative<CsvReader>(opened));
        const ReadAll all = read_all(std::get<CsvReader>(opened));
        EXPECT_EQ(all.last, ReadStatus::End);
        EXPECT_EQ(all.rows, rows_of(bytes));
        ASSERT_EQ(all.rows.size(), 5u);
        EXPECT_EQ(all.rows[2], std::vector<std::string>{"q\"q"});
        EXPECT_EQ(all.rows[3][0].size(), 3 * kBlock + 2);
        EXPECT_EQ(all.positions[4].line, 5u);
    }
}

TEST(CsvReaderFile, OpenFailsWithTheSystemError) {
    auto opened = CsvReader::open("/nonexistent/satroute/links.csv");
    ASSERT_TRUE(std::holds_alternative<OsError>(opened));
    const OsError& error = std::get<OsError>(opened);
    EXPECT_EQ(error.code, 2);
    EXPECT_EQ(error.describe(), "No such file or directory (os error 2)");
}

TEST(CsvReaderFile, ADirectoryOpensButFailsToRead) {
    auto opened = CsvReader::open("/tmp");
    ASSERT_TRUE(std::holds_alternative<CsvReader>(opened));
    Record record;
    CsvReader& reader = std::get<CsvReader>(opened);
    EXPECT_EQ(reader.read_record(record), ReadStatus::Error);
    EXPECT_EQ(reader.error().describe(), "Is a directory (os error 21)");
}

// A file cut by another program while it is read is a read failure wherever the cut falls:
// before the point the reader has reached, exactly there, or beyond it. (Read to its new end, a
// file cut beyond that point would pass for a whole file whose last row happened to end there:
// "E,F,3" read as "E,F,".) Whatever the cut, the rows read before it stay as they were.
const std::string kCutBytes = "Source,Dest,Range\nA,B,1\nC,D,2\nE,F,3\n";  // 36 bytes
constexpr std::size_t kCutBlock = 20;  // the first read takes the header and "A,"

struct CutCase {
    const char* name;
    off_t cut_to;  // the file's new size; the reader has read kCutBlock bytes when it is cut
};
const CutCase kCuts[] = {
    {"before the point reached", 10},
    {"at the point reached", kCutBlock},
    {"after the point reached", 28},
    {"one byte short", 35},
    {"to nothing", 0},
};

void expect_cut_failure(CsvReader& reader) {
    const ReadAll rest = read_all(reader);
    EXPECT_EQ(rest.last, ReadStatus::Error);
    EXPECT_EQ(reader.error().code, 0);
    EXPECT_EQ(reader.error().describe(), "the file shrank while it was read");
    for (std::size_t i = 0; i < rest.rows.size(); ++i) {
        EXPECT_EQ(rest.rows[i], rows_of(kCutBytes)[i + 1]) << "row " << i << " read wrong";
    }
    Record record;
    EXPECT_EQ(reader.read_record(record), ReadStatus::Error);  // for good
}

// The file's own source, cut by its second call, before it reads on.
TEST(CsvReaderFile, ASourceCutAnywhereWhileReadFails) {
    for (const CutCase& c : kCuts) {
        SCOPED_TRACE(c.name);
        const TempFile file(kCutBytes);
        const FileDescriptor fd(::open(file.path().c_str(), O_RDWR));
        ASSERT_GE(fd.get(), 0);
        ByteSource inner = file_source(fd.get());
        int calls = 0;
        CsvReader reader = CsvReader::from_source(
            [&](char* into, std::size_t room) {
                if (++calls == 2 && ::ftruncate(fd.get(), c.cut_to) != 0)
                    return SourceRead{0, errno};
                return inner(into, room);
            },
            kCutBlock);
        Record header;
        ASSERT_EQ(reader.read_record(header), ReadStatus::Record);
        expect_cut_failure(reader);
    }
}

// A reader of the file at `path` in blocks of kCutBlock, its header row read; none (after
// recording the failure) when the file does not open or has no header row.
std::optional<CsvReader> open_past_header(const std::string& path) {
    auto opened = CsvReader::open(path, kCutBlock);
    if (!std::holds_alternative<CsvReader>(opened)) {
        ADD_FAILURE() << "cannot open " << path;
        return std::nullopt;
    }
    CsvReader& reader = std::get<CsvReader>(opened);
    Record header;
    if (reader.read_record(header) != ReadStatus::Record) {
        ADD_FAILURE() << "no header row in " << path;
        return std::nullopt;
    }
    return std::move(reader);
}

// A real file, opened by path and cut between two records, as another program would.
TEST(CsvReaderFile, AFileCutAnywhereWhileReadFails) {
    for (const CutCase& c : kCuts) {
        SCOPED_TRACE(c.name);
        const TempFile file(kCutBytes);
        auto opened = open_past_header(file.path());
        ASSERT_TRUE(opened);
        CsvReader& reader = *opened;
        ASSERT_EQ(::truncate(file.path().c_str(), c.cut_to), 0);
        expect_cut_failure(reader);
    }
}

// A file that keeps its size, or grows while read, reads to its end; so does a file whose size
// reads as 0, such as those under /proc, whose text is made as it is read.
TEST(CsvReaderFile, UncutFilesReadToTheirEnd) {
    {
        const TempFile file(kCutBytes);
        auto opened = open_past_header(file.path());
        ASSERT_TRUE(opened);
        CsvReader& reader = *opened;
        std::ofstream(file.path(), std::ios::app) << "G,H,4\n";
        const ReadAll rest = read_all(reader);
        EXPECT_EQ(rest.last, ReadStatus::End);
        EXPECT_EQ(rest.rows,
                  (Rows{{"A", "B", "1"}, {"C", "D", "2"}, {"E", "F", "3"}, {"G", "H", "4"}}));
    }
    for (const char* path : {"/proc/self/status", "/proc/self/mountinfo"}) {
        SCOPED_TRACE(path);
        auto opened = CsvReader::open(path, 16);
        ASSERT_TRUE(std::holds_alternative<CsvReader>(opened));
        const ReadAll all = read_all(std::get<CsvReader>(opened));
        EXPECT_EQ(all.last, ReadStatus::End);
        EXPECT_GT(all.rows.size(), 1u);
    }
}

std::size_t open_descriptors() {
    const auto fds = std::filesystem::directory_iterator("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// The reader moves mid-file with its buffer, its place and its file, and closes the file once.
TEST(CsvReaderFile, AMovedReaderReadsOnAndClosesTheFile) {
    const std::string bytes = "a,b\n" + std::string(CsvReader::kDefaultBlockSize, 'c') + "\nd\n";
    const TempFile file(bytes);
    const std::size_t before = open_descriptors();
    {
        auto opened = CsvReader::open(file.path());
        ASSERT_TRUE(std::holds_alternative<CsvReader>(opened));
        CsvReader first = std::move(std::get<CsvReader>(opened));
        Record record;
        ASSERT_EQ(first.read_record(record), ReadStatus::Record);
        CsvReader second = CsvReader::from_bytes("x\n");
        second = std::move(first);
        const ReadAll rest = read_all(second);
        EXPECT_EQ(rest.last, ReadStatus::End);
        EXPECT_EQ(rest.rows, (Rows{{std::string(CsvReader::kDefaultBlockSize, 'c')}, {"d"}}));
        EXPECT_EQ(open_descriptors(), before + 1);
    }
    EXPECT_EQ(open_descriptors(), before);
}

bool is_open(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

TEST(FileDescriptor, ClosesWhenItsLastOwnerGoes) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    {
        FileDescriptor owner(fd);
        FileDescriptor taker(std::move(owner));
        EXPECT_EQ(owner.get(), -1);
        EXPECT_EQ(taker.get(), fd);
        { const FileDescriptor moved_from(std::move(owner)); }
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));

    // Assigning closes what was held before and takes the other's.
    const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int given = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_GE(given, 0);
    {
        FileDescriptor target(held);
        FileDescriptor source(given);
        target = std::move(source);
        EXPECT_FALSE(is_open(held));
        EXPECT_EQ(target.get(), given);
        EXPECT_EQ(source.get(), -1);
    }
    EXPECT_FALSE(is_open(given));
}

}  // namespace
}  // namespace satroute
