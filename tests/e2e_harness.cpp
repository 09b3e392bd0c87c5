/*
 * Runs a command in a child process and checks how it ended. run_program() and
 * run_into_closed_pipe() prepare descriptors, hand them to spawn() in a ChildSetup, and let
 * wait_for() fill in the RunResult. Captured output goes to unlinked temporary files that are read
 * back only after the child has ended. expect_run() then compares the result with the expected one
 * and uses stop_message() to take a diagnostic apart. Failures are recorded through GoogleTest, in
 * the parent process only.
 */
#include "e2e_harness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace e2e {

std::string read_all(int fd) {
    std::string text;
    // The child writes through a copy of this descriptor, and copies share one file offset, so it
    // stands at the end of the output by now. A descriptor that cannot seek, such as a pipe,
    // yields an empty string.
    if (::lseek(fd, 0, SEEK_SET) != 0) return text;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            // An interrupted read is retried; on another error the text read so far is returned.
            text.append(block, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

int anonymous_file() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return -1;
    // fclose() closes the stream's own descriptor, so the duplicate is what keeps the unlinked
    // file alive.
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    return fd;
}

pid_t spawn(const char* binary, const char* work_dir, const std::vector<std::string>& argv,
            const ChildSetup& setup) {
    // Built before the fork, because allocating is not async-signal-safe. The pointers borrow from
    // `argv`, which outlives their use here.
    std::vector<char*> child_argv;
    for (const std::string& arg : argv) {
        child_argv.push_back(const_cast<char*>(arg.c_str()));
    }
    child_argv.push_back(nullptr);
    const int in_fd = ::open("/dev/null", O_RDONLY);
    if (in_fd < 0) {
        ADD_FAILURE() << "cannot open /dev/null: " << std::strerror(errno);
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(setup.out_fd, STDOUT_FILENO) < 0 ||
            ::dup2(setup.err_fd, STDERR_FILENO) < 0 || ::chdir(work_dir) != 0) {
            ::_exit(126);
        }
        // Limits survive execve. Soft and hard limit are set alike, so an unprivileged program
        // cannot raise its own. Status 126 means this setup failed, 127 that execve did.
        if (setup.address_space != 0) {
            const rlimit limit{setup.address_space, setup.address_space};
            if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(126);
        }
        if (setup.data_size != 0) {
            const rlimit limit{setup.data_size, setup.data_size};
            if (::setrlimit(RLIMIT_DATA, &limit) != 0) ::_exit(126);
        }
        if (setup.file_size_zero) {
            const rlimit limit{0, 0};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
        }
        ::alarm(60);  // survives execve: a hung run ends with SIGALRM instead of hanging the test
        ::execve(binary, child_argv.data(), environ);
        ::_exit(127);
    }
    ::close(in_fd);
    if (pid < 0) ADD_FAILURE() << "fork failed: " << std::strerror(errno);
    return pid;
}

void wait_for(pid_t pid, RunResult& result) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal exit leaves `signal` at 0; a child ended by a signal leaves `exit_status` at -1.
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

RunResult run_program(const char* binary, const char* work_dir,
                      const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    ChildSetup setup;
    // Opened without O_CREAT, so the path must already exist, as /dev/full does.
    setup.out_fd = options.stdout_path ? ::open(options.stdout_path, O_WRONLY) : anonymous_file();
    setup.err_fd = anonymous_file();
    setup.address_space = options.address_space;
    setup.data_size = options.data_size;
    if (setup.out_fd < 0 || setup.err_fd < 0) {
        ADD_FAILURE() << "cannot prepare the child's files: " << std::strerror(errno);
        for (const int fd : {setup.out_fd, setup.err_fd}) {
            if (fd >= 0) ::close(fd);
        }
        return result;
    }
    const pid_t pid = spawn(binary, work_dir, argv, setup);
    // Waiting before reading cannot deadlock on the captured output: files, unlike pipes, do not
    // fill up and block the writer.
    if (pid > 0) wait_for(pid, result);
    if (!options.stdout_path) result.out = read_all(setup.out_fd);
    result.err = read_all(setup.err_fd);
    ::close(setup.out_fd);
    ::close(setup.err_fd);
    return result;
}

RunResult run_into_closed_pipe(const char* binary, const char* work_dir,
                               const std::vector<std::string>& argv) {
    RunResult result;
    int out_pipe[2];
    if (::pipe(out_pipe) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return result;
    }
    ::close(out_pipe[0]);  // no reader: every write fails with EPIPE
    // The read end had to be closed before spawn() forks; otherwise the child would inherit a copy
    // and be a reader itself.
    ChildSetup setup;
    setup.out_fd = out_pipe[1];
    setup.err_fd = anonymous_file();
    const pid_t pid = spawn(binary, work_dir, argv, setup);
    if (pid > 0) wait_for(pid, result);
    result.err = read_all(setup.err_fd);
    ::close(setup.out_fd);
    ::close(setup.err_fd);
    return result;
}

