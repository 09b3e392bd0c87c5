#include "csv/byte_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "base/interrupt.h"

namespace satroute {
namespace {

// Whether a file whose size was `size_at_start` when reading began was cut: its end came at `end`
// before that size, or it is now shorter than the `end` bytes read.
bool file_cut(int fd, std::uint64_t size_at_start, std::uint64_t end) {
    if (end < size_at_start) return true;
    struct stat status;
    return ::fstat(fd, &status) == 0 && static_cast<std::uint64_t>(status.st_size) < end;
}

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
        return size_at_start != 0 && file_cut(fd, size_at_start, offset);
    }
};

// A regular file read by position (pread), under the checks of FileSource.
struct FilePositionalSource {
    int fd;
    std::uint64_t size_at_start;

    SourceRead operator()(std::uint64_t offset, char* into, std::size_t room) const {
        if (interrupt_requested()) return {0, EINTR};
        for (;;) {
            const ssize_t got = ::pread(fd, into, room, static_cast<off_t>(offset));
            if (got > 0) return {static_cast<std::size_t>(got), 0};
            if (got == 0) return {0, cut(offset) ? kFileShrank : 0};
            if (errno != EINTR || interrupt_requested_now()) return {0, errno};
        }
    }

    [[nodiscard]] bool cut(std::uint64_t end) const { return file_cut(fd, size_at_start, end); }
};

struct RangeSource {
    PositionalSource from;
    std::uint64_t at;
    std::uint64_t end;
    const std::atomic<bool>* cancel;

    SourceRead operator()(char* into, std::size_t room) {
        if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) return {0, EINTR};
        if (at >= end) return {0, 0};
        const SourceRead got =
            from(at, into, static_cast<std::size_t>(std::min<std::uint64_t>(room, end - at)));
        if (got.error == 0 && got.size == 0 && end != kToTheEnd) return {0, kFileShrank};
        at += got.size;
        return got;
    }
};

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

}  // namespace

ByteSource file_source(int fd) {
    return FileSource(fd);
}

ByteSource memory_source(std::string bytes) {
    return MemorySource{std::move(bytes)};
}

PositionalSource file_positional_source(int fd, std::uint64_t size_at_start) {
    return FilePositionalSource{fd, size_at_start};
}

PositionalSource memory_positional_source(std::string_view bytes) {
    return [bytes](std::uint64_t offset, char* into, std::size_t room) -> SourceRead {
        if (offset >= bytes.size()) return {0, 0};
        const std::size_t size =
            std::min<std::size_t>(room, bytes.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, bytes.data() + offset, size);
        return {size, 0};
    };
}

ByteSource range_source(PositionalSource from, std::uint64_t begin, std::uint64_t end,
                        const std::atomic<bool>* cancel) {
    return RangeSource{std::move(from), begin, end, cancel};
}

}  // namespace satroute
