// Reads a file whole, retrying reads that a signal interrupted.
#include "orbit/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"
#include "base/os_error.h"

namespace satroute {

namespace {

// Appends what each read returns to one string until the end of the file; an open or read error
// comes back through cannot(), which keeps the errno value both as a number and in the message.
OrbitFailure cannot(const std::filesystem::path& path, const char* what, int error) {
    OrbitFailure failure;
    failure.kind = OrbitFailure::Kind::CannotOpen;
    failure.file = path.string();
    failure.os_error = error;
    failure.message =
        std::string("cannot ") + what + " the file: " + OsError::from_errno(error).describe();
    return failure;
}

}  // namespace

std::variant<std::string, OrbitFailure> read_text_file(const std::filesystem::path& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return cannot(path, "open", errno);
    struct stat status {};
    // Opening a directory read-only succeeds, so it is refused here before the first read. If
    // fstat itself fails, this test is passed over.
    if (::fstat(file.get(), &status) == 0 && S_ISDIR(status.st_mode))
        return cannot(path, "read", EISDIR);
    std::string text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return cannot(path, "read", errno);
        }
        // A read may return fewer bytes than asked for, so only 0 means the end.
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace satroute
