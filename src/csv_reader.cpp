#include "csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstring>
#include <utility>

#include "interrupt.h"

namespace satroute {
namespace {

// Reads an open file, retrying a read that a signal interrupted. A regular file's size is taken
// when reading starts: another program may cut the file while it is read, anywhere, also beyond
// the point reached, and the rows read up to the new end would then pass for the whole file. So
// an end of file before that size, or a file now shorter than the bytes read, is a failure.
// Files whose size reads as 0 (those under /proc, whose text is made as it is read) have no size
// to hold them to and are read to their end.
struct FileSource {
    int fd;
    std::uint64_t size_at_start = 0;  // 0: no size to check the end against
    std::uint64_t offset = 0;         // bytes read so far

    explicit FileSource(int file) : fd(file) {
        struct stat status;
        if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
            size_at_start = static_cast<std::uint64_t>(status.st_size);
        }
    }

    // Each call is a block of the load, so the caller's interrupt check is made here too.
    SourceRead operator()(char* into, std::size_t room) {
        if (interrupt_requested()) return {0, EINTR};
        for (;;) {
            const ssize_t got = ::read(fd, into, room);
            if (got > 0) {
                offset += static_cast<std::uint64_t>(got);
                return {static_cast<std::size_t>(got), 0};
            }
            if (got == 0) return {0, cut() ? kFileShrank : 0};
            if (errno != EINTR || interrupt_requested_now()) return {0, errno};
        }
    }

    // At the end of the file: was it cut while it was read?
    [[nodiscard]] bool cut() const {
        if (size_at_start == 0) return false;
        if (offset < size_at_start) return true;
        struct stat status;
        return ::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) < offset;
    }
};

// Hands out its own copy of some bytes, as much as is asked for at a time.
struct MemorySource {
    std::string bytes;
    std::size_t at = 0;

    SourceRead operator()(char* into, std::size_t room) {
        const std::size_t size = std::min(room, bytes.size() - at);
        if (size != 0) std::memcpy(into, bytes.data() + at, size);
        at += size;
        return {size, 0};
    }
};

// Number of line terminators (LF, CR, or CR LF as one) in `text`.
std::uint64_t count_line_breaks(std::string_view text) {
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++lines;
        } else if (text[i] == '\r') {
            ++lines;
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        }
    }
    return lines;
}

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at `p` that is a ',', CR or LF.
unsigned separator_mask(const char* p) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')),
                                      _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')),
                                                   _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// Position of the first ',', CR or LF at or after `i`, or `end`.
std::size_t find_field_end(const char* buf, std::size_t i, std::size_t end) {
#if defined(__SSE2__)
    for (; i + 16 <= end; i += 16) {
        const unsigned mask = separator_mask(buf + i);
        if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    while (i < end && buf[i] != ',' && buf[i] != '\n' && buf[i] != '\r')
        ++i;
    return i;
}

}  // namespace

OsError OsError::from_errno(int code) {
    return OsError{code, std::strerror(code)};
}

std::string OsError::describe() const {
    if (code == 0) return message;  // a failure of this program's own finding, not the system's
    return message + " (os error " + std::to_string(code) + ")";
}

LinkReader::LinkReader(FileDescriptor file, ByteSource source, std::size_t capacity)
    : file_(std::move(file)),
      source_(std::move(source)),
      block_size_(capacity),
      capacity_(capacity) {}

std::variant<LinkReader, OsError> LinkReader::open(const std::string& path,
                                                   std::size_t block_size) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interrupt_requested_now());
    if (fd < 0) return OsError::from_errno(errno);
    FileDescriptor file(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return LinkReader(std::move(file), file_source(fd), std::max<std::size_t>(block_size, 1));
}

ByteSource file_source(int fd) {
    return FileSource(fd);
}

LinkReader LinkReader::from_source(ByteSource source, std::size_t block_size) {
    return LinkReader(FileDescriptor(), std::move(source), std::max<std::size_t>(block_size, 1));
}

LinkReader LinkReader::from_bytes(std::string_view bytes) {
    LinkReader reader(FileDescriptor(), ByteSource(), std::max<std::size_t>(bytes.size(), 1));
    reader.eof_ = true;
    if (!reader.buffer_.reserve_exact(reader.capacity_)) {
        reader.fail(OsError::from_errno(ENOMEM));
        return reader;
    }
    if (!bytes.empty()) std::memcpy(reader.buffer_.data(), bytes.data(), bytes.size());
    reader.end_ = bytes.size();
    return reader;
}

LinkReader LinkReader::from_bytes(std::string_view bytes, std::size_t block_size) {
    return from_source(MemorySource{std::string(bytes)}, block_size);
}