// Walks the line piece by piece, `at` being the end of what has matched. For "thread 'main'
// stopped at src/cli/main.cpp:42: " the lead ends at 29, the layer at 32, the file name at 37, the
// digits run from 42 to 44, and the result is 46.
std::size_t headline_prefix_length(std::string_view line) {
    const auto skip = [&](std::size_t at, auto&& in_class) {
        while (at < line.size() && in_class(line[at]))
            ++at;
        return at;
    };
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    const auto is_name = [&](char c) {
        return is_digit(c) || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    constexpr std::string_view kLead = "thread 'main' stopped at src/";
    if (!line.starts_with(kLead)) return 0;
    const std::size_t layer_end = skip(kLead.size(), is_name);
    // skip() stops at line.size() at the latest, where substr() gives an empty view instead of
    // throwing, so a truncated line simply fails to match.
    if (layer_end == kLead.size() || line.substr(layer_end, 1) != "/") return 0;
    std::size_t at = skip(layer_end + 1, is_name);
    if (at == layer_end + 1 || line.substr(at, 5) != ".cpp:") return 0;
    const std::size_t digits = at + 5;
    at = skip(digits, is_digit);
    if (at == digits || line.substr(at, 2) != ": ") return 0;
    return at + 2;
}

std::optional<std::string> stop_message(const std::string& err, std::string_view command) {
    if (command != "satroute") {
        // The newer commands: one plain line, "COMMAND: MESSAGE".
        const std::string lead = std::string(command) + ": ";
        // The first line break must also be the last character. Empty text already fails the first
        // test, so size() - 1 does not wrap around there.
        if (!err.starts_with(lead) || err.find('\n') != err.size() - 1) {
            ADD_FAILURE() << "standard error is not one line starting with \"" << lead << "\":\n"
                          << err;
            return std::nullopt;
        }
        // Drops the lead and the line break: "cmd: bad\n" has 9 characters and a lead of 5, which
        // leaves the 3 of "bad".
        return err.substr(lead.size(), err.size() - 1 - lead.size());
    }
    const std::size_t first_end = err.find('\n');
    const std::size_t prefix =
        first_end == std::string::npos ? 0 : headline_prefix_length(err.substr(0, first_end));
    if (prefix == 0) {
        ADD_FAILURE() << "standard error does not start with a stop headline:\n" << err;
        return std::nullopt;
    }
    // A nonzero prefix implies that a line break was found, so `first_end` is a real position
    // here.
    const std::string note = err.substr(first_end + 1);
    // Flaws in the note are recorded, but the headline's message is still returned for the caller
    // to compare.
    EXPECT_EQ(note.rfind("note: ", 0), 0u) << "second line of standard error:\n" << note;
    EXPECT_NE(note.find("backtrace"), std::string::npos) << note;
    // Without the empty check an empty note would pass: find() gives npos, and size() - 1 wraps
    // around to the same value.
    EXPECT_TRUE(!note.empty() && note.find('\n') == note.size() - 1)
        << "standard error must end after the note line:\n"
        << err;
    // The note's gdb line runs this command.
    EXPECT_TRUE(note.ends_with(" --args " + std::string(command) + " ARGS...\n")) << note;
    return err.substr(prefix, first_end - prefix);
}

void expect_run(const RunResult& result, std::string_view command, int exit_status,
                const std::string& out, const std::string& stop) {
    // A fatal failure leaves only this function; the calling test carries on.
    ASSERT_EQ(result.signal, 0) << "ended by a signal; stderr:\n" << result.err;
    EXPECT_EQ(result.exit_status, exit_status);
    EXPECT_EQ(result.out, out);
    if (stop.empty()) {
        EXPECT_EQ(result.err, "");
    } else if (const auto message = stop_message(result.err, command)) {
        EXPECT_EQ(*message, stop);
    }
}

ScratchDir::ScratchDir() {
    // A writable array, since mkdtemp() replaces the X's in place.
    char name[] = "/tmp/satroute-e2e-XXXXXX";
    if (::mkdtemp(name) == nullptr) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
    path_ = name;
}

ScratchDir::~ScratchDir() {
    // rmdir() removes only an empty folder, so the files must go first.
    for (const std::string& file : files_)
        ::unlink(file.c_str());
    ::rmdir(path_.c_str());
}

std::string ScratchDir::write(const std::string& name, const std::string& bytes) {
    const std::string file = path_ + "/" + name;
    std::FILE* out = std::fopen(file.c_str(), "wb");
    EXPECT_NE(out, nullptr) << file;
    if (out == nullptr) return file;
    // The length comes from size(), so zero bytes within `bytes` are written too.
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
    std::fclose(out);
    files_.push_back(file);
    return file;
}

}  // namespace e2e
