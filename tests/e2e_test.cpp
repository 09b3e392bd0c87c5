// End-to-end tests: run the built satroute binary as a user would and check its standard output,
// standard error and exit status.
//
// The child runs in tests/fixtures/e2e/, so fixture files are named relative to it. Its argument
// vector is given whole, program name included, so that any argument (argv[0] too) can hold bytes
// that are not valid UTF-8.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "e2e_harness.h"

namespace {

constexpr const char* kBinary = SATROUTE_BIN;
constexpr const char* kWorkDir = SATROUTE_FIXTURES "e2e";
const std::string kExamples = SATROUTE_EXAMPLES;

const std::string kArgumentCountLine =
    "Problem parsing arguments: Not the correct number of input arguments. Number of input "
    "arguments should be 5.\n";

using e2e::anonymous_file;
using e2e::ChildSetup;
using e2e::kExitFailure;
using e2e::kExitStop;
using e2e::kNoSuchFileLine;
using e2e::read_all;
using e2e::RunResult;
using e2e::ScratchDir;

pid_t spawn(const std::vector<std::string>& argv, const ChildSetup& setup) {
    return e2e::spawn(kBinary, kWorkDir, argv, setup);
}

using e2e::wait_for;

// Runs the binary with exactly `argv` and waits for it. Standard output goes to `stdout_path`
// when given (it is not captured then), otherwise it is captured like standard error.
RunResult run(const std::vector<std::string>& argv, const char* stdout_path = nullptr,
              rlim_t address_space = 0, rlim_t data_size = 0) {
    return e2e::run_program(kBinary, kWorkDir, argv, {stdout_path, address_space, data_size});
}

std::optional<std::string> stop_message(const std::string& err) {
    return e2e::stop_message(err, "satroute");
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

    e2e::expect_run(result, "satroute", c.exit_status, c.out, c.stop);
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

constexpr bool kSanitized = SATROUTE_SANITIZED;

// A few MB of user links: 40,000 users with 15 satellite links each.
std::string many_user_rows() {
    std::string rows = "Source,Dest,Range\n";
    char line[64];
    for (int user = 0; user < 40000; ++user) {
        for (int k = 0; k < 15; ++k) {
            const int n = std::snprintf(line, sizeof line, "UT_%06d,S%d,%d.%03d\n", user,
                                        (user * 7 + k * 13) % 6 + 1, 500 + k, user % 1000);
            rows.append(line, static_cast<std::size_t>(n));
        }
    }
    return rows;
}

// Whether a stop's message is one of the command line's out-of-memory messages, exactly: while
// loading a row (naming the file and the row, the header being record 0), while searching the route
// from `start` to `goal`, or "out of memory" alone where no stage says where (the arguments, or the
// runtime's first exception that could not be made).
bool is_out_of_memory_stop(const std::string& message, const std::string& start,
                           const std::string& goal) {
    static const std::regex in_rows(
        "Error Parsing (Gateway|Sat|User) Data\\.: out of memory while loading the row at line "
        "[1-9][0-9]* \\(byte [0-9]+, record [0-9]+\\)");
    return std::regex_match(message, in_rows) || message == "out of memory" ||
           message ==
               "out of memory while searching the route from \"" + start + "\" to \"" + goal + "\"";
}

// Under every address-space limit from the smallest the program starts with up to one it runs
// under, a run either prints the route or stops with a message naming what ran out, and where;
// it is never killed, never aborts, and prints nothing to standard output when it stops.
TEST(SatrouteLimits, EveryMemoryLimitEndsInTheRouteOrAClearStop) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
    ScratchDir dir;
    const std::string users = dir.write("users.csv", many_user_rows());
    const std::vector<std::string> argv = {"satroute",     "UT_000007",      "GW",
                                           "gateways.csv", "satellites.csv", users};
    const std::regex in_user_rows(
        "Error Parsing User Data\\.: out of memory while loading the row at line ([0-9]+) .*");

    constexpr rlim_t kMiB = rlim_t{1} << 20;
    rlim_t limit = kMiB;
    // The smallest limit under which the program starts at all (the loader maps the libraries).
    for (; limit < 64 * kMiB; limit += kMiB) {
        if (run({"satroute"}, nullptr, limit).exit_status == kExitFailure) break;
    }
    bool stopped_within_user_rows = false;
    bool routed = false;
    for (; limit < 512 * kMiB && !routed; limit += kMiB) {
        SCOPED_TRACE(testing::Message() << "address space limit " << limit / kMiB << " MiB");
        const RunResult result = run(argv, nullptr, limit);
        ASSERT_EQ(result.signal, 0) << "ended by a signal; stderr:\n" << result.err;
        if (result.exit_status == 0) {
            EXPECT_EQ(result.out, "\"UT_000007\"\n\"S6\"\n\"GW\"\n");
            EXPECT_EQ(result.err, "");
            routed = true;
            continue;
        }
        ASSERT_EQ(result.exit_status, kExitStop) << result.err;
        EXPECT_EQ(result.out, "");
        if (const auto message = stop_message(result.err)) {
            EXPECT_TRUE(is_out_of_memory_stop(*message, "UT_000007", "GW")) << *message;
            std::smatch line;
            if (std::regex_match(*message, line, in_user_rows) && std::stoul(line[1]) > 2) {
                stopped_within_user_rows = true;
            }
        }
    }
    EXPECT_TRUE(routed) << "no limit up to 512 MiB let the route through";
    EXPECT_TRUE(stopped_within_user_rows) << "no limit stopped the load within the user rows";
}

// The smallest memory limits, stepped a page at a time from below the one where the program
// starts: once the dynamic loader has mapped the program (below that, it fails with status 127),
// a run routes or stops with a clear message, never aborts. (Under such limits the runtime may
// have no reserve for exceptions, and a first std::bad_alloc cannot be thrown.) Both limits
// that a user sets, the address space (`ulimit -v`) and the data segment (`ulimit -d`).
TEST(SatrouteLimits, TheSmallestMemoryLimitsEndInTheRouteOrAClearStop) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
    constexpr int kLoaderFailed = 127;
    const std::vector<std::string> argv = {"satroute",       "U",        "GW", "gateways.csv",
                                           "satellites.csv", "users.csv"};
    constexpr rlim_t kKiB = 1024;
    const struct {
        const char* name;
        bool data;      // RLIMIT_DATA, else RLIMIT_AS
        rlim_t coarse;  // the step of the search for where the program starts
        rlim_t fine;
        rlim_t sweep;  // how far above it to step finely, from one coarse step below
    } limits[] = {
        {"address space", false, 256 * kKiB, 4 * kKiB, 1024 * kKiB},
        {"data segment", true, 64 * kKiB, 4 * kKiB, 512 * kKiB},
    };
    const auto run_under = [&](const std::vector<std::string>& args, bool data, rlim_t limit) {
        return data ? run(args, nullptr, 0, limit) : run(args, nullptr, limit, 0);
    };
    for (const auto& kind : limits) {
        SCOPED_TRACE(kind.name);
        rlim_t start = kind.coarse;
        for (; start < 64 * 1024 * kKiB; start += kind.coarse) {
            const RunResult result = run_under({"satroute"}, kind.data, start);
            if (result.signal == 0 && result.exit_status != kLoaderFailed) break;
        }
        bool started = false;
        bool routed = false;
        // Finely over the band where the program starts, then coarsely up to the route.
        for (rlim_t limit = start - kind.coarse; !routed && limit < 256 * 1024 * kKiB;
             limit += limit < start + kind.sweep ? kind.fine : kind.coarse) {
            SCOPED_TRACE(testing::Message() << "limit " << limit / kKiB << " KiB");
            const RunResult result = run_under(argv, kind.data, limit);
            if (!started && result.signal == 0 && result.exit_status == kLoaderFailed) continue;
            started = true;
            ASSERT_EQ(result.signal, 0) << "ended by a signal; stderr:\n" << result.err;
            if (result.exit_status == 0) {
                EXPECT_EQ(result.out, "\"U\"\n\"S3\"\n\"S6\"\n\"GW\"\n");
                routed = true;
                continue;
            }
            ASSERT_EQ(result.exit_status, kExitStop) << result.err;
            EXPECT_EQ(result.out, "");
            if (const auto message = stop_message(result.err)) {
                EXPECT_TRUE(is_out_of_memory_stop(*message, "U", "GW")) << *message;
            }
        }
        EXPECT_TRUE(started);
        EXPECT_TRUE(routed) << "no limit up to 256 MiB let the route through";
    }
}

