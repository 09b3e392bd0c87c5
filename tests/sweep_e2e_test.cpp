// End-to-end tests of satroute-sweep: run the built binary as a user would, in tests/fixtures/,
// on the three-step series in series/ (and the faulty step in sweep/bad/), and check its standard
// output, standard error and exit status; the rows are held against the library's sweep.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <satroute/sweep.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "csv/csv_writer.h"
#include "e2e_harness.h"

namespace {

// The build must define this macro, and SATROUTE_FIXTURES and SATROUTE_VERSION_STRING too, or the
// tests do not compile.
constexpr const char* kBinary = SATROUTE_SWEEP_BIN;
constexpr const char* kWorkDir = SATROUTE_FIXTURES;
// The names are relative because the command is started in kWorkDir and repeats them as given in
// its messages, so the expected notes can quote them. A folder's index here is the step number in
// the rows: series/step-00001 gives the rows that begin with "1,".
const std::vector<std::string> kSteps = {"series/step-00000", "series/step-00001",
                                         "series/step-00002"};
// The tail of an argument error. It starts with "; " so that it can be appended straight to the
// message, and it ends the output with a line end. Errors about files or data come without it.
const std::string kUsage =
    "; usage: satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... [--cost RULE] "
    "[--routes] [--changes [--change-detail]] [--safe-csv] [--first K] [--last J] [--] "
    "STEP_DIR...\n";

using e2e::kExitFailure;
using e2e::kExitStop;
using e2e::kNoSuchFileLine;
using e2e::RunResult;

// Runs satroute-sweep with `args` in the fixture directory, stdin from /dev/null.
RunResult run(const std::vector<std::string>& args) {
    // The program name goes first, as argv[0]; the options and folders follow in the order given.
    std::vector<std::string> argv = {"satroute-sweep"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_program(kBinary, kWorkDir, argv);
}

// Takes `args` by value, so the caller's list is left as it was and calls can be nested. The order
// matters: with({"--first", "1"}, kSteps) puts the option before the folders, and a bare option
// that needs a value would take the first folder as its value.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The library's rows of the series, in the command's CSV.
std::string expected_rows(const satroute::SweepQuestion& question, bool routes,
                          const satroute::CostRule& cost = {}) {
    // The library is called in the test's own process, which need not be running in the fixture
    // directory, so the folders are given here with kWorkDir in front.
    std::vector<std::filesystem::path> folders;
    for (const std::string& step : kSteps)
        folders.push_back(std::filesystem::path(kWorkDir) / step);
    const auto swept = satroute::sweep(folders, question, {.routes = routes, .cost = cost});
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded and an empty text returned. The test that asked then also fails its comparison,
    // since the command's output has at least a header.
    if (const auto* failure = std::get_if<satroute::SweepFailure>(&swept)) {
        ADD_FAILURE() << failure->describe();
        return {};
    }
    // The header and the rows below must change together: `route` stands between `hops` and
    // `length_km`, and only when routes are asked for.
    std::string text = routes ? "step,start,goal,cost,hops,route,length_km,delay_ms\n"
                              : "step,start,goal,cost,hops,length_km,delay_ms\n";
    for (const satroute::SweepRow& row : std::get<std::vector<satroute::SweepRow>>(swept)) {
        // The names are appended as they are, without quoting. This holds for the series, but a
        // name with a comma or a quote would need append_csv_field here.
        text += std::to_string(row.step) + "," + row.start + ",";
        if (row.goal) {
            text += *row.goal + ",";
            satroute::append_csv_number(text, row.cost);
            text += "," + std::to_string(row.hops);
        } else {
            // Without a goal the goal and hops fields stay empty and the cost is infinite. For
            // UT_Nobody at step 1 the pieces "1,UT_Nobody,", ",inf," and ",inf,inf" join into
            // "1,UT_Nobody,,inf,,inf,inf".
            text += ",inf,";
        }
        // A route is encoded twice: its names become one CSV record, and that record becomes one
        // field of the row. The commas between the names therefore put the whole route in quotes.
        // A row without a goal keeps the separator with nothing after it, so the column count
        // stays the same.
        if (routes) {
            std::string record;
            satroute::append_csv_record(record, row.route);
            text += ",";
            if (row.goal) satroute::append_csv_field(text, record);
        }
        text += ",";
        satroute::append_csv_number(text, row.length_km);
        text += ",";
        satroute::append_csv_number(text, row.delay_ms);
        text += "\n";
    }
    return text;
}

TEST(SweepCommand, RowsAreTheLibrarysSweep) {
    // No question is given here, so this also pins down that the best gateway is the default; the
    // next run asks for it by name.
    const RunResult best = run(kSteps);
    EXPECT_EQ(best.exit_status, 0);
    EXPECT_EQ(best.err, "");
    EXPECT_EQ(best.out, expected_rows(satroute::BestGateway{}, false));

    const RunResult routes = run(with({"--routes", "--best-gateway"}, kSteps));
    EXPECT_EQ(routes.exit_status, 0);
    EXPECT_EQ(routes.out, expected_rows(satroute::BestGateway{}, true));
    // Guards against an empty or unquoted route column, which could pass the comparison above if
    // the library gave the same.
    EXPECT_NE(routes.out.find(",\"UT_Wellington,SAT1-"), std::string::npos);

    // Must list the same pairs, in the same order, as sweep/pairs.csv, because the two outputs are
    // compared as text.
    satroute::Pairs pairs{{{"UT_Wellington", "GW_Madrid"},
                           {"UT_Stockholm", "GW_Sydney"},
                           {"UT_Nobody", "GW_Madrid"},
                           {"UT_Wellington", "GW_London"}}};
    const RunResult paired = run(with({"--pairs", "sweep/pairs.csv"}, kSteps));
    EXPECT_EQ(paired.exit_status, 0);
    EXPECT_EQ(paired.out, expected_rows(pairs, false));
    // The line ends on both sides make this match a whole row, and the leading 1 shows that the
    // missing start is still reported after step 0.
    EXPECT_NE(paired.out.find("\n1,UT_Nobody,,inf,,inf,inf\n"), std::string::npos);
    // A name that no step has is noted at each step, and the sweep goes on.
    std::string notes;
    // One note for each step, in step order. They go to standard error, so the rows on standard
    // output stay plain CSV, and the exit status stays 0.
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        notes += "satroute-sweep: step " + std::to_string(i) + " (\"" + kSteps[i] +
                 "\"): start node \"UT_Nobody\" is not in the network; its rows at this step "
                 "have no route\n";
    }
    EXPECT_EQ(paired.err, notes);

    // By another cost rule: every step loaded by it.
    for (const auto& rule : {satroute::CostRule::hops(), satroute::CostRule::range()}) {
        // The rule's own name() is used as the argument, so the name the library gives a rule must
        // be one the command accepts.
        const RunResult ruled = run(with({"--cost", rule.name(), "--routes"}, kSteps));
        EXPECT_EQ(ruled.exit_status, 0) << ruled.out;
        EXPECT_EQ(ruled.out, expected_rows(satroute::BestGateway{}, true, rule));
        // The routes must differ from the run without --cost, or the fixture could not show that
        // the option has an effect.
        EXPECT_NE(ruled.out, routes.out) << rule.name();
    }
    // One letter short of "hops": a rule's name must match exactly. Argument errors are printed on
    // standard output with status 1, unlike the notes above.
    const RunResult unknown = run(with({"--cost", "hop"}, kSteps));
    EXPECT_EQ(unknown.exit_status, 1);
    EXPECT_EQ(unknown.out,
              "Problem parsing arguments: unknown cost rule \"hop\": the rules are weighted, "
              "range, hops and column:NAME" +
                  kUsage);
}

// A typo in a pairs file's goal is named with the closest names of the step's network.
TEST(SweepCommand, PairsGoalTypoIsNotedWithTheClosestNames) {
    e2e::ScratchDir scratch;
    const std::string pairs = scratch.write("pairs.csv", "Source,Dest\nUT_Wellington,GW_Madird\n");
    // Two folders are given but --last 0 stops after the first, so exactly one row and one note
    // are expected. The typo swaps two letters, Madird for Madrid, which is near enough for a name
    // to be suggested.
    const RunResult result = run({"--pairs", pairs, "--last", "0", kSteps[0], kSteps[1]});
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.out,
              "step,start,goal,cost,hops,length_km,delay_ms\n0,UT_Wellington,,inf,,inf,inf\n");
    EXPECT_EQ(result.err,
              "satroute-sweep: step 0 (\"series/step-00000\"): goal node \"GW_Madird\" is not in "
              "the network; the closest name in the network: \"GW_Madrid\"; its rows at this step "
              "have no route\n");
}

