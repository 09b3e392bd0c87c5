// Stops: the end of a run on a fault in the data or a failed runtime check; and notes, the
// warnings a run goes on after.
//
// A stop flushes standard output, writes a diagnostic to standard error and ends the process with
// exit status 101 (kExitStop). In satroute's form the diagnostic's first line names the thread,
// holds the message and gives the source location of the stop; the second tells how to obtain a
// backtrace. In the plain form of the newer commands it is one line, "COMMAND: MESSAGE". This is
// the only place in the program that writes to standard error.
#pragma once

#include <string>
#include <string_view>

#include "cli/exit_status.h"

namespace satroute {

// Where a stop was called. Written here because std::source_location is missing when Clang 14
// builds against libstdc++ 12; the builtins below work with both compilers.
struct SourceLocation {
    const char* file;
    unsigned line;

    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) noexcept {
        return SourceLocation{file, line};
    }
};

// The command the backtrace note names: "satroute" unless the program's entry sets another.
void set_stop_command(const char* command) noexcept;

// How a stop is written: satroute's two lines (the default), or the plain line of the newer
// commands, which also end quietly with status 0 when standard output is a closed pipe.
enum class StopForm { Diagnostic, Plain };
void set_stop_form(StopForm form) noexcept;
[[nodiscard]] StopForm stop_form() noexcept;

// Writes "COMMAND: MESSAGE" and a line feed to standard error, and goes on.
void note(std::string_view message) noexcept;

// Ends the run with status 0 and no message: the reader of standard output has gone (a closed
// pipe, as `| head` leaves it), so nothing more is wanted.
[[noreturn]] void end_quietly() noexcept;

// Allocates nothing, so that it works when memory has run out.
[[noreturn]] void stop(std::string_view message,
                       SourceLocation where = SourceLocation::current()) noexcept;

}  // namespace satroute
