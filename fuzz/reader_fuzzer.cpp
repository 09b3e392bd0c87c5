// The link-file reader and row decoder on arbitrary bytes.
//
// The records are compared with a plain one-pass reading of the dialect written here (fields,
// byte offsets, lines, record numbers), read again after writing them back out fully quoted,
// decoded row by row with each outcome checked against the header and the row, and the whole
// bytes are loaded (reversed for inputs of odd length) into a fresh graph, which must then hold
// exactly the links of the rows before the first failure.
//
// The same bytes are also read in small blocks, so that the reader's refills cut records, quotes
// and CR LF pairs at every place: the block size, 1 to 64 bytes, comes from the input's first
// byte, and the source hands out pieces of 1 to 61 bytes, as a pipe's short reads, the sizes taken
// from the input's bytes in turn. They are read once more through a source that fails after a
// number of bytes taken from the input's last byte: the records whose terminator came whole
// before the failure must come first, then the failure, and it must stay.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv/csv_reader.h"
#include "fuzz_support.h"
#include "graph/graph.h"
#include "load/loader.h"
#include "query/node_copy.h"
#include "rows/range.h"
#include "rows/row_decoder.h"
#include "utf8_reference.h"

namespace {

using namespace satroute;

struct RefRecord {
    std::vector<std::string> fields;
    std::uint64_t byte;
    std::uint64_t line;
    std::uint64_t end;  // one past its last byte, terminator excluded
};

// A decoded row, copied out of the record it points into.
struct Row {
    std::string source;
    std::string dest;
    double range;
};

bool is_break(char c) {
    return c == '\n' || c == '\r';
}

// Line terminators in text[from, to): LF, CR, and CR LF as one.
std::uint64_t breaks_in(std::string_view text, std::size_t from, std::size_t to) {
    std::uint64_t count = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] == '\n' && i > 0 && text[i - 1] == '\r') continue;  // counted at the CR
        if (is_break(text[i])) ++count;
    }
    return count;
}

// The dialect, read in one pass over the whole text. A record's line is one more than the line
// terminators before its first byte, counted over the raw bytes.
std::vector<RefRecord> reference_records(std::string_view text) {
    std::vector<RefRecord> records;
    std::size_t at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    std::size_t counted_to = 0;
    std::uint64_t line = 1;
    for (;;) {
        while (at < text.size() && is_break(text[at]))
            ++at;
        if (at == text.size()) return records;
        line += breaks_in(text, counted_to, at);
        counted_to = at;
        RefRecord record{{}, at, line, 0};
        for (;;) {
            std::string field;
            if (at < text.size() && text[at] == '"') {
                for (++at; at < text.size(); ++at) {
                    if (text[at] != '"') {
                        field += text[at];
                    } else if (at + 1 < text.size() && text[at + 1] == '"') {
                        field += '"';
                        ++at;
                    } else {
                        ++at;  // the closing quote
                        break;
                    }
                }
            }
            while (at < text.size() && text[at] != ',' && !is_break(text[at]))
                field += text[at++];
            record.fields.push_back(std::move(field));
            if (at < text.size() && text[at] == ',') {
                ++at;
                continue;
            }
            break;  // at a terminator, or at the end
        }
        record.end = at;
        records.push_back(std::move(record));
    }
}

std::vector<std::string> fields_of(const Record& record) {
    std::vector<std::string> fields;
    for (std::size_t i = 0; i < record.size(); ++i)
        fields.emplace_back(record.field(i));
    return fields;
}

std::string fully_quoted(const std::vector<RefRecord>& records) {
    std::string out;
    for (const RefRecord& record : records) {
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (i > 0) out += ',';
            out += '"';
            for (const char c : record.fields[i]) {
                if (c == '"') out += '"';
                out += c;
            }
            out += '"';
        }
        out += '\n';
    }
    return out;
}

std::vector<std::vector<std::string>> read_fields(std::string_view bytes) {
    CsvReader reader = CsvReader::from_bytes(bytes);
    Record record;
    std::vector<std::vector<std::string>> all;
    for (;;) {
        const ReadStatus status = reader.read_record(record);
        FUZZ_CHECK(status != ReadStatus::Error, "a reader over bytes failed to read");
        if (status == ReadStatus::End) return all;
        all.push_back(fields_of(record));
    }
}

