#include "cli/progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace satroute {
namespace {

// Writes all of `text` to standard error; a failed write (the terminal gone) is let go: the
// line is only a courtesy, and the command's output is on standard output.
void write_error(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const ssize_t wrote = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return;
        at += static_cast<std::size_t>(wrote);
    }
}

}  // namespace

ProgressLine::ProgressLine(std::size_t total, bool wanted)
    : shown_(wanted && ::isatty(STDERR_FILENO) == 1),
      total_(total),
      began_(std::chrono::steady_clock::now()),
      drawn_(began_) {
    if (shown_) show(false);
}

ProgressLine::~ProgressLine() {
    if (shown_) {
        show(true);
        write_error("\n");
    }
}

void ProgressLine::step() {
    ++done_;
    if (!shown_) return;
    // Redrawn at most ten times a second: a fast sweep would spend its time on the terminal.
    const auto now = std::chrono::steady_clock::now();
    if (done_ < total_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    show(false);
}

void ProgressLine::show(bool last) {
    const auto now = std::chrono::steady_clock::now();
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - began_).count();
    const double rate = seconds > 0 && done_ > 0 ? static_cast<double>(done_) / seconds : 0.0;
    char text[160];
    if (rate > 0 && !last) {
        const double left = static_cast<double>(total_ - done_) / rate;
        std::snprintf(text, sizeof text,
                      "\r\033[Ksatroute-sweep: %zu/%zu steps, %.2f steps/s, %.0f s left", done_,
                      total_, rate, left);
    } else if (rate > 0) {
        std::snprintf(text, sizeof text,
                      "\r\033[Ksatroute-sweep: %zu/%zu steps, %.2f steps/s, %.1f s", done_, total_,
                      rate, seconds);
    } else {
        std::snprintf(text, sizeof text, "\r\033[Ksatroute-sweep: %zu/%zu steps", done_, total_);
    }
    write_error(text);
}

}  // namespace satroute
