// What every command of this program shares: the frame of a run (output signals, UTF-8
// arguments, out of memory), the lines of a wrong command line and of a file that cannot be
// opened, the leads of a faulty link file's stop, and writing to standard output.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/output.h"
#include "load/link_file.h"
#include "satroute/satroute.h"

namespace satroute {

// A closed pipe on standard output, or a file grown past the size limit, becomes a failed write
// (EPIPE, EFBIG) instead of a silent death.
void ignore_output_signals();

// What every command does around its work: ignores the output signals (as above), runs `run`,
// and stops with "out of memory" when memory runs out where no stage said where (the arguments,
// or the messages themselves).
[[nodiscard]] int run_guarded(int (*run)(int, char**), int argc, char** argv);

// The command-line arguments, argument 0 included; stops when one is not valid UTF-8.
[[nodiscard]] std::vector<std::string> utf8_arguments(int argc, char** argv);

// A wrong command line, as the newer commands say it: `what`, then the synopsis, so that the
// one line says how to do it right.
[[nodiscard]] std::string argument_problem(std::string_view what, std::string_view synopsis);

// The stop message's lead for a faulty link file: the same in every command, e.g.
// "Error Parsing Gateway Data.: ".
[[nodiscard]] const char* load_stop_lead(LinkFile file) noexcept;
[[nodiscard]] const char* load_stop_lead(FileRole role) noexcept;

// Writes `text` to standard output; a failed write stops the run (in the plain stop form, a
// closed pipe ends it quietly: stop.h).
void write_or_stop(OutputWriter& out, std::string_view text);
// Flushes standard output; a failed write stops the run.
void flush_or_stop(OutputWriter& out);

// Writes `line` and a line feed to standard output, flushes it and returns kExitFailure: how
// a command ends on a wrong command line or a file that cannot be opened.
[[nodiscard]] int fail_with_line(std::string_view line);

// "Problem parsing arguments: " + `problem`, as fail_with_line() ends with it.
[[nodiscard]] int fail_with_usage_problem(std::string_view problem);

// Writes `text` (a usage text) to standard output, flushes it and returns kExitSuccess.
[[nodiscard]] int print_usage(std::string_view text);

// Writes "COMMAND VERSION" (e.g. "satroute-table 0.2.0") and a line feed as print_usage() does.
[[nodiscard]] int print_version(std::string_view command);

}  // namespace satroute
