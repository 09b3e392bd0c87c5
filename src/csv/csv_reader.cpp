#include "csv/csv_reader.h"

#include <fcntl.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "base/interrupt.h"
#include "csv/byte_masks.h"
#include "csv/dialect.h"
#include "csv/field_scan.h"

namespace satroute {
namespace {

using dialect::kCarriageReturn;
using dialect::kLineFeed;
using dialect::kQuote;
using dialect::kSeparator;

// Number of line terminators (LF, CR, or CR LF as one) in `text`.
std::uint64_t count_line_breaks(std::string_view text) {
    std::uint64_t lines = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kLineFeed) {
            ++lines;
        } else if (text[i] == kCarriageReturn) {
            ++lines;
            if (i + 1 < text.size() && text[i + 1] == kLineFeed) ++i;
        }
    }
    return lines;
}

}  // namespace

CsvReader::CsvReader(FileDescriptor file, ByteSource source, std::size_t capacity)
    : file_(std::move(file)),
      source_(std::move(source)),
      block_size_(capacity),
      capacity_(capacity) {}

std::variant<CsvReader, OsError> CsvReader::open(const std::string& path, std::size_t block_size) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR && !interrupt_requested_now());
    if (fd < 0) return OsError::from_errno(errno);
    FileDescriptor file(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return CsvReader(std::move(file), file_source(fd), std::max<std::size_t>(block_size, 1));
}

CsvReader CsvReader::from_source(ByteSource source, std::size_t block_size) {
    return CsvReader(FileDescriptor(), std::move(source), std::max<std::size_t>(block_size, 1));
}

CsvReader CsvReader::from_bytes(std::string_view bytes) {
    CsvReader reader(FileDescriptor(), ByteSource(), std::max<std::size_t>(bytes.size(), 1));
    reader.eof_ = true;
    if (!reader.buffer_.reserve_exact(reader.capacity_)) {
        reader.fail(OsError::from_errno(ENOMEM));
        return reader;
    }
    if (!bytes.empty()) std::memcpy(reader.buffer_.data(), bytes.data(), bytes.size());
    reader.end_ = bytes.size();
    return reader;
}

CsvReader CsvReader::from_bytes(std::string_view bytes, std::size_t block_size) {
    return from_source(memory_source(std::string(bytes)), block_size);
}

CsvReader CsvReader::resume(ByteSource source, RowPosition at, std::size_t block_size) {
    CsvReader reader = from_source(std::move(source), block_size);
    reader.buffer_offset_ = at.byte;
    reader.line_ = at.line;
    reader.records_ = at.record;
    reader.bom_checked_ = true;
    return reader;
}

