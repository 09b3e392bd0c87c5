#include "cli/stop.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/output.h"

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

// Standard error is waited for like standard output: a full non-blocking pipe would otherwise
// lose the message. A failed write leaves nowhere to report to.
void write_stderr(std::string_view text) noexcept {
    (void)write_fully(STDERR_FILENO, text);
}

// Collects the diagnostic in a buffer on the stack and writes it out in as few writes as it
// can: a stop may come because memory ran out, so it allocates nothing.
class DiagnosticWriter {
  public:
    void put(std::string_view text) noexcept {
        while (!text.empty()) {
            if (used_ == sizeof buffer_) flush();
            const std::size_t take = std::min(text.size(), sizeof buffer_ - used_);
            std::memcpy(buffer_ + used_, text.data(), take);
            used_ += take;
            text.remove_prefix(take);
        }
    }
    void flush() noexcept {
        write_stderr(std::string_view(buffer_, used_));
        used_ = 0;
    }

  private:
    char buffer_[4096];
    std::size_t used_ = 0;
};

const char* stop_command = "satroute";
StopForm form = StopForm::Diagnostic;

void put_plain_line(DiagnosticWriter& out, std::string_view message) noexcept {
    out.put(stop_command);
    out.put(": ");
    out.put(message);
    out.put("\n");
    out.flush();
}

}  // namespace

void set_stop_command(const char* command) noexcept {
    stop_command = command;
}

void set_stop_form(StopForm stop_form) noexcept {
    form = stop_form;
}

StopForm stop_form() noexcept {
    return form;
}

void note(std::string_view message) noexcept {
    standard_output().flush_quietly();  // the lines before it, in order on a shared terminal
    DiagnosticWriter out;
    put_plain_line(out, message);
}

void end_quietly() noexcept {
    std::_Exit(kExitSuccess);
}

void stop(std::string_view message, SourceLocation where) noexcept {
    standard_output().flush_quietly();
    if (form == StopForm::Plain) {
        DiagnosticWriter out;
        put_plain_line(out, message);
        std::_Exit(kExitStop);
    }
    char line[24];
    const auto digits = std::to_chars(line, line + sizeof line, where.line);
    DiagnosticWriter out;
    out.put("thread 'main' stopped at ");
    out.put(project_path(where.file));
    out.put(":");
    out.put(std::string_view(line, static_cast<std::size_t>(digits.ptr - line)));
    out.put(": ");
    out.put(message);
    out.put(
        "\nnote: for a backtrace, run the same command under gdb with a breakpoint on the stop: "
        "gdb -ex 'break satroute::stop' -ex run -ex bt --args ");
    out.put(stop_command);
    out.put(" ARGS...\n");
    out.flush();
    std::_Exit(kExitStop);
}

}  // namespace satroute
