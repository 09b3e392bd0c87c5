#include "load/loader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

#include "csv/dialect.h"
#include "load/graph_error.h"
#include "load/row_adder.h"
#include "load/split_load.h"

namespace satroute {

namespace {

// A failure of the row that starts at `position`.
LoadError row_error(LoadErrorKind kind, const RowPosition& position) {
    LoadError error;
    error.kind = kind;
    error.position = position;
    return error;
}

// Whether a record holds a quote byte: then the records after it may start anywhere.
bool holds_quote(const Record& record) {
    return record.raw.find(dialect::kQuote) != std::string_view::npos;
}

// What the rows of one file share while they load.
struct FileLoad {
    CsvReader& rdr;
    bool reverse;
    Graph& graph;
    LinkFile role;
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
        LoadError error = row_error(load_error_kind(status), at);
        if (status == GraphStatus::TooManyNodes) error.capacity = graph.capacity().nodes;
        if (status == GraphStatus::TooManyLinks) error.capacity = graph.capacity().links;
        return error;
    }

    // The data rows, after the header. Rows of three plain fields, nearly all of them, skip the
    // general reader and decoder; `kUsualOrder`: their columns are Source, Dest, Range.
    // `kStretch`: the rows of a stretch (which holds no quote in a plain row). `kWeighted` and
    // `kRanges`: the graph's rule is weighted, it stores Ranges (LinkRowAdder::add).
    template <bool kUsualOrder, bool kStretch, bool kWeighted, bool kRanges>
    std::optional<LoadError> load_data_rows(const RowDecoder& decoder, Stretch* stretch) {
        const bool plain_rows = decoder.three_columns().has_value();
        LinkRowAdder adder(graph, role, reverse);
        DataRow row;
        PlainRow plain;
        for (;;) {
            if constexpr (kStretch) {
                if (rdr.next_position().byte >= stretch->stop_at) return std::nullopt;
            }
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
                if constexpr (kStretch) {
                    if (!stretch->quote_seen && holds_quote(record)) {
                        stretch->quote_seen = true;
                        if (stretch->quote_flag != nullptr) stretch->quote_flag->store(true);
                        if (stretch->stop_at_quote) return std::nullopt;
                        stretch->stop_at = ~std::uint64_t{0};
                    }
                }
                if (auto error = decoder.decode(record, row)) return error;
            }
            // The cost column's value only under a rule that reads it.
            if (auto status = adder.template add<kWeighted, kRanges>(
                    row.source, row.dest, row.range, kWeighted ? 0.0 : row.value);
                status != GraphStatus::Ok) {
                return graph_failure(status);
            }
        }
    }

    template <bool kWeighted, bool kRanges>
    std::optional<LoadError> load_rows_of(const RowDecoder& decoder, Stretch* stretch) {
        const auto three = decoder.three_columns();
        const bool usual = three && three->source == 0 && three->dest == 1 && three->range == 2;
        if (stretch != nullptr) {
            return usual ? load_data_rows<true, true, kWeighted, kRanges>(decoder, stretch)
                         : load_data_rows<false, true, kWeighted, kRanges>(decoder, stretch);
        }
        return usual ? load_data_rows<true, false, kWeighted, kRanges>(decoder, nullptr)
                     : load_data_rows<false, false, kWeighted, kRanges>(decoder, nullptr);
    }

    std::optional<LoadError> load_rows(const RowDecoder& decoder, Stretch* stretch) {
        const bool weighted = graph.link_costs().rule == CostRuleKind::Weighted;
        if (graph.stores_ranges()) {
            return weighted ? load_rows_of<true, true>(decoder, stretch)
                            : load_rows_of<false, true>(decoder, stretch);
        }
        return weighted ? load_rows_of<true, false>(decoder, stretch)
                        : load_rows_of<false, false>(decoder, stretch);
    }

    std::optional<LoadError> load_header(std::optional<RowDecoder>& decoder) {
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
        decoder.emplace(record, cost_column(graph.link_costs()));
        return std::nullopt;
    }

    std::optional<LoadError> load() {
        std::optional<RowDecoder> decoder;
        if (auto error = load_header(decoder)) return error;
        if (!decoder) return std::nullopt;
        return load_rows(*decoder, nullptr);
    }
};

