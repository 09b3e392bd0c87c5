// An open file descriptor that closes itself: one owner at a time, handed on by moving.
#pragma once

#include <unistd.h>

#include <utility>

namespace satroute {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    // Takes over `fd` (or holds nothing when it is negative).
    explicit FileDescriptor(int fd) : fd_(fd) {}

    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }

    // The descriptor, or -1 when nothing is held.
    [[nodiscard]] int get() const { return fd_; }

  private:
    // Not retried on EINTR: on Linux the descriptor is gone whatever close() returns.
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    int fd_ = -1;
};

}  // namespace satroute
