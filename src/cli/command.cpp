/*
 * Frames a command's run and carries its text to standard output. run_guarded() sets the signals
 * and then calls the command, which can check its arguments with utf8_arguments(). The printing
 * functions go through write_or_stop() and then flush_or_stop(), so an exit status is returned
 * only after both succeeded; a failure of either ends the run in stop_on_write().
 */
#include "cli/command.h"

#include <cerrno>
#include <csignal>
#include <new>

#include "base/utf8.h"
#include "cli/exit_status.h"
#include "cli/stop.h"
#include "query/file_role.h"

namespace satroute {

void ignore_output_signals() {
    // With the default action a closed pipe would kill the process inside the write, and
    // stop_on_write() would never see EPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int run_guarded(int (*run)(int, char**), int argc, char** argv) {
    ignore_output_signals();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Out of memory where no stage said where: the arguments, or the messages themselves.
        stop("out of memory");
    }
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string arg(argv[i]);
        if (!is_valid_utf8(arg)) {
            // The number is the index in argv: the program name is 0, the first argument after it
            // 1.
            stop("command-line argument " + std::to_string(i) + " is not valid UTF-8");
        }
        args.push_back(std::move(arg));
    }
    return args;
}

std::string argument_problem(std::string_view what, std::string_view synopsis) {
    std::string line(what);
    line += "; usage: ";
    line += synopsis;
    return line;
}

const char* load_stop_lead(LinkFile file) noexcept {
    switch (file) {
        case LinkFile::Gateway:
            return "Error Parsing Gateway Data.: ";
        case LinkFile::Satellite:
            return "Error Parsing Sat Data.: ";
        case LinkFile::User:
            return "Error Parsing User Data.: ";
    }
    // Reached only by a value outside the three enumerators; the switch has no default, so
    // compilers can warn when a new one is not handled.
    return "Error Parsing Data.: ";
}

const char* load_stop_lead(FileRole role) noexcept {
    return load_stop_lead(link_file(role));
}

namespace {

[[noreturn]] void stop_on_write(const OsError& error) {
    // Both conditions are needed: in another stop form a closed pipe is reported like any other
    // failed write.
    if (error.code == EPIPE && stop_form() == StopForm::Plain) end_quietly();
    stop("failed to write to standard output: " + error.describe());
}

}  // namespace

void write_or_stop(OutputWriter& out, std::string_view text) {
    if (auto error = out.write(text)) stop_on_write(*error);
}

void flush_or_stop(OutputWriter& out) {
    if (auto error = out.flush()) stop_on_write(*error);
}

int fail_with_line(std::string_view line) {
    OutputWriter& out = standard_output();
    std::string text(line);
    text += '\n';
    write_or_stop(out, text);
    // Flushed before the status is returned, so a line that cannot be delivered ends as a stop and
    // not as kExitFailure.
    flush_or_stop(out);
    return kExitFailure;
}

int fail_with_usage_problem(std::string_view problem) {
    return fail_with_line("Problem parsing arguments: " + std::string(problem));
}

int print_usage(std::string_view text) {
    OutputWriter& out = standard_output();
    write_or_stop(out, text);
    flush_or_stop(out);
    return kExitSuccess;
}

int print_version(std::string_view command) {
    return print_usage(std::string(command) + " " + SATROUTE_VERSION_STRING + "\n");
}

}  // namespace satroute