bool CsvReader::fill() {
    if (eof_ || failed_) return false;
    window_.invalidate();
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

void CsvReader::fail(OsError error) {
    failed_ = true;
    error_ = std::move(error);
}

ReadStatus CsvReader::read_record(Record& out) {
    try {
        return read_next_record(out);
    } catch (const std::bad_alloc&) {
        // No memory left for the record's fields: a failure like any other, and for good.
        fail(OsError::from_errno(ENOMEM));
        return ReadStatus::Error;
    }
}

ReadStatus CsvReader::read_next_record(Record& out) {
    if (failed_) return ReadStatus::Error;
    for (;;) {
        if (!bom_checked_) {
            // Decided as soon as the bytes so far differ from a byte-order mark, so that the
            // records of a short start are not held back by a read that then fails.
            const std::string_view mark = dialect::kByteOrderMark;
            const std::size_t have = std::min(end_ - begin_, mark.size());
            const bool mark_so_far =
                have == 0 || std::memcmp(buffer_.data() + begin_, mark.data(), have) == 0;
            if (mark_so_far && have < mark.size() && !eof_) {
                if (!fill() && failed_) return ReadStatus::Error;
                continue;
            }
            if (mark_so_far && have == mark.size()) begin_ += mark.size();
            bom_checked_ = true;
        }
        // Empty lines form no record.
        while (begin_ < end_ && dialect::is_line_break(buffer_[begin_])) {
            if (buffer_[begin_] == kCarriageReturn) {
                if (begin_ + 1 == end_ && !eof_) break;  // CR LF split by the buffer's end?
                if (begin_ + 1 < end_ && buffer_[begin_ + 1] == kLineFeed) ++begin_;
            }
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
// any other record, which the general reader then takes.
bool CsvReader::try_read_plain_record(Record& out) {
    const char* const buf = buffer_.data();
    const std::size_t end = end_;
    std::size_t field_start = begin_;
    if (buf[field_start] == kQuote) return false;
    out.fields.clear();
    out.count = 0;
    for (std::size_t i = begin_; i + 16 <= end; i += 16) {
        for (unsigned mask = field_end_mask16(buf + i); mask != 0; mask &= mask - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(mask));
            add_field(out, std::string_view(buf + field_start, at - field_start));
            if (buf[at] == kSeparator) {
                field_start = at + 1;
                if (field_start < end && buf[field_start] == kQuote) return false;
                continue;
            }
            std::size_t next = at + 1;
            if (buf[at] == kCarriageReturn) {
                if (next == end && !eof_) return false;  // CR LF split by the buffer's end?
                if (next < end && buf[next] == kLineFeed) ++next;
            }
            out.unquoted.clear();
            finish_record(out, at, next, 1);
            return true;
        }
    }
    return false;
}

// Reads one record starting at begin_ (not an empty line). Returns false, consuming nothing,
// when the buffer ends before the record does and more of the file may follow.
bool CsvReader::try_read_record(Record& out) {
    if (try_read_plain_record(out)) return true;
    // A record larger than a block may still be growing: make sure it ends in the buffer before
    // copying its quoted fields out, so that a growing record costs its buffer and no more.
    if (end_ - begin_ > block_size_ && !eof_ && !try_read_general_record(nullptr)) return false;
    return try_read_general_record(&out);
}

bool CsvReader::try_read_general_record(Record* out) {
    const char* const buf = buffer_.data();
    const std::size_t end = end_;
    std::size_t i = begin_;
    bool quoted_any = false;
    std::size_t terminator_at = end;
    std::uint64_t terminator_lines = 0;
    if (out != nullptr) {
        out->fields.clear();
        out->count = 0;
        out->unquoted.clear();
        out->unquoted_at.clear();
    }

    for (;;) {
        // A quoted field's text goes to `unquoted`, unless it is past the fields kept.
        const bool quoted = i < end && buf[i] == kQuote;
        const bool keep = quoted && out != nullptr && out->fields.size() < field_limit_;
        quoted_any = quoted_any || quoted;
        const std::size_t field_begin = keep ? out->unquoted.size() : 0;
        const std::size_t field_end =
            scan_field(buf, i, end, eof_, [&](std::size_t from, std::size_t to) {
                if (keep) out->unquoted.append(buf + from, to - from);
            });
        if (field_end == kFieldIncomplete) return false;
        if (out != nullptr) {
            // A kept quoted text's view is set once `unquoted` has stopped growing (below).
            if (keep) out->unquoted_at.emplace_back(out->fields.size(), field_begin);
            add_field(*out, quoted ? std::string_view() : std::string_view(buf + i, field_end - i));
        }
        i = field_end;

        if (i == end) {
            if (!eof_) return false;
            terminator_at = i;
            break;
        }
        if (buf[i] == kSeparator) {
            ++i;
            continue;
        }
        terminator_at = i;
        if (buf[i] == kLineFeed) {
            ++i;
        } else {  // a carriage return
            if (i + 1 == end && !eof_) return false;
            ++i;
            if (i < end && buf[i] == kLineFeed) ++i;
        }
        terminator_lines = 1;
        break;
    }
    if (out == nullptr) return true;

    for (std::size_t k = 0; k < out->unquoted_at.size(); ++k) {
        const auto [field, offset] = out->unquoted_at[k];
        const std::size_t next_offset =
            k + 1 < out->unquoted_at.size() ? out->unquoted_at[k + 1].second : out->unquoted.size();
        out->fields[field] = std::string_view(out->unquoted).substr(offset, next_offset - offset);
    }

    // Line breaks inside quoted fields move the line count on too.
    if (quoted_any) {
        terminator_lines +=
            count_line_breaks(std::string_view(buf + begin_, terminator_at - begin_));
    }
    finish_record(*out, terminator_at, i, terminator_lines);
    return true;
}

void CsvReader::finish_record(Record& out, std::size_t terminator_at, std::size_t next,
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
