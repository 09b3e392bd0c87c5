/*
 * Collects text in a buffer and writes it to a file descriptor in large pieces. write() flushes
 * once 64 KiB have gathered, and write_all() loops until the system has taken every byte. Errors
 * go to stop(), except in flush_quietly(), which drops them.
 */
#include "output.h"

#include <unistd.h>

#include <cerrno>

#include "os_error.h"
#include "stop.h"

namespace satroute {
namespace {
constexpr std::size_t kFlushAt = 64 * 1024;

void stop_on_write_error(int error) {
    if (error != 0) {
        stop("failed to write to standard output: " + OsError::from_errno(error).describe());
    }
}
}  // namespace

void OutputWriter::write(std::string_view text) {
    if (text.size() >= kFlushAt) {
        // A large text goes out as it is, without a copy in the buffer.
        flush();
        stop_on_write_error(write_all(text));
        return;
    }
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) flush();
}

void OutputWriter::flush() {
    if (buffer_.empty()) return;
    const int error = write_all(buffer_);
    // Cleared before the error is reported, so the same text is not written again later.
    buffer_.clear();
    stop_on_write_error(error);
}

void OutputWriter::flush_quietly() noexcept {
    if (!buffer_.empty()) (void)write_all(buffer_);
    buffer_.clear();
}

int OutputWriter::write_all(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t done = ::write(fd_, text.data(), text.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // The system may take just part of the text; the next round offers the rest.
        text.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

OutputWriter& standard_output() {
    static OutputWriter writer(STDOUT_FILENO);
    return writer;
}

}  // namespace satroute
