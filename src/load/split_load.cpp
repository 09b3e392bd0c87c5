#include "load/split_load.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/interrupt.h"
#include "csv/dialect.h"
#include "load/graph_error.h"
#include "load/loader.h"
#include "rows/row_decoder.h"

namespace satroute {
namespace {

// How far past where a cut is wanted a record start is looked for: a longer line is not cut.
constexpr std::uint64_t kCutSearchBytes = std::uint64_t{1} << 20;

// The first record start at or after `from` (at least 3) and before the end, when one is found
// within kCutSearchBytes: a point right after the line feed, or CR LF, that ends a nonempty
// line. It is a record start when no quote byte comes before it and `from` is past the header.
std::optional<std::uint64_t> record_start_from(const FileSplit& split, std::uint64_t from) {
    using dialect::is_line_break;
    std::string window(std::size_t{64} << 10, '\0');
    std::uint64_t offset = from - 3;  // the window starts at the three bytes before a candidate
    const std::uint64_t limit = std::min(split.size, from + kCutSearchBytes);
    while (offset + 3 < limit) {
        std::size_t filled = 0;
        while (filled < window.size()) {
            const SourceRead got =
                split.bytes(offset + filled, window.data() + filled, window.size() - filled);
            if (got.error != 0) return std::nullopt;
            if (got.size == 0) break;
            filled += got.size;
        }
        for (std::size_t i = 2; i < filled; ++i) {
            if (window[i] != dialect::kLineFeed) continue;
            const char before = window[i - 1];
            if (!is_line_break(before) ||
                (before == dialect::kCarriageReturn && !is_line_break(window[i - 2]))) {
                const std::uint64_t start = offset + i + 1;
                if (start >= limit) return std::nullopt;
                return start;
            }
        }
        if (filled < window.size()) return std::nullopt;  // the end of the file
        offset += filled - 2;  // the last two bytes may precede a line feed
    }
    return std::nullopt;
}

// Where the chunks after the first start, in file order.
std::vector<std::uint64_t> find_cuts(const FileSplit& split, std::uint64_t header_end) {
    std::vector<std::uint64_t> wanted = split.cut_at;
    if (wanted.empty()) {
        for (unsigned k = 1; k < split.chunks; ++k)
            wanted.push_back(header_end + (split.size - header_end) / split.chunks * k);
    }
    std::sort(wanted.begin(), wanted.end());
    std::vector<std::uint64_t> cuts;
    std::uint64_t from = std::max<std::uint64_t>(header_end, 3);
    for (const std::uint64_t at : wanted) {
        const auto start = record_start_from(split, std::max(at, from));
        if (!start) break;
        cuts.push_back(*start);
        from = *start + 1;
    }
    return cuts;
}

// What the thread of one chunk made.
struct ChunkResult {
    std::optional<Graph> graph;
    std::optional<LoadError> error;
    bool quoted = false;   // it held a quote byte, and its rows were given up
    RowPosition end;       // after its last record, its lines and records counted from 1 and 0
    bool started = false;  // false: no thread could be started for it
    bool ran = false;      // false: its thread had no memory to start the chunk
};

// What every chunk's thread shares.
struct ChunkJob {
    const FileSplit& split;
    bool reverse;
    LinkFile role;
    Capacity capacity;
    LinkCosts costs;  // the graph's, for the chunks' graphs
};

void load_chunk(const ChunkJob& job, const RowDecoder& decoder, std::uint64_t begin,
                std::uint64_t end, const std::atomic<bool>& cancel, ChunkResult& out) {
    try {
        Graph part(job.capacity, job.costs);
        CsvReader reader = CsvReader::resume(range_source(job.split.bytes, begin, end, &cancel),
                                             RowPosition{begin, 1, 0}, job.split.block_size);
        reader.keep_fields(RowDecoder::kKeptFields);
        Stretch stretch;
        stretch.stop_at_quote = true;
        out.error = read_rows(reader, decoder, job.reverse, part, job.role, &stretch);
        part.ready_to_append();
        end_streaming();  // the links reach the thread that appends them
        out.quoted = stretch.quote_seen;
        out.end = reader.next_position();
        out.graph.emplace(std::move(part));
        out.ran = true;
    } catch (const std::bad_alloc&) {
        // No memory to start: the chunk is loaded again on one thread.
    }
}

// The threads of the chunks after the first, and what they made. Its end stops and waits for
// those still running, and drops what they made.
class Crew {
  public:
    // Starts a thread for each chunk, as many as can be started: when one cannot be (no memory
    // for it, or the system has no thread to give), that chunk and the later ones have none.
    // Throws std::bad_alloc, with no thread started, when there is no memory to prepare them.
    Crew(const ChunkJob& job, const RowDecoder& decoder, const std::vector<std::uint64_t>& cuts)
        : results_(cuts.size()), done_(cuts.size(), false) {
        decoders_.reserve(cuts.size());
        threads_.reserve(cuts.size());
        for (std::size_t k = 0; k < cuts.size(); ++k)
            decoders_.push_back(decoder);  // its scratch space is its own
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            const std::uint64_t end = k + 1 < cuts.size() ? cuts[k + 1] : kToTheEnd;
            try {
                threads_.emplace_back([this, &job, k, begin = cuts[k], end] {
                    load_chunk(job, decoders_[k], begin, end, cancel_, results_[k]);
                    const std::lock_guard lock(mutex_);
                    done_[k] = true;
                    finished_.notify_all();
                });
            } catch (const std::system_error&) {
                break;
            } catch (const std::bad_alloc&) {
                break;
            }
            results_[k].started = true;
        }
        for (std::size_t k = threads_.size(); k < cuts.size(); ++k)
            done_[k] = true;
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;
    ~Crew() { stop(); }

