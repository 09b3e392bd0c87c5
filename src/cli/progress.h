// A progress line on standard error for a command's long work: steps done of all, steps a
// second and the time left, rewritten in place. Shown only when standard error is a terminal;
// a pipe or a file gets nothing.
#pragma once

#include <chrono>
#include <cstddef>

namespace satroute {

class ProgressLine {
  public:
    // `wanted`: the command was not told to be quiet; the line shows only if standard error is
    // also a terminal.
    ProgressLine(std::size_t total, bool wanted);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;
    ~ProgressLine();  // ends the line, if shown

    // One more step done.
    void step();

  private:
    void show(bool last);

    bool shown_ = false;
    std::size_t total_ = 0;
    std::size_t done_ = 0;
    std::chrono::steady_clock::time_point began_;
    std::chrono::steady_clock::time_point drawn_;
};

}  // namespace satroute
