/*
 * Reads a CSV list of nodes or links into an Avoid. read_avoid_file() wraps read_rows(), which
 * takes the header row first, lets find_columns() decide which columns matter, and then adds one
 * node or link per row. Each check returns a LoadError at the first fault, and that ends the
 * reading. The position of the latest record is kept outside read_rows() so that running out of
 * memory can still be reported with a place.
 */
#include "query/avoid_file.h"

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace satroute {
namespace {

// Marks a column the header does not name. It is the largest std::size_t, which no field index
// reaches.
constexpr std::size_t kNone = ~std::size_t{0};

LoadError fault_at(LoadErrorKind kind, const RowPosition& position) {
    LoadError error;
    error.kind = kind;
    error.position = position;
    return error;
}

LoadError header_fault(const Record& header, std::string message) {
    LoadError error = fault_at(LoadErrorKind::DecodeFailure, header.position);
    error.cause = DecodeCause::Message;
    error.message = std::move(message);
    return error;
}

LoadError read_failure(const CsvReader& rdr) {
    // Running out of memory in the reader is reported as its own kind, like a failed allocation in
    // this code. No record came back, so the reader's next position is given.
    if (rdr.error().code == ENOMEM) {
        return fault_at(LoadErrorKind::OutOfMemory, rdr.next_position());
    }
    LoadError error;
    error.kind = LoadErrorKind::ReadFailure;
    error.os_error = rdr.error();
    return error;
}

// The first field of `record` that is not valid UTF-8, as a fault.
std::optional<LoadError> invalid_utf8(const Record& record) {
    // ASCII is valid UTF-8 as it is, so checking the whole record once spares most files the loop
    // over fields.
    if (is_ascii(record.raw)) return std::nullopt;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const std::string_view text = record.field(i);
        const std::size_t valid = utf8_valid_prefix(text);
        if (valid != text.size()) {
            LoadError error = fault_at(LoadErrorKind::InvalidUtf8, record.position);
            error.field = i;
            // The number of bytes in the field before the first bad one.
            error.valid_up_to = valid;
            return error;
        }
    }
    return std::nullopt;
}

// Where the header row puts the columns that matter.
struct Columns {
    std::size_t node = kNone;
    std::size_t source = kNone;
    std::size_t dest = kNone;
};

std::optional<LoadError> find_columns(const Record& header, Columns& columns, ListedFile kind) {
    // Comes first because the messages below may quote a field of the header.
    if (auto fault = invalid_utf8(header)) return fault;
    const bool pairs = kind == ListedFile::Pairs;
    for (std::size_t i = 0; i < header.size(); ++i) {
        const std::string_view name = header.field(i);
        // In a pairs file `Node` falls through to nullptr and is skipped like an unknown column,
        // so it may even stand twice there.
        std::size_t* column = name == "Node" && !pairs ? &columns.node
                              : name == "Source"       ? &columns.source
                              : name == "Dest"         ? &columns.dest
                                                       : nullptr;
        if (column == nullptr) continue;
        if (*column != kNone)
            return header_fault(header, "duplicate field `" + std::string(name) + "`");
        *column = i;
    }
    // One of the two names is enough to make this a list of links; the tests at the end then
    // report the one that is missing.
    const bool lists_links = columns.source != kNone || columns.dest != kNone;
    if (columns.node != kNone && lists_links) {
        return header_fault(header,
                            "the header names both `Node` and `Source`/`Dest`: an avoid file "
                            "lists nodes or links, not both");
    }
    if (pairs && !lists_links) {
        return header_fault(header,
                            "the header names no `Source` and `Dest` columns: a pairs file has a "
                            "start (`Source`) and a goal (`Dest`) on each row");
    }
    if (columns.node == kNone && !lists_links) {
        return header_fault(header,
                            "the header names no `Node` column and no `Source` and `Dest` columns");
    }
    if (lists_links && columns.source == kNone)
        return header_fault(header, "missing field `Source`");
    if (lists_links && columns.dest == kNone) return header_fault(header, "missing field `Dest`");
    return std::nullopt;
}

std::optional<LoadError> read_rows(CsvReader& rdr, Avoid& avoid, RowPosition& at, ListedFile kind) {
    Record record;
    switch (rdr.read_record(record)) {
        case ReadStatus::End:
            return std::nullopt;  // nothing to leave out
        case ReadStatus::Error:
            return read_failure(rdr);
        case ReadStatus::Record:
            break;
    }
    // Set before the header is examined, so a failed allocation while doing that is placed at the
    // header row.
    at = record.position;
    Columns columns;
    if (auto fault = find_columns(record, columns, kind)) return fault;
    const std::size_t field_count = record.size();
    for (;;) {
        switch (rdr.read_record(record)) {
            case ReadStatus::End:
                return std::nullopt;
            case ReadStatus::Error:
                return read_failure(rdr);
            case ReadStatus::Record:
                break;
        }
        at = record.position;
        // Has to come before the fields are used: the column indexes were taken from the header
        // and are valid just for a row of the same width.
        if (record.size() != field_count) {
            LoadError error = fault_at(LoadErrorKind::FieldCount, record.position);
            error.expected_fields = field_count;
            error.found_fields = record.size();
            return error;
        }
        if (auto fault = invalid_utf8(record)) return fault;
        // find_columns() has made sure that either the node column or both link columns are set,
        // so the other branch can use source and dest without a test.
        if (columns.node != kNone) {
            avoid.nodes.emplace_back(record.field(columns.node));
        } else {
            avoid.links.emplace_back(record.field(columns.source), record.field(columns.dest));
        }
    }
}

}  // namespace

std::optional<LoadError> read_avoid_file(CsvReader& rdr, Avoid& avoid, ListedFile kind) {
    // Declared outside the try block so that the handler can read it. It keeps its initial value
    // if memory runs out before the header has been read.
    RowPosition at;
    try {
        return read_rows(rdr, avoid, at, kind);
    } catch (const std::bad_alloc&) {
        // No room for a name: in the row just read.
        return fault_at(LoadErrorKind::OutOfMemory, at);
    }
}

}  // namespace satroute