// A file-size limit (a quota, `ulimit -f`) on standard output is a failed write, not a signal.
TEST(SatrouteOutput, FileSizeLimitIsAFailedWrite) {
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    ChildSetup setup;
    setup.out_fd = anonymous_file();  // a regular file, which the limit applies to
    setup.err_fd = err_pipe[1];       // a pipe, which it does not
    setup.file_size_zero = true;
    RunResult result;
    const pid_t pid =
        spawn({"satroute", "U", "GW", "gateways.csv", "satellites.csv", "users.csv"}, setup);
    ::close(err_pipe[1]);
    char block[4096];
    for (ssize_t got; (got = ::read(err_pipe[0], block, sizeof block)) != 0;) {
        if (got > 0) result.err.append(block, static_cast<std::size_t>(got));
        if (got < 0 && errno != EINTR) break;
    }
    ::close(err_pipe[0]);
    if (pid > 0) wait_for(pid, result);
    EXPECT_EQ(read_all(setup.out_fd), "");
    ::close(setup.out_fd);

    ASSERT_EQ(result.signal, 0) << "ended by a signal; stderr:\n" << result.err;
    EXPECT_EQ(result.exit_status, kExitStop);
    if (const auto message = stop_message(result.err)) {
        EXPECT_EQ(*message, "failed to write to standard output: File too large (os error 27)");
    }
}