bool same_position(const RowPosition& a, const RowPosition& b) {
    return a.byte == b.byte && a.line == b.line && a.record == b.record;
}

bool same_error(const LoadError& a, const LoadError& b) {
    return a.kind == b.kind && same_position(a.position, b.position) && a.field == b.field &&
           a.valid_up_to == b.valid_up_to && a.expected_fields == b.expected_fields &&
           a.found_fields == b.found_fields && a.cause == b.cause && a.message == b.message &&
           a.text == b.text;
}

// What the header row says, found here without the decoder.
struct HeaderFacts {
    bool by_name = true;
    std::map<std::string, std::vector<std::size_t>> columns;  // Source, Dest, Range -> indices
};

HeaderFacts header_facts(const std::vector<std::string>& header) {
    HeaderFacts facts;
    for (const std::string& name : header) {
        if (!reference::utf8_ok(name)) facts.by_name = false;
    }
    for (const char* name : {"Source", "Dest", "Range"})
        facts.columns[name];
    for (std::size_t i = 0; i < header.size(); ++i) {
        const auto it = facts.columns.find(header[i]);
        if (it != facts.columns.end()) it->second.push_back(i);
    }
    return facts;
}

// The columns of Source, Dest and Range when the header row lets rows decode, else nothing.
std::optional<std::vector<std::size_t>> decodable_columns(const HeaderFacts& facts,
                                                          std::size_t field_count) {
    if (!facts.by_name) {
        if (field_count < 3) return std::nullopt;
        return std::vector<std::size_t>{0, 1, 2};
    }
    std::vector<std::size_t> at;
    for (const char* name : {"Source", "Dest", "Range"}) {
        const auto& found = facts.columns.at(name);
        if (found.size() != 1) return std::nullopt;
        at.push_back(found[0]);
    }
    return at;
}

// Checks the decoder's verdict on one data row.
void check_decoded(const std::vector<std::string>& header, const HeaderFacts& facts,
                   const Record& row, const std::optional<LoadError>& error, const DataRow& out) {
    const std::vector<std::string> fields = fields_of(row);
    const std::string where = "record " + std::to_string(row.position.record);
    if (fields.size() != header.size()) {
        FUZZ_CHECK(error && error->kind == LoadErrorKind::FieldCount &&
                       error->expected_fields == header.size() &&
                       error->found_fields == fields.size(),
                   "%s: %zu fields against %zu in the header, not a field count error",
                   where.c_str(), fields.size(), header.size());
        return;
    }
    std::optional<std::size_t> bad_utf8;
    for (std::size_t i = 0; i < fields.size() && !bad_utf8; ++i) {
        if (!reference::utf8_ok(fields[i])) bad_utf8 = i;
    }
    if (bad_utf8) {
        FUZZ_CHECK(error && error->kind == LoadErrorKind::InvalidUtf8 && error->field == bad_utf8 &&
                       error->valid_up_to == reference::utf8_prefix(fields[*bad_utf8]),
                   "%s: field %zu is not UTF-8 (valid up to %zu), not reported so", where.c_str(),
                   *bad_utf8, reference::utf8_prefix(fields[*bad_utf8]));
        return;
    }
    FUZZ_CHECK(!error || error->kind == LoadErrorKind::DecodeFailure,
               "%s: a row of the right shape failed with kind %d", where.c_str(),
               static_cast<int>(error->kind));

    const auto columns = decodable_columns(facts, header.size());
    if (!error) {
        FUZZ_CHECK(columns.has_value(), "%s: decoded although the header cannot be decoded by",
                   where.c_str());
        const auto& c = *columns;
        const RangeParse range = parse_range(fields[c[2]]);
        FUZZ_CHECK(out.source == fields[c[0]] && out.dest == fields[c[1]] &&
                       range.status == RangeStatus::Ok && fuzz::same_double(out.range, range.value),
                   "%s: decoded into other values than its fields", where.c_str());
        return;
    }
    switch (error->cause) {
        case DecodeCause::RangeEmpty:
        case DecodeCause::RangeInvalid: {
            FUZZ_CHECK(error->field && *error->field < fields.size(), "%s: no field given",
                       where.c_str());
            const std::size_t i = *error->field;
            FUZZ_CHECK(facts.by_name ? header[i] == "Range" : i == 2,
                       "%s: field %zu is not a Range column", where.c_str(), i);
            const RangeStatus status = parse_range(fields[i]).status;
            if (error->cause == DecodeCause::RangeEmpty) {
                FUZZ_CHECK(fields[i].empty(), "%s: field %zu is not empty", where.c_str(), i);
            } else {
                FUZZ_CHECK(status == RangeStatus::Invalid && error->text == fields[i],
                           "%s: field %zu is a number or not the text given", where.c_str(), i);
            }
            break;
        }
        case DecodeCause::Message: {
            const std::string& m = error->message;
            bool explained = false;
            for (const char* name : {"Source", "Dest", "Range"}) {
                const std::size_t n = facts.columns.at(name).size();
                const std::string ticked = std::string("`") + name + "`";
                if (facts.by_name && n > 1 && m == "duplicate field " + ticked) explained = true;
                if (facts.by_name && n == 0 && m == "missing field " + ticked) explained = true;
            }
            if (!facts.by_name && fields.size() < 3 &&
                m == "invalid length " + std::to_string(fields.size()) +
                         ", expected struct DataRow with 3 elements") {
                explained = true;
            }
            FUZZ_CHECK(explained, "%s: message \"%s\" does not fit the header", where.c_str(),
                       m.c_str());
            break;
        }
    }
    if (columns && parse_range(fields[(*columns)[2]]).status == RangeStatus::Ok) {
        FUZZ_CHECK(false, "%s: a decodable row failed to decode", where.c_str());
    }
}