bool LinkReader::fill() {
    if (eof_ || failed_) return false;
    window_base_ = kNoWindow;
    if (begin_ > 0) {
        // Keep only the unread bytes, at the front.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        buffer_offset_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == capacity_) {
        // A record longer than the buffer: half as much room again, so that reading it stays
        // linear, and a growing record takes about one and a half times its size. The mapping
        // grows in place, without a second copy.
        capacity_ += std::max<std::size_t>(capacity_ / 2, 1);
    }
    if (!buffer_.reserve_exact(capacity_)) {
        fail(OsError::from_errno(ENOMEM));
        return false;
    }
    // Fill the buffer whole, so that a pipe's short reads do not make a long record be scanned
    // again after each one.
    const std::size_t before = end_;
    while (end_ < capacity_) {
        const SourceRead got = source_(buffer_.data() + end_, capacity_ - end_);
        if (got.error != 0) {
            if (end_ > before) break;  // the bytes read first; the error comes again next fill
            fail(got.error == kFileShrank ? OsError{0, "the file shrank while it was read"}
                                          : OsError::from_errno(got.error));
            return false;
        }
        if (got.size == 0) {
            eof_ = true;
            break;
        }
        end_ += got.size;
    }
    return end_ > before;
}

void LinkReader::scan_window(std::size_t at) {
    const char* const p = buffer_.data() + at;
    std::uint64_t commas = 0;
    std::uint64_t ends = 0;
    std::uint64_t specials = 0;
#if defined(__SSE2__)
    for (unsigned i = 0; i < 64; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const auto bits = [&](__m128i hits) {
            return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << i;
        };
        commas |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8(',')));
        ends |= bits(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('\n')));
        // A byte above 0x7F has its top bit set already.
        specials |= bits(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                                   _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\r'))),
                                      chunk));
    }
#else
    for (unsigned i = 0; i < 64; ++i) {
        const auto byte = static_cast<unsigned char>(p[i]);
        commas |= std::uint64_t{byte == ','} << i;
        ends |= std::uint64_t{byte == '\n'} << i;
        specials |= std::uint64_t{byte == '"' || byte == '\r' || byte > 0x7F} << i;
    }
#endif
    window_base_ = at;
    window_commas_ = commas;
    window_ends_ = ends;
    window_specials_ = specials;
}

void LinkReader::fail(OsError error) {
    failed_ = true;
    error_ = std::move(error);
}

ReadStatus LinkReader::read_record(Record& out) {
    try {
        return read_next_record(out);
    } catch (const std::bad_alloc&) {
        // No memory left for the record's fields: a failure like any other, and for good.
        fail(OsError::from_errno(ENOMEM));
        return ReadStatus::Error;
    }
}

ReadStatus LinkReader::read_next_record(Record& out) {
    if (failed_) return ReadStatus::Error;
    for (;;) {
        if (!bom_checked_) {
            // Decided as soon as the bytes so far differ from a byte-order mark, so that the
            // records of a short start are not held back by a read that then fails.
            const std::size_t have = std::min<std::size_t>(end_ - begin_, 3);
            const bool bom_so_far =
                have == 0 || std::memcmp(buffer_.data() + begin_, "\xEF\xBB\xBF", have) == 0;
            if (bom_so_far && have < 3 && !eof_) {
                if (!fill() && failed_) return ReadStatus::Error;
                continue;
            }
            if (bom_so_far && have == 3) begin_ += 3;
            bom_checked_ = true;
        }
        // Empty lines form no record.
        while (begin_ < end_ && (buffer_[begin_] == '\n' || buffer_[begin_] == '\r')) {
            if (buffer_[begin_] == '\r' && begin_ + 1 == end_ && !eof_) break;  // CR LF split?
            if (buffer_[begin_] == '\r' && begin_ + 1 < end_ && buffer_[begin_ + 1] == '\n')
                ++begin_;
            ++begin_;
            ++line_;
        }
        if (begin_ == end_ && eof_) return ReadStatus::End;
        if (begin_ < end_ && try_read_record(out)) return ReadStatus::Record;
        if (!fill()) {
            if (failed_) return ReadStatus::Error;
            // End of file reached: what is left is complete by definition; read it again.
        }
    }
}

// The common record: no field starts with a quote, and its terminator lies in the buffer. Finds
// every separator and terminator sixteen bytes at a time. Returns false, consuming nothing, for
// any other record, which the general reader below then takes.
bool LinkReader::try_read_plain_record(Record& out) {
#if defined(__SSE2__)
    const char* const buf = buffer_.data();
    const std::size_t end = end_;
    std::size_t field_start = begin_;
    if (buf[field_start] == '"') return false;
    out.fields.clear();
    out.count = 0;
    for (std::size_t i = begin_; i + 16 <= end; i += 16) {
        for (unsigned mask = separator_mask(buf + i); mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            add_field(out, std::string_view(buf + field_start, at - field_start));
            if (buf[at] == ',') {
                field_start = at + 1;
                if (field_start < end && buf[field_start] == '"') return false;
                continue;
            }
            std::size_t next = at + 1;
            if (buf[at] == '\r') {
                if (next == end && !eof_) return false;  // CR LF split by the buffer's end?
                if (next < end && buf[next] == '\n') ++next;
            }
            out.unquoted.clear();
            finish_record(out, at, next, 1);
            return true;
        }
    }
#else
    (void)out;
#endif
    return false;
}

