#include "loader.h"

#include <cerrno>
#include <new>
#include <string>

#include "link_rows.h"

namespace satroute {

namespace {

// A failure of the row that starts at `position`.
LoadError row_error(LoadErrorKind kind, const RowPosition& position) {
    LoadError error;
    error.kind = kind;
    error.position = position;
    return error;
}

// What the rows of one file share while they load.
struct FileLoad {
    LinkReader& rdr;
    bool reverse;
    Graph& graph;
    FileRole role;
    RowPosition& at;  // the position of the row being loaded
    Record record;

    LoadError read_failure() const {
        // The reader had no memory left for the record it was reading.
        if (rdr.error().code == ENOMEM) {
            return row_error(LoadErrorKind::OutOfMemory, rdr.next_position());
        }
        LoadError error;
        error.kind = LoadErrorKind::ReadFailure;
        error.os_error = rdr.error();
        return error;
    }

    LoadError graph_failure(GraphStatus status) const {
        LoadError error =
            row_error(status == GraphStatus::TooManyNodes   ? LoadErrorKind::TooManyNodes
                      : status == GraphStatus::TooManyLinks ? LoadErrorKind::TooManyLinks
                                                            : LoadErrorKind::OutOfMemory,
                      at);
        if (status == GraphStatus::TooManyNodes) error.capacity = graph.capacity().nodes;
        if (status == GraphStatus::TooManyLinks) error.capacity = graph.capacity().links;
        return error;
    }

    // The data rows, after the header. Rows of three plain fields, nearly all of them, skip the
    // general reader and decoder; `kUsualOrder`: their columns are Source, Dest, Range.
    template <bool kUsualOrder>
    std::optional<LoadError> load_data_rows(const RowDecoder& decoder) {
        const bool plain_rows = decoder.three_columns().has_value();
        LinkRowAdder adder(graph, role, reverse);
        DataRow row;
        PlainRow plain;
        for (;;) {
            if (plain_rows && rdr.read_plain_row(plain)) {
                at = plain.position;
                if (auto error = decoder.decode_plain<kUsualOrder>(plain, row)) return error;
            } else {
                switch (rdr.read_record(record)) {
                    case ReadStatus::End:
                        return std::nullopt;
                    case ReadStatus::Error:
                        return read_failure();
                    case ReadStatus::Record:
                        break;
                }
                at = record.position;
                if (auto error = decoder.decode(record, row)) return error;
            }
            if (auto status = adder.add(row.source, row.dest, row.range);
                status != GraphStatus::Ok) {
                return graph_failure(status);
            }
        }
    }

    std::optional<LoadError> load() {
        // Of the header and the data rows, only the first few fields are kept; the decoder finds
        // the others again in the row's bytes: a row of a million fields takes its bytes, not 16
        // bytes a field.
        rdr.keep_fields(RowDecoder::kKeptFields);
        switch (rdr.read_record(record)) {
            case ReadStatus::End:
                return std::nullopt;  // an empty file
            case ReadStatus::Error:
                return read_failure();
            case ReadStatus::Record:
                break;
        }
        at = record.position;
        const RowDecoder decoder(record);
        const auto three = decoder.three_columns();
        if (three && three->source == 0 && three->dest == 1 && three->range == 2) {
            return load_data_rows<true>(decoder);
        }
        return load_data_rows<false>(decoder);
    }
};

}  // namespace

std::optional<LoadError> parse_reader_file(LinkReader& rdr, bool reverse, Graph& graph,
                                           FileRole role) {
    RowPosition at;
    try {
        return FileLoad{rdr, reverse, graph, role, at, {}}.load();
    } catch (const std::bad_alloc&) {
        // Memory ran out for a name, the name table or a decoded row (the reader reports its
        // own shortage itself): in the row just read.
        return row_error(LoadErrorKind::OutOfMemory, at);
    }
}

std::optional<FileLoadError> load_link_files(LinkReader& gateway_rdr, LinkReader& sats_rdr,
                                             LinkReader& users_rdr, Graph& graph) {
    if (auto error = parse_reader_file(gateway_rdr, true, graph, FileRole::Gateway)) {
        return FileLoadError{FileRole::Gateway, std::move(*error)};
    }
    if (auto error = parse_reader_file(sats_rdr, false, graph)) {
        return FileLoadError{FileRole::Satellite, std::move(*error)};
    }
    if (auto error = parse_reader_file(users_rdr, false, graph, FileRole::User)) {
        return FileLoadError{FileRole::User, std::move(*error)};
    }
    return std::nullopt;
}

}  // namespace satroute