double class_weight(std::string_view target) {
    if (target.empty() || target.back() < '0' || target.back() > '9') return 1999.9;
    static constexpr double kByDigit[] = {2.718, 3.141, 4.04};
    return kByDigit[(target.back() - '0') % 3];
}

using LinkLists = std::map<std::string, std::vector<std::pair<std::string, double>>>;

// Loads the bytes into a fresh graph; the outcome and the links must be what the rows say.
void check_load(std::string_view bytes, bool reverse, const std::vector<Row>& rows,
                const std::optional<LoadError>& first_error) {
    Graph graph;
    CsvReader reader = CsvReader::from_bytes(bytes);
    const std::optional<LoadError> error = parse_reader_file(reader, reverse, graph);
    FUZZ_CHECK(error.has_value() == first_error.has_value() &&
                   (!error || same_error(*error, *first_error)),
               "the load ends otherwise than the rows read one by one (reverse %d)", reverse);

    LinkLists expected;
    for (const Row& row : rows) {
        const std::string& from = reverse ? row.dest : row.source;
        const std::string& to = reverse ? row.source : row.dest;
        expected[from].emplace_back(to, row.range * class_weight(to));
        expected[to];
    }
    LinkLists loaded;
    graph.freeze();
    FUZZ_CHECK(graph.size() == expected.size() && graph.link_count() == rows.size(),
               "%zu nodes and %llu links loaded, %zu and %zu expected", graph.size(),
               static_cast<unsigned long long>(graph.link_count()), expected.size(), rows.size());
    for (NodeId id = 0; id < graph.size(); ++id) {
        const Node node = copy_node(graph, id);
        loaded[node.node_name] = node.node_neighbours;
    }
    FUZZ_CHECK(loaded.size() == expected.size(), "a name is registered twice");
    for (const auto& [name, links] : expected) {
        const auto it = loaded.find(name);
        FUZZ_CHECK(it != loaded.end() && it->second.size() == links.size(),
                   "node \"%s\" missing or with another number of links",
                   fuzz::shown(name).c_str());
        for (std::size_t i = 0; i < links.size(); ++i) {
            FUZZ_CHECK(it->second[i].first == links[i].first &&
                           fuzz::same_double(it->second[i].second, links[i].second),
                       "link %zu of \"%s\" differs", i, fuzz::shown(name).c_str());
        }
    }
}