    // Asks the threads to stop (their chunks will not be used) and waits for them.
    void stop() {
        cancel_.store(true);
        for (std::thread& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    std::atomic<bool>& cancel() { return cancel_; }

    // Waits for the thread of chunk `k`; false when the caller's interrupt check asks to stop
    // first. The check keeps its pace of about every 50 ms across the wait: it is offered a
    // question every few milliseconds, so that a wait that begins just before a question is due
    // does not put it off by a whole wait.
    bool wait_for(std::size_t k) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (finished_.wait_for(lock, std::chrono::milliseconds(5), [&] { return done_[k]; }))
                return true;
            lock.unlock();
            if (interrupt_requested()) return false;
            lock.lock();
        }
    }

    ChunkResult& result(std::size_t k) { return results_[k]; }

    // Whether the thread of chunk `k` is done, without waiting.
    bool is_done(std::size_t k) {
        const std::lock_guard lock(mutex_);
        return done_[k];
    }

  private:
    std::atomic<bool> cancel_{false};
    std::vector<RowDecoder> decoders_;
    std::vector<ChunkResult> results_;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<bool> done_;
    std::vector<std::thread> threads_;
};

bool out_of_memory(const std::optional<LoadError>& error) {
    return error && error->kind == LoadErrorKind::OutOfMemory;
}

LoadError interrupted() {
    LoadError error;
    error.os_error = OsError::from_errno(EINTR);
    return error;
}

struct SplitLoad {
    CsvReader& rdr;
    bool reverse;
    Graph& graph;
    LinkFile role;
    const FileSplit& split;

    // Loads the rows from `at`, a record start, to the end on this thread.
    std::optional<LoadError> load_rest(const RowDecoder& decoder, RowPosition at) {
        CsvReader rest =
            CsvReader::resume(range_source(split.bytes, at.byte, kToTheEnd), at, split.block_size);
        rest.keep_fields(RowDecoder::kKeptFields);
        return read_rows(rest, decoder, reverse, graph, role);
    }

    // Memory ran out while the crew's threads held theirs: they are ended and their memory given
    // back, and this thread loads on from the row that found no memory (`failed`, a record start
    // of the first chunk), or from `first` when it failed before a row: the graph is as one
    // thread would have it there, so the rows go on, or fail, where they would on one thread.
    std::optional<LoadError> alone_from(std::optional<Crew>& crew, const RowDecoder& decoder,
                                        const LoadError& failed, const RowPosition& first) {
        crew.reset();
        return load_rest(decoder, failed.position.byte < first.byte ? first : failed.position);
    }

