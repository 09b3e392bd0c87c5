// End-to-end tests: run the built satroute binary as a user would and check its standard output,
// standard error and exit status.
//
// The child runs in tests/fixtures/e2e/, so fixture files are named relative to it. Its argument
// vector is given whole, program name included, so that any argument (argv[0] too) can hold bytes
// that are not valid UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

constexpr const char* kBinary = SATROUTE_BIN;
constexpr const char* kWorkDir = SATROUTE_FIXTURES "e2e";
const std::string kExamples = SATROUTE_EXAMPLES;

constexpr int kExitFailure = 1;
constexpr int kExitStop = 101;

const std::string kArgumentCountLine =
    "Problem parsing arguments: Not the correct number of input arguments. Number of input "
    "arguments should be 5.\n";
const std::string kNoSuchFileLine = "Error: No such file or directory (os error 2)\n";

struct RunResult {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended the child, if one did
    std::string out;
    std::string err;
};

std::string read_all(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) != 0) return text;
    char block[4096];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof block);
        if (got > 0) {
            text.append(block, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
            return text;
        }
    }
}

// A temporary file that is already unlinked: it vanishes when closed.
int anonymous_file() {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return -1;
    const int fd = ::dup(::fileno(file));
    std::fclose(file);
    return fd;
}

// Runs the binary with exactly `argv` (argv[0] is what the program sees as its name), stdin from
// /dev/null, in the fixture directory. Standard output goes to `stdout_path` when given (it is
// not captured then), otherwise it is captured like standard error.
RunResult run(const std::vector<std::string>& argv, const char* stdout_path = nullptr) {
    RunResult result;
    std::vector<char*> child_argv;
    for (const std::string& arg : argv) {
        child_argv.push_back(const_cast<char*>(arg.c_str()));
    }
    child_argv.push_back(nullptr);

    const int out_fd = stdout_path ? ::open(stdout_path, O_WRONLY) : anonymous_file();
    const int err_fd = anonymous_file();
    const int in_fd = ::open("/dev/null", O_RDONLY);
    if (out_fd < 0 || err_fd < 0 || in_fd < 0) {
        ADD_FAILURE() << "cannot prepare the child's files: " << std::strerror(errno);
        for (const int fd : {out_fd, err_fd, in_fd}) {
            if (fd >= 0) ::close(fd);
        }
        return result;
    }

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        if (::dup2(in_fd, STDIN_FILENO) < 0 || ::dup2(out_fd, STDOUT_FILENO) < 0 ||
            ::dup2(err_fd, STDERR_FILENO) < 0 || ::chdir(kWorkDir) != 0) {
            ::_exit(126);
        }
        ::alarm(60);  // survives execve: a hung run ends with SIGALRM instead of hanging the test
        ::execve(kBinary, child_argv.data(), environ);
        ::_exit(127);
    }
    ::close(in_fd);
    if (pid < 0) {
        ADD_FAILURE() << "fork failed: " << std::strerror(errno);
        ::close(out_fd);
        ::close(err_fd);
        return result;
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    if (!stdout_path) result.out = read_all(out_fd);
    result.err = read_all(err_fd);
    ::close(out_fd);
    ::close(err_fd);
    return result;
}

// The length of the headline's prefix "thread 'main' stopped at src/<file>.cpp:<line>: " at the
// start of `line`, or 0 when the line does not start with one.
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
    std::size_t at = skip(kLead.size(), is_name);
    if (at == kLead.size() || line.substr(at, 5) != ".cpp:") return 0;
    const std::size_t digits = at + 5;
    at = skip(digits, is_digit);
    if (at == digits || line.substr(at, 2) != ": ") return 0;
    return at + 2;
}