// Reads one record starting at begin_ (not an empty line). Returns false, consuming nothing,
// when the buffer ends before the record does and more of the file may follow.
bool LinkReader::try_read_record(Record& out) {
    if (try_read_plain_record(out)) return true;
    // A record larger than a block may still be growing: make sure it ends in the buffer before
    // copying its quoted fields out, so that a growing record costs its buffer and no more.
    if (end_ - begin_ > block_size_ && !eof_ && !record_ends_in_buffer()) return false;
    const char* const buf = buffer_.data();
    const std::size_t end = end_;
    std::size_t i = begin_;
    bool quoted_any = false;
    bool reserved = false;  // room in `unquoted` for the whole record
    std::size_t terminator_at = end;
    std::uint64_t terminator_lines = 0;
    out.fields.clear();
    out.count = 0;
    out.unquoted.clear();

    for (;;) {
        if (i < end && buf[i] == '"') {
            // A quoted field, and any text after its closing quote. The text of a field past
            // those kept is not copied out.
            const bool keep = out.fields.size() < field_limit_;
            if (keep && !reserved) {
                // Unquoted text never outgrows the bytes it comes from, so with this much room
                // `unquoted` does not move and earlier fields' views into it stay valid.
                out.unquoted.reserve(end - begin_);
                reserved = true;
            }
            quoted_any = true;
            const auto take = [&](std::size_t from, std::size_t to) {
                if (keep) out.unquoted.append(buf + from, to - from);
            };
            const std::size_t field_begin = out.unquoted.size();
            ++i;
            for (;;) {
                const void* q = std::memchr(buf + i, '"', end - i);
                if (q == nullptr) {
                    if (!eof_) return false;
                    take(i, end);  // open quote closed by end of file
                    i = end;
                    break;
                }
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - buf);
                take(i, at);
                if (at + 1 == end && !eof_) return false;  // doubled or closing? not known yet
                if (at + 1 < end && buf[at + 1] == '"') {
                    take(at, at + 1);
                    i = at + 2;
                    continue;
                }
                i = at + 1;
                break;
            }
            const std::size_t rest = find_field_end(buf, i, end);
            take(i, rest);
            i = rest;
            add_field(out, std::string_view(out.unquoted.data() + field_begin,
                                            out.unquoted.size() - field_begin));
        } else {
            const std::size_t field_end = find_field_end(buf, i, end);
            add_field(out, std::string_view(buf + i, field_end - i));
            i = field_end;
        }

        if (i == end) {
            if (!eof_) return false;
            terminator_at = i;
            break;
        }
        if (buf[i] == ',') {
            ++i;
            continue;
        }
        terminator_at = i;
        if (buf[i] == '\n') {
            ++i;
        } else {  // '\r'
            if (i + 1 == end && !eof_) return false;
            ++i;
            if (i < end && buf[i] == '\n') ++i;
        }
        terminator_lines = 1;
        break;
    }

    // Line breaks inside quoted fields move the line count on too.
    if (quoted_any) {
        terminator_lines +=
            count_line_breaks(std::string_view(buf + begin_, terminator_at - begin_));
    }
    finish_record(out, terminator_at, i, terminator_lines);
    return true;
}

bool LinkReader::record_ends_in_buffer() const {
    // The field and terminator rules of try_read_record below, without the copies.
    const char* const buf = buffer_.data();
    const std::size_t end = end_;
    std::size_t i = begin_;
    for (;;) {
        if (i < end && buf[i] == '"') {
            for (++i;;) {
                const void* q = std::memchr(buf + i, '"', end - i);
                if (q == nullptr) return false;
                const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(q) - buf);
                if (at + 1 == end) return false;
                if (buf[at + 1] != '"') {
                    i = at + 1;
                    break;
                }
                i = at + 2;
            }
        }
        i = find_field_end(buf, i, end);
        if (i == end) return false;
        if (buf[i] == '\n') return true;
        if (buf[i] == '\r') return i + 1 < end;
        ++i;  // a comma
    }
}

void LinkReader::finish_record(Record& out, std::size_t terminator_at, std::size_t next,
                               std::uint64_t lines) {
    out.raw = std::string_view(buffer_.data() + begin_, terminator_at - begin_);
    out.position.byte = buffer_offset_ + begin_;
    out.position.line = line_;
    out.position.record = records_;
    line_ += lines;
    ++records_;
    begin_ = next;
}

}  // namespace satroute