    std::optional<LoadError> load_chunks(const RowDecoder& decoder,
                                         const std::vector<std::uint64_t>& cuts) {
        const ChunkJob job{split, reverse, role, graph.capacity(), graph.link_costs()};
        std::optional<Crew> crew;
        try {
            crew.emplace(job, decoder, cuts);
        } catch (const std::bad_alloc&) {
            return read_rows(rdr, decoder, reverse, graph, role);
        }

        const RowPosition first_row = rdr.next_position();
        const std::uint64_t links_before = graph.link_count();
        const std::uint64_t nodes_before = graph.size();
        Stretch first;
        first.stop_at = cuts[0];
        first.quote_flag = &crew->cancel();
        if (auto error = read_rows(rdr, decoder, reverse, graph, role, &first)) {
            if (out_of_memory(error)) return alone_from(crew, decoder, *error, first_row);
            return error;
        }
        if (first.quote_seen) return std::nullopt;  // it went on to the end of the file

        // Each chunk is appended as soon as it and those before it are in, while the later
        // ones still load. A chunk that cannot be appended (it ran out of memory, held a quote,
        // met a capacity, or had no thread) has the rest of the file loaded on this thread from
        // its start, with the crew's memory given back: the graph then is the one of one thread
        // there, so the rows go on, or fail, where they would on one thread.
        RowPosition at = rdr.next_position();
        const std::uint64_t first_links = graph.link_count() - links_before;
        const std::uint64_t first_bytes = cuts[0] - first_row.byte;
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            at.byte = cuts[k];
            if (!crew->wait_for(k)) return interrupted();
            if (k == 0) reserve_nodes(*crew, cuts, graph.size() - nodes_before, first_bytes);
            ChunkResult& chunk = crew->result(k);
            bool again = !chunk.started || !chunk.ran || out_of_memory(chunk.error) ||
                         chunk.quoted || (chunk.error && is_graph_error(chunk.error->kind)) ||
                         !reserve_for(*crew, cuts, k, first_links, first_bytes);
            if (!again) {
                const GraphStatus status =
                    graph.append(std::move(*chunk.graph), &interrupt_requested,
                                 static_cast<unsigned>(cuts.size() + 1));
                if (status == GraphStatus::Interrupted) return interrupted();
                again = status != GraphStatus::Ok;
            }
            chunk.graph.reset();
            if (again) {
                crew.reset();
                return load_rest(decoder, at);
            }
            if (auto& error = chunk.error) {
                if (error->kind != LoadErrorKind::ReadFailure) {
                    error->position.line += at.line - 1;
                    error->position.record += at.record;
                }
                return std::move(error);
            }
            at.line += chunk.end.line - 1;
            at.record += chunk.end.record;
        }
        return std::nullopt;
    }

    // Makes room for the names and nodes of every chunk in one step, its memory taken on as many
    // threads as load the chunks (instead of page by page, and table by doubled table, by the
    // appends): as many as the chunks already in hold, and for the others as many a byte as the
    // first chunk had, an eighth more. Without it (no memory) each append makes its own room.
    void reserve_nodes(Crew& crew, const std::vector<std::uint64_t>& cuts,
                       std::uint64_t first_nodes, std::uint64_t first_bytes) {
        std::vector<const Graph*> parts;
        try {
            parts.reserve(cuts.size());
        } catch (const std::bad_alloc&) {
            return;
        }
        std::uint64_t later = 0;
        for (std::size_t k = 0; k < cuts.size(); ++k) {
            const std::uint64_t end = k + 1 < cuts.size() ? cuts[k + 1] : split.size;
            const ChunkResult& chunk = crew.result(k);
            if (crew.is_done(k)) {
                if (chunk.graph) parts.push_back(&*chunk.graph);
            } else if (first_bytes != 0) {
                const double per_byte = static_cast<double>(first_nodes) / first_bytes;
                later += static_cast<std::uint64_t>(per_byte * (end - cuts[k]) * 9 / 8);
            }
        }
        (void)graph.reserve_nodes_for_appends(parts, later, static_cast<unsigned>(cuts.size() + 1));
    }

