// Loading one link file on several threads, with the result of one.
//
// The file is cut at record starts into chunks. The thread that loads the file loads the header
// and the first chunk into the graph, as one thread would; every other chunk is loaded by a
// thread of its own into a graph of its own, which is then appended to the graph in file order
// (Graph::append): node ids stay in the order of first appearance and links in load order.
// Records are numbered, and placed in lines, from the counts of the chunks before. A chunk is
// appended as soon as it and those before it are in, while the later ones still load; room for
// every chunk's names, nodes and links is made once, before the first append, from the chunks in
// and an estimate of the others (the first chunk's counts a byte), and the fresh memory for the
// names and nodes is taken on every thread at once; the appends renumber the links on every
// thread too.
//
// Where a chunk starts must be a record start. Outside quoted fields every line feed or CR LF that
// ends a nonempty line ends a record, so a point right after one is a record start when no quote
// byte comes before it in the file: the header is read first and the cuts are made after it, each
// chunk notes whether it holds a quote, and from the first chunk that holds one the file is
// loaded on one thread, from that chunk's start. A byte-order mark only counts at the file's
// first byte, in the first chunk; a cut right after a line feed keeps a CR LF whole. What a chunk
// cannot tell on its own (it ran into a capacity, or out of memory) is loaded again on one thread
// from that chunk's start, which gives the error one thread gives, at the same row. The first
// error in file order is the one reported: the chunks are appended in order, and a chunk's error
// is reported only once every chunk before it has loaded without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "csv/byte_source.h"
#include "csv/csv_reader.h"
#include "graph/graph.h"
#include "load/link_file.h"
#include "rows/load_error.h"

namespace satroute {

// How to split the load of one file.
struct FileSplit {
    // The bytes the reader reads, by position; none: the file loads on one thread.
    PositionalSource bytes;
    std::uint64_t size = 0;  // the file's size when its load begins
    // Into how many chunks of about equal size to cut it (1 or less: not at all).
    unsigned chunks = 1;
    // Where to cut it instead, if not empty (tests): at the first record start found at or
    // after each of these bytes.
    std::vector<std::uint64_t> cut_at;
    // The size of the blocks each chunk's reader reads.
    std::size_t block_size = CsvReader::kDefaultBlockSize;
};

// Files smaller than this load on one thread, and every chunk is at least this large.
inline constexpr std::uint64_t kMinChunkBytes = std::uint64_t{4} << 20;

// More threads than this do not make a load faster: the appends of the chunks take their turns,
// and the threads share the memory's bandwidth.
inline constexpr unsigned kMaxLoadThreads = 8;

// The threads a load uses by default: the cores this process may run on, at most
// kMaxLoadThreads.
[[nodiscard]] unsigned default_load_threads() noexcept;

// How the load of the file that `rdr` reads (not read from yet) is split for `threads` threads:
// a regular file of at least two chunks' size is cut into as many chunks of kMinChunkBytes or
// more as there are threads, fewer under an address-space or data limit (ulimit -v, -d) that
// leaves no room for the threads' own reserves beside what one thread needs; anything else is
// not split.
[[nodiscard]] FileSplit file_split(const CsvReader& rdr, unsigned threads);

// parse_reader_file() (loader.h), split by `split`: the same graph and the same error, at the
// same position. `rdr` reads the same bytes as split.bytes, from the file's start.
[[nodiscard]] std::optional<LoadError> parse_reader_file(CsvReader& rdr, bool reverse, Graph& graph,
                                                         LinkFile role, const FileSplit& split);

}  // namespace satroute