// Runs `load` on a FileLoad of the arguments, turning a shortage of memory into its error.
template <class Load>
std::optional<LoadError> guarded(CsvReader& rdr, bool reverse, Graph& graph, LinkFile role,
                                 Load&& load) {
    RowPosition at;
    try {
        FileLoad file{rdr, reverse, graph, role, at, {}};
        return load(file);
    } catch (const std::bad_alloc&) {
        // Memory ran out for a name, the name table or a decoded row (the reader reports its
        // own shortage itself): in the row just read.
        return row_error(LoadErrorKind::OutOfMemory, at);
    }
}

}  // namespace

std::optional<LoadError> parse_reader_file(CsvReader& rdr, bool reverse, Graph& graph,
                                           LinkFile role) {
    return guarded(rdr, reverse, graph, role, [](FileLoad& file) { return file.load(); });
}

std::optional<LoadError> read_header(CsvReader& rdr, std::optional<RowDecoder>& decoder,
                                     bool& quoted, std::string_view cost_column) {
    Graph unused(Capacity{0, 0}, LinkCosts{.rule = cost_column.empty() ? CostRuleKind::Weighted
                                                                       : CostRuleKind::Column,
                                           .keep_ranges = false,
                                           .column = std::string(cost_column)});
    return guarded(rdr, false, unused, LinkFile::Satellite, [&](FileLoad& file) {
        auto error = file.load_header(decoder);
        quoted = decoder.has_value() && holds_quote(file.record);
        return error;
    });
}

std::optional<LoadError> read_rows(CsvReader& rdr, const RowDecoder& decoder, bool reverse,
                                   Graph& graph, LinkFile role, Stretch* stretch) {
    return guarded(rdr, reverse, graph, role,
                   [&](FileLoad& file) { return file.load_rows(decoder, stretch); });
}

namespace {

// A reader of `rdr`'s file from its first byte again, when it is a regular file (which can be
// read again, with the checks of its first reading); none otherwise.
std::optional<CsvReader> read_again(const CsvReader& rdr) {
    const int fd = rdr.file_descriptor();
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        ::lseek(fd, 0, SEEK_SET) != 0) {
        return std::nullopt;
    }
    return CsvReader::from_source(file_source(fd), rdr.block_size());
}

std::optional<FileLoadError> load_files_once(CsvReader& gateway_rdr, CsvReader& sats_rdr,
                                             CsvReader& users_rdr, Graph& graph, unsigned threads,
                                             bool& split) {
    const auto load = [&](CsvReader& rdr, bool reverse, LinkFile role) {
        const FileSplit parts = file_split(rdr, threads);
        split |= parts.chunks >= 2;
        return parse_reader_file(rdr, reverse, graph, role, parts);
    };
    if (auto error = load(gateway_rdr, true, LinkFile::Gateway)) {
        return FileLoadError{.role = LinkFile::Gateway, .error = std::move(*error)};
    }
    if (auto error = load(sats_rdr, false, LinkFile::Satellite)) {
        return FileLoadError{.role = LinkFile::Satellite, .error = std::move(*error)};
    }
    if (auto error = load(users_rdr, false, LinkFile::User)) {
        return FileLoadError{.role = LinkFile::User, .error = std::move(*error)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<FileLoadError> load_link_files(CsvReader& gateway_rdr, CsvReader& sats_rdr,
                                             CsvReader& users_rdr, Graph& graph, unsigned threads) {
    bool split = false;
    auto failure = load_files_once(gateway_rdr, sats_rdr, users_rdr, graph, threads, split);
    if (!failure || failure->error.kind != LoadErrorKind::OutOfMemory || !split) return failure;
    // Memory ran out after a file was loaded on several threads, whose graph grew otherwise
    // than one thread's: so that the row is the one where one thread runs out, everything is
    // dropped and the files are loaded again on one thread, from their start, when all three
    // can be read again (regular files). Otherwise this row stands.
    try {
        auto gateways = read_again(gateway_rdr);
        auto satellites = gateways ? read_again(sats_rdr) : std::nullopt;
        auto users = satellites ? read_again(users_rdr) : std::nullopt;
        if (!users) return failure;
        graph = Graph(graph.capacity(), graph.link_costs());
        bool again = false;
        return load_files_once(*gateways, *satellites, *users, graph, 1, again);
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

}  // namespace satroute
