// What the end-to-end suites share: running a built command as a user would, in a fixture
// folder, with chosen standard output and resource limits, and reading back how it ended; the
// shapes of a stop's diagnostic; a scratch folder of files written for one test.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

// The commands' exit statuses, and the line of a file that does not exist.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitStop = 101;
inline const std::string kNoSuchFileLine = "Error: No such file or directory (os error 2)\n";

struct RunResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended the child, if one did
    std::string out;
    std::string err;
};

// Everything `fd` holds, read from its start.
[[nodiscard]] std::string read_all(int fd);

// A temporary file that is already unlinked: it vanishes when closed. -1 when none can be made.
[[nodiscard]] int anonymous_file();

// What the child's process gets besides its arguments: standard output and error (descriptors
// the parent keeps; the child gets copies) and resource limits (0: none).
struct ChildSetup {
    int out_fd = -1;
    int err_fd = -1;
    rlim_t address_space = 0;     // RLIMIT_AS, bytes
    rlim_t data_size = 0;         // RLIMIT_DATA, bytes
    bool file_size_zero = false;  // RLIMIT_FSIZE of 0: no regular file may grow
};

// Starts `binary` with exactly `argv` (argv[0] is what the program sees as its name), stdin from
// /dev/null, in `work_dir`. A run that hangs ends with SIGALRM after 60 s. Returns the child's
// pid, or -1 (after recording the failure).
[[nodiscard]] pid_t spawn(const char* binary, const char* work_dir,
                          const std::vector<std::string>& argv, const ChildSetup& setup);

// Waits for the child and records how it ended.
void wait_for(pid_t pid, RunResult& result);

struct RunOptions {
    const char* stdout_path = nullptr;  // standard output goes there (and is not captured)
    rlim_t address_space = 0;
    rlim_t data_size = 0;
};

// Runs `binary` with exactly `argv` in `work_dir` and waits for it; standard output (unless it
// goes to a path) and standard error are captured.
[[nodiscard]] RunResult run_program(const char* binary, const char* work_dir,
                                    const std::vector<std::string>& argv,
                                    const RunOptions& options = {});

// Runs `binary` as run_program() does, but with standard output a pipe whose reader is gone
// (what `| head` leaves once it has read its lines); standard error is captured.
[[nodiscard]] RunResult run_into_closed_pipe(const char* binary, const char* work_dir,
                                             const std::vector<std::string>& argv);

// The length of a stop headline's prefix "thread 'main' stopped at src/<layer>/<file>.cpp:<line>: "
// at the start of `line`, or 0 when the line does not start with one.
[[nodiscard]] std::size_t headline_prefix_length(std::string_view line);

// The message of a stop diagnostic of `command`. For satroute, standard error must be exactly
// the headline and one "note: " line telling how to get a backtrace; for the newer commands, one
// line "COMMAND: MESSAGE". Nothing (after recording the failure) when it is not that shape.
[[nodiscard]] std::optional<std::string> stop_message(const std::string& err,
                                                      std::string_view command);

// Checks how a run of `command` ended: by exit (no signal) with `exit_status`, standard output
// exactly `out`, and standard error empty when `stop` is, else the stop diagnostic of `stop`.
void expect_run(const RunResult& result, std::string_view command, int exit_status,
                const std::string& out, const std::string& stop);

// A folder of files written for one test, removed with everything in it at the end.
class ScratchDir {
  public:
    ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();

    // Writes `bytes` to the file `name` here and gives its path.
    std::string write(const std::string& name, const std::string& bytes);
    [[nodiscard]] const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

}  // namespace e2e
