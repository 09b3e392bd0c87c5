#include "stop.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "output.h"

namespace satroute {
namespace {

// The source file's path relative to the project, as the build names it.
std::string_view project_path(const char* file) {
    std::string_view path(file);
#ifdef SATROUTE_SOURCE_DIR
    constexpr std::string_view root = SATROUTE_SOURCE_DIR;
    if (path.substr(0, root.size()) == root) path.remove_prefix(root.size());
#endif
    return path;
}

void write_stderr(std::string_view text) noexcept {
    while (!text.empty()) {
        const ssize_t done = ::write(STDERR_FILENO, text.data(), text.size());
        if (done <= 0) return;  // nowhere left to report to
        text.remove_prefix(static_cast<std::size_t>(done));
    }
}

// The first line of a stop diagnostic, without its line feed.
std::string stop_headline(std::string_view message, const SourceLocation& where) {
    std::string line = "thread 'main' stopped at ";
    line += project_path(where.file);
    line += ':';
    line += std::to_string(where.line);
    line += ": ";
    line += message;
    return line;
}

}  // namespace

void stop(std::string_view message, SourceLocation where) {
    standard_output().flush_quietly();
    std::string text = stop_headline(message, where);
    text +=
        "\nnote: for a backtrace, run the same command under gdb with a breakpoint on the stop: "
        "gdb -ex 'break satroute::stop' -ex run -ex bt --args satroute ARGS...\n";
    write_stderr(text);
    std::_Exit(kExitStop);
}

}  // namespace satroute