// The message of a stop diagnostic: standard error must be exactly the headline
// "thread 'main' stopped at src/<file>.cpp:<line>: <message>" and one "note: " line about getting
// a backtrace. Returns nothing (after recording the failure) when it is not that shape.
std::optional<std::string> stop_message(const std::string& err) {
    const std::size_t first_end = err.find('\n');
    const std::size_t prefix =
        first_end == std::string::npos ? 0 : headline_prefix_length(err.substr(0, first_end));
    if (prefix == 0) {
        ADD_FAILURE() << "standard error does not start with a stop headline:\n" << err;
        return std::nullopt;
    }
    const std::string note = err.substr(first_end + 1);
    EXPECT_EQ(note.rfind("note: ", 0), 0u) << "second line of standard error:\n" << note;
    EXPECT_NE(note.find("backtrace"), std::string::npos) << note;
    EXPECT_TRUE(!note.empty() && note.find('\n') == note.size() - 1)
        << "standard error must end after the note line:\n"
        << err;
    return err.substr(prefix, first_end - prefix);
}

struct Case {
    const char* name = "";
    std::vector<std::string> args{};  // after the program name
    std::string out{};                // expected standard output, exactly
    int exit_status = 0;
    std::string stop{};  // expected stop message; empty: standard error must be empty
    std::string argv0 = "satroute";
    std::string needs_file{};  // skip the case while this file is missing
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Main fixture network: the cheaper first hop by range (U -> S2) is the dearer one by the
// targets' classes, and a route exists only when the gateway file is read reversed.
const std::vector<std::string> kSoundFiles = {"gateways.csv", "satellites.csv", "users.csv"};

std::vector<std::string> with_files(std::string user, std::string gateway,
                                    const std::vector<std::string>& files = kSoundFiles) {
    std::vector<std::string> args = {std::move(user), std::move(gateway)};
    args.insert(args.end(), files.begin(), files.end());
    return args;
}

// Only the satellite file holds links; the other two are a header row and nothing else.
std::vector<std::string> only_satellites(std::string user, std::string gateway,
                                         std::string satellites) {
    return with_files(std::move(user), std::move(gateway),
                      {"header_only.csv", std::move(satellites), "header_only.csv"});
}

const Case kCases[] = {
    // ---- Routes ---------------------------------------------------------------------------
    {.name = "CheapestRouteWeighsTargetClasses",
     .args = with_files("U", "GW"),
     .out = "\"U\"\n\"S3\"\n\"S6\"\n\"GW\"\n"},
    {.name = "StartIsTheGoal", .args = with_files("U", "U"), .out = "\"U\"\n"},
    // Loaded three times: reversed it gives S1 -> G, as written U -> S1; the route needs both.
    {.name = "SameFileForAllThree",
     .args = with_files("U", "G",
                        {"one_file_for_all.csv", "one_file_for_all.csv", "one_file_for_all.csv"}),
     .out = "\"U\"\n\"S1\"\n\"G\"\n"},
    {.name = "NamesNeedingEscapes",
     .args = only_satellites("a\\b", "G\xc3\xbc", "escaped_names.csv"),
     .out = R"("a\\b"
"S,\"1"
"E\u{1b}4"
"\u{202e}R7"
"T\tN\r\n3"
"Gü"
)"},
    // U -> S10 -> GW is cheaper than U -> S1 -> G, and U1 -> G cheaper still.
    {.name = "NamesSharingAPrefix",
     .args = only_satellites("U", "G", "shared_prefixes.csv"),
     .out = "\"U\"\n\"S1\"\n\"G\"\n"},
    {.name = "NegativeLinkOffTheSearchIsHarmless",
     .args = only_satellites("S3", "G", "negative_link.csv"),
     .out = "\"S3\"\n\"G\"\n"},
    {.name = "ShippedExample",
     .args = {"UT_Wellington", "GW_Madrid", kExamples + "gateways.csv",
              kExamples + "satellites.csv", kExamples + "users.csv"},
     .out = "\"UT_Wellington\"\n\"SAT1-15-10\"\n\"SAT1-14-10\"\n\"SAT1-13-10\"\n\"SAT1-12-10\"\n"
            "\"SAT1-11-10\"\n\"SAT1-11-09\"\n\"SAT1-11-08\"\n\"SAT1-11-07\"\n\"SAT1-11-06\"\n"
            "\"SAT1-11-05\"\n\"GW_Madrid\"\n",
     .needs_file = kExamples + "satellites.csv"},

    // ---- Route stops ----------------------------------------------------------------------
    {.name = "StartNotInTheNetwork",
     .args = with_files("ghost\"1", "GW"),
     .exit_status = kExitStop,
     .stop = R"(start node "ghost\"1" is not in the network)"},
    {.name = "GoalNotReachable",
     .args = with_files("S5", "U"),
     .exit_status = kExitStop,
     .stop = R"(no route from "S5" to "U")"},
    {.name = "GoalNamesNoNode",
     .args = with_files("U", "G\\W"),
     .exit_status = kExitStop,
     .stop = R"(no route from "U" to "G\\W")"},
    {.name = "NegativeLinkOnTheSearch",
     .args = only_satellites("U", "G", "negative_link.csv"),
     .exit_status = kExitStop,
     .stop = R"(the link from "S1" to "S3" has a negative cost (-5.436); routes are searched )"
             "only over links that cost zero or more"},

    // ---- Arguments ------------------------------------------------------------------------
    {.name = "NoArguments", .args = {}, .out = kArgumentCountLine, .exit_status = kExitFailure},
    {.name = "FourArguments",
     .args = {"U", "GW", "gateways.csv", "satellites.csv"},
     .out = kArgumentCountLine,
     .exit_status = kExitFailure},
    {.name = "SixArguments",
     .args = {"U", "GW", "gateways.csv", "satellites.csv", "users.csv", "users.csv"},
     .out = kArgumentCountLine,
     .exit_status = kExitFailure},
    {.name = "FiveEmptyArguments",
     .args = {"", "", "", "", ""},
     .out = kNoSuchFileLine,
     .exit_status = kExitFailure},
    {.name = "ProgramNameNotUtf8",
     .args = with_files("U", "GW"),
     .exit_status = kExitStop,
     .stop = "command-line argument 0 is not valid UTF-8",
     .argv0 = "sat\xffroute"},
    // The first bad argument is the one named.
    {.name = "FirstArgumentNotUtf8",
     .args = {"U\xc3", "GW", "gateways.csv", "sat\xed\xa0\x80.csv", "users.csv"},
     .exit_status = kExitStop,
     .stop = "command-line argument 1 is not valid UTF-8"},
    {.name = "LastArgumentNotUtf8",
     .args = {"U", "GW", "gateways.csv", "satellites.csv", "users\xc0\xae.csv"},
     .exit_status = kExitStop,
     .stop = "command-line argument 5 is not valid UTF-8"},
    {.name = "NotUtf8BeforeTheArgumentCount",
     .args = {"U", "G\xe2\x82"},
     .exit_status = kExitStop,
     .stop = "command-line argument 2 is not valid UTF-8"},

    // ---- Files that cannot be opened: all three are opened before any is read -------------
    {.name = "MissingSatelliteFileBeatsBadGatewayRows",
     .args = with_files("U", "GW", {"gateways_short_row.csv", "missing.csv", "users.csv"}),
     .out = kNoSuchFileLine,
     .exit_status = kExitFailure},
    {.name = "MissingGatewayAndUserFiles",
     .args = with_files("U", "GW", {"missing.csv", "satellites.csv", "missing.csv"}),
     .out = kNoSuchFileLine,
     .exit_status = kExitFailure},

    // ---- Load errors: the first bad row of the first bad file, in loading order -----------
    // An empty line and a quoted line break come before the short row.
    {.name = "GatewayRowTooShort",
     .args = with_files("U", "GW", {"gateways_short_row.csv", "satellites.csv", "users.csv"}),
     .exit_status = kExitStop,
     .stop = "Error Parsing Gateway Data.: field count error at line 6 (byte 38, record 3): "
             "expected 3 fields, found 2"},
    {.name = "GatewayColumnTwice",
     .args = with_files("U", "GW", {"gateways_dest_twice.csv", "satellites.csv", "users.csv"}),
     .exit_status = kExitStop,
     .stop = "Error Parsing Gateway Data.: decode error at line 2 (byte 23, record 1): "
             "duplicate field `Dest`"},
    {.name = "SatelliteRangeNotANumberBeatsBadUserFile",
     .args = with_files("U", "GW",
                        {"gateways.csv", "satellites_range_text.csv", "users_range_empty.csv"}),
     .exit_status = kExitStop,
     .stop = "Error Parsing Sat Data.: invalid \"Range\" at line 3 (byte 26, record 2), field 1: "
             "\"12km\" is not a number"},
    {.name = "SatelliteFileIsADirectory",
     .args = with_files("U", "GW", {"gateways.csv", ".", "users.csv"}),
     .exit_status = kExitStop,
     .stop = "Error Parsing Sat Data.: read error: Is a directory (os error 21)"},
    {.name = "UserRangeEmpty",
     .args = with_files("U", "GW", {"gateways.csv", "satellites.csv", "users_range_empty.csv"}),
     .exit_status = kExitStop,
     .stop = "Error Parsing User Data.: invalid \"Range\" at line 2 (byte 18, record 1), field 2: "
             "the field is empty"},
    {.name = "UserFieldNotUtf8",
     .args = with_files("U", "GW", {"gateways.csv", "satellites.csv", "users_bad_utf8.csv"}),
     .exit_status = kExitStop,
     .stop = "Error Parsing User Data.: invalid UTF-8 at line 2 (byte 18, record 1), field 1: "
             "only the first 3 bytes of the field are valid UTF-8"},
    // CR LF line ends and an empty line after the header row.
    {.name = "UserSourceColumnMissing",
     .args =
         with_files("U", "GW", {"gateways.csv", "satellites.csv", "users_no_source_column.csv"}),
     .exit_status = kExitStop,
     .stop = "Error Parsing User Data.: decode error at line 3 (byte 19, record 1): "
             "missing field `Source`"},
};

class Satroute : public testing::TestWithParam<Case> {};

TEST_P(Satroute, OutputErrorAndExitStatus) {
    const Case& c = GetParam();
    struct stat info;
    if (!c.needs_file.empty() && ::stat(c.needs_file.c_str(), &info) != 0) {
        GTEST_SKIP() << c.needs_file << " is not there yet";
    }
    std::vector<std::string> argv = {c.argv0};
    argv.insert(argv.end(), c.args.begin(), c.args.end());

    const RunResult result = run(argv);

    ASSERT_EQ(result.signal, 0) << "ended by a signal; stderr:\n" << result.err;
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.out, c.out);
    if (c.stop.empty()) {
        EXPECT_EQ(result.err, "");
    } else if (const auto message = stop_message(result.err)) {
        EXPECT_EQ(*message, c.stop);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, Satroute, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

// Every path that writes to standard output reports a failed write as a stop.
TEST(SatrouteOutput, FailedWriteToStandardOutputStops) {
    const std::vector<std::string> runs[] = {
        with_files("U", "GW"),                                                  // the route
        {"U", "GW"},                                                            // argument count
        with_files("U", "GW", {"missing.csv", "satellites.csv", "users.csv"}),  // open failure
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(testing::PrintToString(args));
        std::vector<std::string> argv = {"satroute"};
        argv.insert(argv.end(), args.begin(), args.end());

        const RunResult result = run(argv, "/dev/full");

        ASSERT_EQ(result.signal, 0) << "ended by a signal; stderr:\n" << result.err;
        EXPECT_EQ(result.exit_status, kExitStop);
        if (const auto message = stop_message(result.err)) {
            EXPECT_EQ(*message,
                      "failed to write to standard output: No space left on device (os error 28)");
        }
    }
}

}  // namespace