    // Makes room in the link arrays for chunk `k`, about to be appended, when there is none
    // yet. Growing arrays that hold moved-in pages copies them, which append by append would
    // copy the links over and over and hold two copies at once: so room is made in one step for
    // every chunk from `k` on, exactly for those already in and, for the others, for as many
    // links a byte as the first chunk had, a quarter more and a chunk's worth besides (only
    // address space: pages never written take no memory). Should that room not be had (a limit
    // on the address space), it is made for the chunks already in alone. False when no memory
    // is left even for that.
    bool reserve_for(Crew& crew, const std::vector<std::uint64_t>& cuts, std::size_t k,
                     std::uint64_t first_links, std::uint64_t first_bytes) {
        const Graph* next = &*crew.result(k).graph;
        if (graph.has_room_for_append(*next)) return true;
        std::vector<const Graph*> parts;
        std::size_t in = k;
        for (; in < cuts.size() && crew.is_done(in); ++in) {
            const ChunkResult& chunk = crew.result(in);
            if (!chunk.ran || chunk.quoted || !chunk.graph ||
                (chunk.error && is_graph_error(chunk.error->kind))) {
                break;
            }
            parts.push_back(&*chunk.graph);
            if (chunk.error) break;
        }
        if (in < cuts.size() && !crew.is_done(in) && first_bytes != 0) {
            const std::uint64_t bytes = split.size - cuts[in];
            const std::uint64_t chunk_bytes = bytes / (cuts.size() - in) + 1;
            const double per_byte = static_cast<double>(first_links) / first_bytes;
            const auto later =
                static_cast<std::uint64_t>(per_byte * (bytes + bytes / 4 + chunk_bytes));
            if (graph.reserve_for_appends(parts, later)) return true;
        }
        return graph.reserve_for_appends(parts);
    }

    std::optional<LoadError> load() {
        std::optional<RowDecoder> decoder;
        bool quoted = false;
        if (auto error = read_header(rdr, decoder, quoted, cost_column(graph.link_costs())))
            return error;
        if (!decoder) return std::nullopt;
        std::vector<std::uint64_t> cuts;
        if (!quoted) {
            try {
                cuts = find_cuts(split, rdr.next_position().byte);
            } catch (const std::bad_alloc&) {
                cuts.clear();
            }
        }
        if (cuts.empty()) return read_rows(rdr, *decoder, reverse, graph, role);
        return load_chunks(*decoder, cuts);
    }
};

// The address space a thread past the first takes besides its chunk's graph: glibc reserves
// 64 MiB for the malloc arena of each thread that allocates, and a stack.
constexpr std::uint64_t kThreadReserve = std::uint64_t{72} << 20;

// How many of `threads` the limits on address space and data (ulimit -v, ulimit -d) leave room
// for, loading a file of `size` bytes in chunks: the reserves of the threads (which stay taken
// once a thread has allocated, its memory given back or not, and its stack is kept for the next
// thread) must not take the room one thread needs, about twice the file's size. With no limit,
// all of them.
unsigned threads_within_limits(unsigned threads, std::uint64_t size) {
    // statm: the pages of the address space first, those of data and stack sixth.
    std::uint64_t pages[6] = {};
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        for (std::uint64_t& field : pages) {
            unsigned long value = 0;
            if (std::fscanf(statm, "%lu", &value) != 1) break;
            field = value;
        }
        std::fclose(statm);
    }
    const auto page = static_cast<std::uint64_t>(::getpagesize());
    for (const auto& [resource, used] :
         {std::pair{RLIMIT_AS, pages[0] * page}, std::pair{RLIMIT_DATA, pages[5] * page}}) {
        struct rlimit limit;
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
        const std::uint64_t room = limit.rlim_cur > used ? limit.rlim_cur - used : 0;
        const std::uint64_t alone = 2 * size;
        if (room <= alone) return 1;
        const std::uint64_t per_thread = kThreadReserve + 2 * (size / threads);
        threads = static_cast<unsigned>(
            std::min<std::uint64_t>(threads, 1 + (room - alone) / per_thread));
    }
    return threads;
}

}  // namespace

unsigned default_load_threads() noexcept {
    unsigned cores = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, kMaxLoadThreads);
}

FileSplit file_split(const CsvReader& rdr, unsigned threads) {
    FileSplit split;
    const int fd = rdr.file_descriptor();
    struct stat status;
    if (threads < 2 || fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return split;
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);
    threads = threads_within_limits(threads, size);
    const auto chunks =
        static_cast<unsigned>(std::min<std::uint64_t>(threads, size / kMinChunkBytes));
    if (chunks < 2) return split;
    try {
        split.bytes = file_positional_source(fd, size);
    } catch (const std::bad_alloc&) {
        return split;
    }
    split.size = size;
    split.chunks = chunks;
    split.block_size = rdr.block_size();
    return split;
}

std::optional<LoadError> parse_reader_file(CsvReader& rdr, bool reverse, Graph& graph,
                                           LinkFile role, const FileSplit& split) {
    if (!split.bytes || (split.chunks < 2 && split.cut_at.empty())) {
        return parse_reader_file(rdr, reverse, graph, role);
    }
    return SplitLoad{rdr, reverse, graph, role, split}.load();
}

}  // namespace satroute
