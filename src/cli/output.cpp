/*
 * Collects output in memory and writes it to a descriptor in large pieces, handing back the
 * system's error when a write fails. Nothing flushes on destruction, so the last text needs an
 * explicit flush.
 */
#include "cli/output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace satroute {
namespace {
constexpr std::size_t kFlushAt = 64 * 1024;

std::optional<OsError> error_of(int error) {
    if (error == 0) return std::nullopt;
    return OsError::from_errno(error);
}
}  // namespace

std::optional<OsError> OutputWriter::write(std::string_view text) {
    if (text.size() >= kFlushAt) {
        // A large text goes out as it is, without a copy in the buffer.
        if (auto error = flush()) return error;
        return error_of(write_all(text));
    }
    buffer_.append(text);
    if (buffer_.size() >= kFlushAt) return flush();
    return std::nullopt;
}

std::optional<OsError> OutputWriter::flush() {
    if (buffer_.empty()) return std::nullopt;
    const int error = write_all(buffer_);
    // Cleared even after a failure, so a later flush does not send the same text again.
    buffer_.clear();
    return error_of(error);
}

void OutputWriter::flush_quietly() noexcept {
    if (!buffer_.empty()) (void)write_all(buffer_);
    buffer_.clear();
}

int OutputWriter::write_all(std::string_view text) noexcept {
    return write_fully(fd_, text);
}

int write_fully(int fd, std::string_view text) noexcept {
    while (!text.empty()) {
        // May take only part of the text; the loop goes on with the rest.
        const ssize_t done = ::write(fd, text.data(), text.size());
        if (done < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A non-blocking descriptor whose reader is slow: wait until it takes more.
                pollfd ready{fd, POLLOUT, 0};
                // Waits without a time limit; an interrupted wait just leads to another write.
                if (::poll(&ready, 1, -1) < 0 && errno != EINTR) return errno;
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(done));
    }
    return 0;
}

OutputWriter& standard_output() {
    // Created on first use and shared by all callers, which keeps their texts in order.
    static OutputWriter writer(STDOUT_FILENO);
    return writer;
}

}  // namespace satroute