TEST(SweepCommand, VersionAndAClosedPipe) {
    const RunResult version = run({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, std::string("satroute-sweep ") + SATROUTE_VERSION_STRING + "\n");
    EXPECT_EQ(version.err, "");
    // A reader that has gone (`| head -2`) wants nothing more: the run ends quietly.
    std::vector<std::string> argv = {"satroute-sweep"};
    // The arguments are put together by hand because run() collects the output, while this run
    // needs a pipe that nobody reads.
    argv.insert(argv.end(), kSteps.begin(), kSteps.end());
    const RunResult piped = e2e::run_into_closed_pipe(kBinary, kWorkDir, argv);
    // Writing to a pipe without a reader raises SIGPIPE, which by default kills the process. This
    // is checked first and fatally, since an exit status means nothing for a process ended by a
    // signal.
    ASSERT_EQ(piped.signal, 0) << piped.err;
    EXPECT_EQ(piped.exit_status, 0);
    EXPECT_EQ(piped.err, "");
}

TEST(SweepCommand, RangesOfStepsJoinIntoTheWholeSeries) {
    // Joining matters more for changes than for rows: the tail starts at step 1, and its first
    // change rows compare that step with step 0, so the folder before --first must still be
    // loaded.
    for (const bool changes : {false, true}) {
        const std::vector<std::string> mode =
            changes ? std::vector<std::string>{"--changes"} : std::vector<std::string>{};
        const RunResult whole = run(with(mode, kSteps));
        ASSERT_EQ(whole.exit_status, 0) << whole.out << whole.err;
        // The two ranges do not overlap: step 0 here, steps 1 and 2 in the next run. One option
        // has its value as a separate argument and the other after an equals sign, so both
        // spellings are covered.
        const RunResult head = run(with(with(mode, {"--last", "0"}), kSteps));
        const RunResult tail = run(with(with(mode, {"--first=1"}), kSteps));
        ASSERT_EQ(head.exit_status, 0);
        ASSERT_EQ(tail.exit_status, 0);
        // The offset just past the first line end. Both parts print the header, so the tail's copy
        // is cut off before joining.
        const std::size_t header = whole.out.find('\n') + 1;
        EXPECT_EQ(head.out + tail.out.substr(header), whole.out) << "changes: " << changes;
    }
    const RunResult changes = run(with({"--changes"}, kSteps));
    EXPECT_EQ(changes.out.substr(0, changes.out.find('\n')),
              "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,old_length_km,"
              "new_length_km,old_delay_ms,new_delay_ms");
    // More than one line end means at least one row below the header; without this the joining
    // test above could pass on empty change lists.
    EXPECT_GT(std::count(changes.out.begin(), changes.out.end(), '\n'), 1);
    EXPECT_NE(changes.out.find(",true,"), std::string::npos);
}

// sweep/collision: UT_Base routes through SAT_c6e1261cc4600b0c0 to GW_Alpha at step 0, through
// SAT_e04577d674e58e2a0 (a name with the same 64-bit FNV-1a hash, so one route digest for both
// routes) to GW_Alpha at step 1, and through it to GW_Beta at step 2: the path alone changes,
// then the goal alone.
TEST(SweepCommand, ChangesAreFoundWhenTwoRoutesShareADigest) {
    const std::vector<std::string> steps = {
        "sweep/collision/step-00000", "sweep/collision/step-00001", "sweep/collision/step-00002"};
    const std::string header =
        "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,old_length_km,"
        "new_length_km,old_delay_ms,new_delay_ms";
    // Unlike `header`, this one ends with its line end, which is why the cases add "\n" after
    // `header` but not after `detail`.
    const std::string detail = header + ",goal_changed,path_changed\n";
    // Every route is 1200 km long: 4.002769142377825 ms.
    const std::string both = "1200,1200,4.002769142377825,4.002769142377825";
    // An empty `out` marks the case whose arguments are refused, and the loop below then expects
    // the fixed message and skips the other checks. An empty `err` means that nothing may be
    // written to standard error.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string err = {};
    };
    // route_changed is true when either the path or the goal changes, and the detail columns tell
    // which. Step 1 gives false,true (another satellite, same gateway) and step 2 gives true,false
    // (same satellite, another gateway), so the goal does not count as part of the path. With the
    // pair fixed to GW_Alpha, step 2 loses the route: empty new goal, infinite new values, and
    // both columns true.
    const std::vector<Case> cases = {
        {{"--changes"},
         header + "\n1,UT_Base,GW_Alpha,GW_Alpha,1001852.6,1001852.6,true," + both +
             "\n2,UT_Base,GW_Alpha,GW_Beta,1001852.6,1001852.6,true," + both + "\n"},
        {{"--changes", "--change-detail"},
         detail + "1,UT_Base,GW_Alpha,GW_Alpha,1001852.6,1001852.6,true," + both +
             ",false,true\n2,UT_Base,GW_Alpha,GW_Beta,1001852.6,1001852.6,true," + both +
             ",true,false\n"},
        {{"--change-detail=", "--changes"}, ""},  // takes no value
        {{"--changes", "--change-detail", "--pairs", "sweep/collision/pairs.csv"},
         detail + "1,UT_Base,GW_Alpha,GW_Alpha,1001852.6,1001852.6,true," + both +
             ",false,true\n2,UT_Base,GW_Alpha,,1001852.6,inf,true,1200,inf,4.002769142377825,inf,"
             "true,true\n",
         // A goal out of view at a step is noted, and the run goes on.
         "satroute-sweep: step 2 (\"sweep/collision/step-00002\"): goal node \"GW_Alpha\" is not "
         "in the network; its rows at this step have no route\n"},
        {{"--changes", "--change-detail", "--first", "2"},
         detail + "2,UT_Base,GW_Alpha,GW_Beta,1001852.6,1001852.6,true," + both + ",true,false\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = run(with(c.args, steps));
        // This case must be refused even though --changes is also given, so the fault is the "="
        // with nothing after it, not a missing option.
        if (c.out.empty()) {
            EXPECT_EQ(result.exit_status, 1);
            EXPECT_EQ(result.out,
                      "Problem parsing arguments: option --change-detail takes no value" + kUsage);
            continue;
        }
        EXPECT_EQ(result.exit_status, 0) << c.args[0];
        EXPECT_EQ(result.err, c.err);
        EXPECT_EQ(result.out, c.out) << c.args.size();
    }
}

// The detail columns follow the plain change rows, which stay as they were.
TEST(SweepCommand, ChangeDetailAddsTwoColumnsToTheSameRows) {
    const RunResult plain = run(with({"--changes"}, kSteps));
    const RunResult detail = run(with({"--changes", "--change-detail"}, kSteps));
    ASSERT_EQ(plain.exit_status, 0);
    ASSERT_EQ(detail.exit_status, 0);
    std::istringstream plain_lines(plain.out);
    std::istringstream detail_lines(detail.out);
    std::string a;
    std::string b;
    std::size_t rows = 0;
    // The two outputs are read in step, line by line. The assertions inside are fatal because,
    // once a line is missing or out of place, the later pairs would no longer belong together.
    while (std::getline(plain_lines, a)) {
        ASSERT_TRUE(std::getline(detail_lines, b));
        // The comma after the plain row makes sure its last number is complete: "4.0" alone would
        // also be the beginning of "4.05".
        ASSERT_TRUE(b.starts_with(a + ",")) << a << "\n" << b;
        // What is left keeps its leading comma, so the expected texts below start with one too.
        const std::string added = b.substr(a.size());
        // The first line is the header. It is counted as well, so the final check for more than 2
        // lines asks for at least two change rows.
        if (rows++ == 0) {
            EXPECT_EQ(added, ",goal_changed,path_changed");
            continue;
        }
        // false,false is left out on purpose: a row where neither the goal nor the path changed
        // should not be there at all.
        EXPECT_TRUE(added == ",true,true" || added == ",true,false" || added == ",false,true") << b;
        // goal_changed says whether the goals differ.
        const std::size_t start = a.find(',', a.find(',') + 1) + 1;
        // Cuts out the third and fourth fields, old_goal and new_goal. In
        // "1,UT_Base,GW_Alpha,GW_Beta,..." start is 10, middle 18 and end 26, which gives GW_Alpha
        // and GW_Beta. Counting commas works only while the names hold none, as in this series.
        const std::size_t middle = a.find(',', start);
        const std::size_t end = a.find(',', middle + 1);
        const bool goals_differ =
            a.substr(start, middle - start) != a.substr(middle + 1, end - middle - 1);
        EXPECT_EQ(added.starts_with(",true"), goals_differ) << b;
    }
    // The detailed output must end together with the plain one, with no rows of its own.
    EXPECT_FALSE(std::getline(detail_lines, b));
    EXPECT_GT(rows, 2u);
}

TEST(SweepCommand, AvoidLeavesEveryUserWithoutARoute) {
    // Every gateway of the series left out: no user reaches one.
    const RunResult run_result =
        run(with({"--avoid", "sweep/no_gateways.csv", "--last", "0"}, kSteps));
    EXPECT_EQ(run_result.exit_status, 0) << run_result.out;
    std::istringstream lines(run_result.out);
    std::string line;
    // Skips the header, so that only data rows are tested and counted.
    std::getline(lines, line);
    int rows = 0;
    while (std::getline(lines, line)) {
        ++rows;
        // Empty goal, infinite cost, empty hops, infinite length and delay: the same shape that
        // expected_rows builds for a row without a goal.
        EXPECT_TRUE(line.ends_with(",,inf,,inf,inf")) << line;
    }
    // A user without a route keeps its row. The count also keeps the loop above from passing when
    // there are no rows to look at.
    EXPECT_EQ(rows, 5);
}

// Where the message is expected depends on the status. With 1 (bad arguments, or a file that is
// not there) it is in `out` and standard error is empty. With 101 (a fault in the data) it is in
// `err`, and `out` holds the rows printed before the fault, if there were any.
struct FailureCase {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;  // standard error without the command name and line end; empty: none
};

TEST(SweepCommand, FailuresByCase) {
    // Shared by two cases, since "nowhere" is the second folder in both and is counted from 0. It
    // has no usage text because the arguments themselves are well formed.
    const std::string missing_step =
        "Error: step 1 (\"nowhere\"): gateway file \"nowhere/gateways.csv\": No such file or "
        "directory (os error 2)\n";
    // The missing folder cases expect no rows at all, so the folders are looked for before the
    // first one is swept; with --changes --first 2 that includes step 1, the base of the
    // comparison. A faulty file is found only when its step is reached, so the rows of step 0 are
    // already out. Their text is the series' output cut at "\n1,", which drops the last row's line
    // end, so it is added again.
    const std::vector<FailureCase> cases = {
        {"no folder", {}, 1, "Problem parsing arguments: no step folder given" + kUsage, ""},
        {"unknown option",
         {"--fast", "x"},
         1,
         "Problem parsing arguments: unknown option \"--fast\"" + kUsage,
         ""},
        {"a step number that is not one", with({"--first", "1x"}, kSteps), 1,
         "Problem parsing arguments: option --first needs a step number (0, 1, ...), found "
         "\"1x\"" +
             kUsage,
         ""},
        {"last past the folders", with({"--last", "3"}, kSteps), 1,
         "Problem parsing arguments: --last 3 is past the last of the 3 step folders (counted "
         "from 0)" +
             kUsage,
         ""},
        {"first after last", with({"--first", "2", "--last", "1"}, kSteps), 1,
         "Problem parsing arguments: --first 2 is after the last step 1" + kUsage, ""},
        {"two questions", with({"--best-gateway", "--pairs", "sweep/pairs.csv"}, kSteps), 1,
         "Problem parsing arguments: --best-gateway and --pairs ask different questions: give "
         "one" +
             kUsage,
         ""},
        {"routes with changes", with({"--routes", "--changes"}, kSteps), 1,
         "Problem parsing arguments: --routes adds a column to the rows, not to --changes" + kUsage,
         ""},
        {"change detail without changes", with({"--change-detail"}, kSteps), 1,
         "Problem parsing arguments: --change-detail adds columns to --changes: give --changes "
         "too" +
             kUsage,
         ""},
        // A value given twice is refused, whichever it would have kept; lists repeat.
        {"first twice", with({"--first", "2", "--first", "0"}, kSteps), 1,
         "Problem parsing arguments: option --first given twice (2 and 0): give it once" + kUsage,
         ""},
        {"last twice, the same value", with({"--last=1", "--last", "1"}, kSteps), 1,
         "Problem parsing arguments: option --last given twice (1 and 1): give it once" + kUsage,
         ""},
        {"pairs twice", with({"--pairs", "sweep/pairs.csv", "--pairs=sweep/pairs.csv"}, kSteps), 1,
         "Problem parsing arguments: option --pairs given twice" + kUsage, ""},
        {"safe-csv with a value", with({"--safe-csv=no"}, kSteps), 1,
         "Problem parsing arguments: option --safe-csv takes no value" + kUsage, ""},
        // An empty name is not the working directory (sweep/unsafe holds a step's files).
        {"an empty step folder",
         {"sweep/unsafe", ""},
         1,
         "Problem parsing arguments: the name of step folder 1 (counted from 0) is empty: name "
         "the folder, \".\" for the working directory" +
             kUsage,
         ""},
        {"an empty step folder after --",
         {"--", ""},
         1,
         "Problem parsing arguments: the name of step folder 0 (counted from 0) is empty: name "
         "the folder, \".\" for the working directory" +
             kUsage,
         ""},
        {"a missing step folder, found before any is read",
         {"series/step-00000", "nowhere", "sweep/bad"},
         1,
         missing_step,
         ""},
        {"a missing step folder before the first, needed for its changes",
         {"--changes", "--first", "2", "series/step-00000", "nowhere", "series/step-00002"},
         1,
         missing_step,
         ""},
        {"a missing pairs file", with({"--pairs", "nope.csv"}, kSteps), 1,
         "Error: pairs file \"nope.csv\": No such file or directory (os error 2)\n", ""},
        {"a faulty step after a good one",
         {"series/step-00000", "sweep/bad"},
         101,
         expected_rows(satroute::BestGateway{}, false)
                 .substr(0, expected_rows(satroute::BestGateway{}, false).find("\n1,")) +
             "\n",
         "step 1 (\"sweep/bad\"): satellite file \"sweep/bad/satellites.csv\": field count error "
         "at line 3 (byte 26, record 2): expected 3 fields, found 2"},
        // The message names the columns a pairs file needs, not those of an avoid file.
        {"a pairs file of nodes", with({"--pairs", "sweep/pairs_nodes.csv"}, kSteps), 101, "",
         "pairs file \"sweep/pairs_nodes.csv\": decode error at line 1 (byte 0, record 0): the "
         "header names no `Source` and `Dest` columns: a pairs file has a start (`Source`) and a "
         "goal (`Dest`) on each row"},
    };
    for (const FailureCase& c : cases) {
        const RunResult result = run(c.args);
        // `what` is printed with a failed check, because the cases share these three lines and
        // would otherwise be hard to tell apart.
        EXPECT_EQ(result.exit_status, c.status) << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
        // A fault in the data is one plain line naming the command.
        EXPECT_EQ(result.err, c.err.empty() ? "" : "satroute-sweep: " + c.err + "\n") << c.what;
    }
}

// Names that a spreadsheet takes for formulas (=1+1, -U2, "@U3,x", +GW), a terminal escape
// (U ESC [2J), a right-to-left override (S U+202E 2) and a backslash (U\5), in sweep/unsafe/: byte
// for byte by default, shown safe with --safe-csv, in the rows and in the change rows.
TEST(SweepCommand, SafeCsvForSpreadsheetsAndTerminals) {
    const RunResult exact = run({"--routes", "sweep/unsafe"});
    EXPECT_EQ(exact.exit_status, 0) << exact.out << exact.err;
    // "@U3,x" shows the double encoding: the comma puts the name in quotes within the route, and
    // the quotes are doubled when the route becomes a field, giving """@U3,x"",S1,+GW". The
    // literal for the override character is split before the 2 because a hex escape takes in as
    // many hex digits as follow, so \xae2 would be read as one escape.
    EXPECT_EQ(exact.out,
              "step,start,goal,cost,hops,route,length_km,delay_ms\n"
              "0,=1+1,+GW,20002.141,2,\"=1+1,S1,+GW\",11,0.036692050471796724\n"
              "0,-U2,+GW,20022.785,3,\"-U2,S\xe2\x80\xae"
              "2,S1,+GW\",17,0.05670589618368584\n"
              "0,\"@U3,x\",+GW,20008.423,2,\"\"\"@U3,x\"\",S1,+GW\",13,0.04336333237575977\n"
              "0,U\x1b[2J,+GW,20011.564,2,\"U\x1b[2J,S1,+GW\",14,0.04669897332774128\n"
              "0,U\\5,+GW,20014.705,2,\"U\\5,S1,+GW\",15,0.050034614279722806\n");

    const RunResult safe = run({"--routes", "--safe-csv", "sweep/unsafe"});
    EXPECT_EQ(safe.exit_status, 0) << safe.out << safe.err;
    EXPECT_EQ(safe.err, "");
    EXPECT_EQ(safe.out,
              "step,start,goal,cost,hops,route,length_km,delay_ms\n"
              "0,\"'=1+1\",\"'+GW\",20002.141,2,\"\"\"'=1+1\"\",S1,\"\"'+GW\"\"\",11,"
              "0.036692050471796724\n"
              "0,\"'-U2\",\"'+GW\",20022.785,3,\"\"\"'-U2\"\",S\\u{202e}2,S1,\"\"'+GW\"\"\",17,"
              "0.05670589618368584\n"
              "0,\"'@U3,x\",\"'+GW\",20008.423,2,\"\"\"'@U3,x\"\",S1,\"\"'+GW\"\"\",13,"
              "0.04336333237575977\n"
              "0,U\\u{1b}[2J,\"'+GW\",20011.564,2,\"U\\u{1b}[2J,S1,\"\"'+GW\"\"\",14,"
              "0.04669897332774128\n"
              "0,U\\\\5,\"'+GW\",20014.705,2,\"U\\\\5,S1,\"\"'+GW\"\"\",15,"
              "0.050034614279722806\n");

    // The series' first step has none of these users: they lose their routes there.
    const RunResult changes = run({"--changes", "--safe-csv", "sweep/unsafe", kSteps[0]});
    EXPECT_EQ(changes.exit_status, 0) << changes.out << changes.err;
    // sweep/unsafe is step 0 here and the series' folder is step 1. Each row has the old goal and
    // numbers, an empty new goal and infinite new values. These rows come after those of the users
    // the series' step has, which is why the check looks at the end of the output.
    const std::string lost =
        "1,\"'=1+1\",\"'+GW\",,20002.141,inf,true,11,inf,0.036692050471796724,inf\n"
        "1,\"'-U2\",\"'+GW\",,20022.785,inf,true,17,inf,0.05670589618368584,inf\n"
        "1,\"'@U3,x\",\"'+GW\",,20008.423,inf,true,13,inf,0.04336333237575977,inf\n"
        "1,U\\u{1b}[2J,\"'+GW\",,20011.564,inf,true,14,inf,0.04669897332774128,inf\n"
        "1,U\\\\5,\"'+GW\",,20014.705,inf,true,15,inf,0.050034614279722806,inf\n";
    EXPECT_TRUE(changes.out.ends_with(lost)) << changes.out;
    // The series' own names, and the numbers, as without --safe-csv.
    const RunResult plain_changes = run({"--changes", "sweep/unsafe", kSteps[0]});
    // The same length is cut from both outputs. That works because the part before the lost rows
    // holds just the header and names that --safe-csv leaves alone; one changed byte there would
    // shift or break the match.
    EXPECT_EQ(changes.out.substr(0, changes.out.size() - lost.size()),
              plain_changes.out.substr(0, changes.out.size() - lost.size()));
}

TEST(SweepCommand, HelpPrintsTheUsage) {
    const RunResult help = run({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    // The help has its own opening, with a capital letter and no leading "; ", so it is not
    // compared with kUsage.
    EXPECT_TRUE(help.out.starts_with("Usage: satroute-sweep [--best-gateway | --pairs FILE]"));
    EXPECT_NE(help.out.find("--changes"), std::string::npos);
    // The two leading spaces and the text after the name pick out the option's own line in the
    // list; the usage line also holds --change-detail, but in brackets.
    EXPECT_NE(help.out.find("  --change-detail with --changes, add the columns goal_changed"),
              std::string::npos);
    EXPECT_EQ(help.err, "");
}

}  // namespace