// ---- Reading in small blocks and short pieces ------------------------------------------------

// Hands out the bytes in pieces of 1 to 61 bytes, the sizes taken from the bytes in turn; once
// `fail_after` bytes are given, every further call fails with EIO.
struct PieceSource {
    std::string_view bytes;  // the input, which outlives the reader
    std::size_t fail_after = std::string_view::npos;
    std::size_t at = 0;
    std::size_t reads = 0;

    SourceRead operator()(char* into, std::size_t room) {
        if (at == fail_after) return {0, EIO};
        const std::size_t left = std::min(bytes.size(), fail_after) - at;
        if (left == 0) return {0, 0};
        const auto size_byte = static_cast<unsigned char>(bytes[reads % bytes.size()]);
        const std::size_t piece = std::min({room, left, std::size_t{1} + size_byte % 61});
        std::memcpy(into, bytes.data() + at, piece);
        at += piece;
        ++reads;
        return {piece, 0};
    }
};

struct PieceReading {
    std::vector<std::pair<std::vector<std::string>, RowPosition>> records;
    ReadStatus last;
};

// The records of `bytes` read in blocks of `block_size` through a PieceSource, up to the end or
// the first failure.
PieceReading read_in_pieces(std::string_view bytes, std::size_t block_size,
                            std::size_t fail_after) {
    CsvReader reader = CsvReader::from_source(PieceSource{bytes, fail_after}, block_size);
    PieceReading reading;
    Record record;
    while ((reading.last = reader.read_record(record)) == ReadStatus::Record)
        reading.records.emplace_back(fields_of(record), record.position);
    if (reading.last == ReadStatus::Error) {
        FUZZ_CHECK(reader.error().code == EIO, "the failure is reported as error %d",
                   reader.error().code);
        FUZZ_CHECK(reader.read_record(record) == ReadStatus::Error, "a read after a failure");
    }
    return reading;
}