// Standard output a non-blocking pipe whose reader comes late: the program waits for it, and the
// whole route arrives.
TEST(SatrouteOutput, SlowNonBlockingPipeGetsTheWholeRoute) {
    ScratchDir dir;
    const std::string big(300000, 'x');  // a route far larger than a pipe holds
    const std::string users = dir.write("users.csv", "Source,Dest,Range\nU," + big + "7,1\n");
    const std::string satellites = dir.write("sats.csv", "Source,Dest,Range\n" + big + "7,GW,1\n");
    int out_pipe[2];
    ASSERT_EQ(::pipe(out_pipe), 0);
    ASSERT_EQ(::fcntl(out_pipe[1], F_SETFL, O_NONBLOCK), 0);
    ChildSetup setup;
    setup.out_fd = out_pipe[1];
    setup.err_fd = anonymous_file();
    RunResult result;
    const pid_t pid = spawn({"satroute", "U", "GW", "header_only.csv", satellites, users}, setup);
    ::close(out_pipe[1]);
    ::usleep(300 * 1000);  // the pipe fills, and the program must wait
    char block[4096];
    for (ssize_t got; (got = ::read(out_pipe[0], block, sizeof block)) != 0;) {
        if (got > 0) result.out.append(block, static_cast<std::size_t>(got));
        if (got < 0 && errno != EINTR) break;
    }
    ::close(out_pipe[0]);
    if (pid > 0) wait_for(pid, result);
    result.err = read_all(setup.err_fd);
    ::close(setup.err_fd);

    ASSERT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "\"U\"\n\"" + big + "7\"\n\"GW\"\n");
}

// Standard error a non-blocking pipe that is full when the stop comes: the program waits for its
// reader, and the whole diagnostic arrives after what the pipe held.
TEST(SatrouteOutput, FullNonBlockingStandardErrorGetsTheWholeStop) {
    int err_pipe[2];
    ASSERT_EQ(::pipe(err_pipe), 0);
    ASSERT_EQ(::fcntl(err_pipe[1], F_SETFL, O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    std::size_t held = 0;
    for (ssize_t put; (put = ::write(err_pipe[1], block.data(), block.size())) > 0;)
        held += static_cast<std::size_t>(put);
    ASSERT_EQ(errno, EAGAIN);
    ChildSetup setup;
    setup.out_fd = anonymous_file();
    setup.err_fd = err_pipe[1];
    RunResult result;
    std::vector<std::string> argv = {"satroute"};
    for (std::string& arg : with_files("Nobody", "GW"))
        argv.push_back(std::move(arg));
    const pid_t pid = spawn(argv, setup);
    ::close(err_pipe[1]);
    ::usleep(300 * 1000);  // the stop comes while the pipe is full
    std::string err;
    char buffer[4096];
    for (ssize_t got; (got = ::read(err_pipe[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) err.append(buffer, static_cast<std::size_t>(got));
        if (got < 0 && errno != EINTR) break;
    }
    ::close(err_pipe[0]);
    if (pid > 0) wait_for(pid, result);
    result.out = read_all(setup.out_fd);
    ::close(setup.out_fd);

    ASSERT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, kExitStop);
    EXPECT_EQ(result.out, "");
    ASSERT_GE(err.size(), held);
    EXPECT_EQ(err.substr(0, held), std::string(held, 'x'));
    if (const auto message = stop_message(err.substr(held))) {
        EXPECT_EQ(*message, "start node \"Nobody\" is not in the network");
    }
}

// Names in stop messages are cut like other long texts, so that a diagnostic stays one short line.
TEST(SatrouteStops, HugeNamesAreCutInMessages) {
    ScratchDir dir;
    const std::string huge(1 << 20, 'n');
    const std::string links = dir.write("links.csv", "Source,Dest,Range\nU," + huge + ",-1\n");
    const std::string shown = "\"" + std::string(64, 'n') + "\"... (1048576 bytes)";
    const std::string long_start(100000, 's');
    const struct {
        std::vector<std::string> args;
        std::string stop;
    } cases[] = {
        {{"U", "GW", "header_only.csv", links, "header_only.csv"},
         "the link from \"U\" to " + shown +
             " has a negative cost (-1999.9); routes are searched only over links that cost "
             "zero or more"},
        {{long_start, "GW", "header_only.csv", links, "header_only.csv"},
         "start node \"" + std::string(64, 's') + "\"... (100000 bytes) is not in the network"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {"satroute"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult result = run(argv);
        ASSERT_EQ(result.signal, 0);
        EXPECT_EQ(result.exit_status, kExitStop);
        EXPECT_EQ(result.out, "");
        EXPECT_LT(result.err.size(), 1000u);
        if (const auto message = stop_message(result.err)) {
            EXPECT_EQ(*message, c.stop);
        }
    }
}

}  // namespace
