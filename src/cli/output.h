// Standard output through one buffered writer. A failed write (a closed pipe, a full disk) comes
// back as the system's error, never a silent loss.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/os_error.h"

namespace satroute {

class OutputWriter {
  public:
    explicit OutputWriter(int fd) : fd_(fd) {}
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;

    // Buffers `text`; writes the buffer out once it is large. The error of a failed write.
    [[nodiscard]] std::optional<OsError> write(std::string_view text);
    // Writes out everything buffered. The error of a failed write.
    [[nodiscard]] std::optional<OsError> flush();
    // For a stop: tries once to write out what is buffered and drops it, whatever happens.
    void flush_quietly() noexcept;

  private:
    // Writes all of `text`; on failure returns the errno, else 0.
    int write_all(std::string_view text) noexcept;

    int fd_;
    std::string buffer_;
};

// Writes all of `text` to `fd`, retrying interrupted writes and waiting (poll) while a
// non-blocking descriptor is full. 0, or the errno of the write that failed.
int write_fully(int fd, std::string_view text) noexcept;

// The writer of the process's standard output (file descriptor 1).
[[nodiscard]] OutputWriter& standard_output();

}  // namespace satroute