// Checks a reading in pieces against the first `count` expected records.
void check_pieces(const PieceReading& reading, const std::vector<RefRecord>& expected,
                  std::size_t count, const char* what) {
    FUZZ_CHECK(reading.records.size() == count, "%s: %zu records, %zu expected", what,
               reading.records.size(), count);
    for (std::size_t i = 0; i < count; ++i) {
        const RefRecord& want = expected[i];
        const auto& [fields, position] = reading.records[i];
        FUZZ_CHECK(fields == want.fields && position.byte == want.byte &&
                       position.line == want.line && position.record == i,
                   "%s: record %zu differs", what, i);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::vector<RefRecord> expected = reference_records(bytes);

    // Record by record: positions strictly forward, fields and positions as read here.
    CsvReader reader = CsvReader::from_bytes(bytes);
    Record record;
    std::vector<std::string> header;
    HeaderFacts facts;
    std::optional<RowDecoder> decoder;
    // The same bytes with one field kept: the decoder finds the others again in the row's bytes.
    CsvReader narrow_reader = CsvReader::from_bytes(bytes);
    narrow_reader.keep_fields(1);
    Record narrow;
    std::optional<RowDecoder> narrow_decoder;
    std::vector<Row> rows;  // decoded before the first failure
    std::optional<LoadError> first_error;
    std::optional<RowPosition> previous;
    std::size_t count = 0;
    for (;; ++count) {
        const ReadStatus status = reader.read_record(record);
        FUZZ_CHECK(status != ReadStatus::Error, "a reader over bytes failed to read");
        if (status == ReadStatus::End) break;
        const RowPosition& p = record.position;
        FUZZ_CHECK(p.byte < size && p.record == count && p.line >= 1,
                   "record %zu at byte %llu, record %llu, line %llu", count,
                   static_cast<unsigned long long>(p.byte),
                   static_cast<unsigned long long>(p.record),
                   static_cast<unsigned long long>(p.line));
        FUZZ_CHECK(!previous || (p.byte > previous->byte && p.line >= previous->line),
                   "record %zu does not move forward", count);
        previous = p;
        FUZZ_CHECK(count < expected.size(), "more records than the %zu expected", expected.size());
        const RefRecord& want = expected[count];
        FUZZ_CHECK(p.byte == want.byte && p.line == want.line,
                   "record %zu at byte %llu line %llu, expected byte %llu line %llu", count,
                   static_cast<unsigned long long>(p.byte), static_cast<unsigned long long>(p.line),
                   static_cast<unsigned long long>(want.byte),
                   static_cast<unsigned long long>(want.line));
        FUZZ_CHECK(fields_of(record) == want.fields, "record %zu: other fields than expected",
                   count);
        FUZZ_CHECK(record.raw == bytes.substr(want.byte, want.end - want.byte),
                   "record %zu: the raw bytes are not the record's", count);

        FUZZ_CHECK(narrow_reader.read_record(narrow) == ReadStatus::Record &&
                       narrow.size() == record.size() && narrow.fields.size() == 1,
                   "record %zu: another record with one field kept", count);
        std::vector<std::string> walked;
        std::string scratch;
        narrow.each_field(scratch, [&](std::size_t, std::string_view text) {
            walked.emplace_back(text);
            return true;
        });
        FUZZ_CHECK(walked == want.fields, "record %zu: other fields walked in its bytes", count);
        if (count == 0) {
            header = want.fields;
            facts = header_facts(header);
            decoder.emplace(record);
            narrow_decoder.emplace(narrow);
            continue;
        }
        DataRow row;
        const std::optional<LoadError> error = decoder->decode(record, row);
        DataRow narrow_row;
        const std::optional<LoadError> narrow_error = narrow_decoder->decode(narrow, narrow_row);
        FUZZ_CHECK(
            error.has_value() == narrow_error.has_value() &&
                (error ? error->describe() == narrow_error->describe()
                       : row.source == narrow_row.source && row.dest == narrow_row.dest &&
                             std::memcmp(&row.range, &narrow_row.range, sizeof row.range) == 0),
            "record %zu: decoded otherwise with one field kept", count);
        if (error) {
            FUZZ_CHECK(same_position(error->position, p), "record %zu: error at another position",
                       count);
        }
        check_decoded(header, facts, record, error, row);
        if (!first_error) {
            if (error) {
                first_error = error;
            } else {
                rows.push_back(Row{std::string(row.source), std::string(row.dest), row.range});
            }
        }
    }
    FUZZ_CHECK(count == expected.size(), "%zu records read, %zu expected", count, expected.size());
    FUZZ_CHECK(reader.read_record(record) == ReadStatus::End, "a record after the end");

    // The records written back out fully quoted read back the same.
    const std::vector<std::vector<std::string>> again = read_fields(fully_quoted(expected));
    FUZZ_CHECK(again.size() == expected.size(), "fully quoted: %zu records, %zu expected",
               again.size(), expected.size());
    for (std::size_t i = 0; i < again.size(); ++i) {
        FUZZ_CHECK(again[i] == expected[i].fields, "fully quoted: record %zu differs", i);
    }

    const std::size_t block_size = size == 0 ? 1 : 1 + data[0] % 64;
    const PieceReading pieces = read_in_pieces(bytes, block_size, std::string_view::npos);
    FUZZ_CHECK(pieces.last == ReadStatus::End, "reading in pieces failed");
    check_pieces(pieces, expected, expected.size(), "in pieces");

    // A record comes before a failure when its terminator came whole before it: an LF, or a CR
    // known not to start a CR LF.
    const std::size_t fail_after = size == 0 ? 0 : size * data[size - 1] / 255;
    std::size_t whole = 0;
    while (whole < expected.size()) {
        const std::size_t t = expected[whole].end;
        if (t >= fail_after || (bytes[t] == '\r' && t + 1 == fail_after)) break;
        ++whole;
    }
    const PieceReading failed = read_in_pieces(bytes, block_size, fail_after);
    FUZZ_CHECK(failed.last == ReadStatus::Error, "no failure after %zu of %zu bytes", fail_after,
               size);
    check_pieces(failed, expected, whole, "failing");

    // One registry per input (each costs a few allocations of hundreds of KiB): the way round
    // goes by the input's length.
    check_load(bytes, size % 2 == 1, rows, first_error);
    return 0;
}
