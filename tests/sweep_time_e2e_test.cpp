// satroute-sweep's forwarding state, handover kinds and summaries, and progress line, run as a
// user runs the command: the forwarding rows against the library's ForwardingSweep of the same
// series, handovers on the hand-made series tests/fixtures/handover (see its README), and the
// progress line with standard error on a pseudo-terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <satroute/constellation.h>
#include <satroute/forwarding.h>
#include <satroute/orbit.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "csv/csv_writer.h"
#include "e2e_harness.h"

namespace {

constexpr const char* kBinary = SATROUTE_SWEEP_BIN;
// The command is started in this folder, so the step folders below can be relative and its
// messages show them as short names such as "sweep/bad".
constexpr const char* kWorkDir = SATROUTE_FIXTURES;
const std::vector<std::string> kSteps = {"series/step-00000", "series/step-00001",
                                         "series/step-00002"};
const std::vector<std::string> kHandover = {"handover/step-00000", "handover/step-00001",
                                            "handover/step-00002", "handover/step-00003",
                                            "handover/step-00004", "handover/step-00005"};
// Follows the problem in the message for arguments that were refused, which is why it begins with
// a semicolon. The command prints that message on standard output.
const std::string kUsage =
    "; usage: satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... [--cost RULE] "
    "[--routes] [--changes [--change-detail]] [--safe-csv] [--first K] [--last J] [--] "
    "STEP_DIR...\n";

using e2e::RunResult;

RunResult run(const std::vector<std::string>& args) {
    // The first entry is the program's own name, as argv[0]; the arguments of the test come after
    // it.
    std::vector<std::string> argv = {"satroute-sweep"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_program(kBinary, kWorkDir, argv);
}

// Takes args by value, so the shared lists such as kSteps and a case's options stay as they are.
// What is in more goes behind args: options first, step folders after them.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// The library's forwarding sweep of `steps`, in the command's CSV.
std::string expected_forwarding(const std::vector<std::string>& steps,
                                const satroute::Forwarding& question, bool changes) {
    // Gathers the states of the steps. They are added in step order, and rows() or changes() is
    // read once all are in.
    satroute::ForwardingSweep swept;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        auto answered = satroute::forwarding_step(
            step, std::filesystem::path(kWorkDir) / steps[step], question);
        if (auto* failure = std::get_if<satroute::SweepFailure>(&answered)) {
            ADD_FAILURE() << failure->describe();
            return {};
        }
        // add() gives nullopt when it took the state, anything else is a failure of the test.
        EXPECT_EQ(swept.add(std::get<satroute::ForwardingState>(answered)), std::nullopt);
    }
    const satroute::ForwardingColumns columns = changes ? swept.changes() : swept.rows();
    // Names are stored as indexes into swept.names(). The index for no name becomes an empty
    // field, as for the next hop at the goal itself.
    const auto name = [&](std::uint32_t index) {
        return index == satroute::kNoForwardingName ? std::string() : swept.names()[index];
    };
    std::string text = changes ? "step,node,goal,old_next_hop,next_hop,hops,cost,length_km,"
                                 "delay_ms\n"
                               : "step,node,goal,next_hop,hops,cost,length_km,delay_ms\n";
    for (std::size_t i = 0; i < columns.size(); ++i) {
        text += std::to_string(columns.step[i]) + "," + name(columns.node[i]) + "," +
                name(columns.goal[i]) + ",";
        if (changes) text += name(columns.old_next_hop[i]) + ",";
        text += name(columns.next_hop[i]) + ",";
        // The gone column is looked at for change rows only. A node that lost its route has its
        // hops left empty, not written as 0, which would mean the goal itself.
        if (!changes || columns.gone[i] == 0) text += std::to_string(columns.hops[i]);
        text += ",";
        satroute::append_csv_number(text, columns.cost[i]);
        // Length and delay of a node that lost its route are NaN and become empty fields, while
        // its cost is written as inf. Such a row reads 4,SAT3,GW_B,SAT6,,,inf,, with the old next
        // hop kept and nothing for the new one.
        for (const double measure : {columns.length_km[i], columns.delay_ms[i]}) {
            text += ",";
            if (!std::isnan(measure)) satroute::append_csv_number(text, measure);  // NaN: gone
        }
        text += "\n";
    }
    return text;
}

// The library is asked the same question as the command, and the two texts must be equal byte for
// byte, header, order and number format included.
TEST(SweepForwarding, RowsAndChangesAreTheLibrarysForwardingSweep) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        satroute::Forwarding question;
        bool changes;
    };
    // An empty question stands for all gateways as goals. The named goals use both spellings, --to
    // NAME and --to=NAME, one goal is a user terminal, and the last case gives --forwarding after
    // the options that depend on it.
    const std::vector<Case> cases = {
        {"every gateway", {"--forwarding"}, {}, false},
        {"every gateway, changes", {"--forwarding", "--changes"}, {}, true},
        {"goals named",
         {"--forwarding", "--to", "GW_Madrid", "--to=UT_Wellington"},
         {{{"GW_Madrid", "UT_Wellington"}}},
         false},
        {"goals named, changes",
         {"--changes", "--to", "GW_London", "--forwarding"},
         {{{"GW_London"}}},
         true},
    };
    for (const Case& c : cases) {
        const RunResult result = run(with(c.args, kSteps));
        EXPECT_EQ(result.exit_status, 0) << c.what << result.err;
        EXPECT_EQ(result.err, "") << c.what;
        EXPECT_EQ(result.out, expected_forwarding(kSteps, c.question, c.changes)) << c.what;
    }
    // Ranges of steps join into the whole series, changes too (step K-1 is read for step K's).
    for (const bool changes : {false, true}) {
        // --last 1 writes steps 0 and 1 and --first 2 writes step 2, so the two runs share no step
        // and leave none out.
        std::vector<std::string> mode = {"--forwarding"};
        if (changes) mode.push_back("--changes");
        const RunResult whole = run(with(mode, kSteps));
        const RunResult head = run(with(with(mode, {"--last", "1"}), kSteps));
        const RunResult tail = run(with(with(mode, {"--first", "2"}), kSteps));
        ASSERT_EQ(tail.exit_status, 0) << tail.err;
        // The place after the header line. Each run writes its own header, so that of the second
        // part is cut off before the parts are joined.
        const std::size_t header = whole.out.find('\n') + 1;
        EXPECT_EQ(head.out + tail.out.substr(header), whole.out) << "changes " << changes;
    }
}

TEST(SweepForwarding, ChangesOnTheHandoverSeries) {
    // Toward GW_B (no node at steps 0 and 1): its tree appears at step 2, SAT3 goes through SAT6
    // at step 3, SAT3 and UT_Kiwi lose it at step 4 and find it again at step 5.
    const RunResult result = run(with({"--forwarding", "--changes", "--to", "GW_B"}, kHandover));
    EXPECT_EQ(result.exit_status, 0);
    // Each link is 100 km long, and 100 / 299792.458 s is the delay of 0.33356 ms. A further hop
    // adds 271.8 to the cost. At step 3 UT_Kiwi's route grows to 3 hops because SAT3 now goes
    // through SAT6, but its own next hop is still SAT3, so it has no row there. SAT6 has none at
    // step 4 for the same reason: it keeps GW_B as its next hop.
    EXPECT_EQ(result.out,
              "step,node,goal,old_next_hop,next_hop,hops,cost,length_km,delay_ms\n"
              "2,GW_B,GW_B,,,0,0,0,0\n"
              "2,SAT3,GW_B,,GW_B,1,199990,100,0.33356409519815206\n"
              "2,UT_Kiwi,GW_B,,SAT3,2,200261.8,200,0.6671281903963041\n"
              "3,SAT3,GW_B,GW_B,SAT6,2,200261.8,200,0.6671281903963041\n"
              "3,SAT6,GW_B,,GW_B,1,199990,100,0.33356409519815206\n"
              "4,SAT3,GW_B,SAT6,,,inf,,\n"
              "4,UT_Kiwi,GW_B,SAT3,,,inf,,\n"
              "5,SAT3,GW_B,,SAT6,2,200261.8,200,0.6671281903963041\n"
              "5,UT_Kiwi,GW_B,,SAT3,3,200533.6,300,1.0006922855944562\n");
}

TEST(SweepHandovers, KindsAndSummaryOnTheHandoverSeries) {
    const RunResult kinds = run(with({"--changes", "--handovers"}, kHandover));
    EXPECT_EQ(kinds.exit_status, 0);
    EXPECT_EQ(kinds.err, "");
    // UT_Kiwi shows each kind once. At step 1 the goal and even the cost stay the same and only
    // the satellites differ. At step 2 the gateway is another. At step 3 the gateway stays and the
    // way to it is one link longer, 300 km instead of 200. Steps 4 and 5 lose and find the route,
    // with inf on the side that has none.
    EXPECT_EQ(kinds.out,
              "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,old_length_km,new_"
              "length_km,old_delay_ms,new_delay_ms,kind\n"
              "1,UT_Kiwi,GW_A,GW_A,200261.8,200261.8,true,200,200,0.6671281903963041,0."
              "6671281903963041,first_satellite\n"
              "2,UT_Kiwi,GW_A,GW_B,200261.8,200261.8,true,200,200,0.6671281903963041,0."
              "6671281903963041,gateway\n"
              "3,UT_Kiwi,GW_B,GW_B,200261.8,200533.6,true,200,300,0.6671281903963041,1."
              "0006922855944562,path\n"
              "4,UT_Kiwi,GW_B,,200533.6,inf,true,300,inf,1.0006922855944562,inf,lost\n"
              "5,UT_Kiwi,,GW_B,inf,200533.6,true,inf,300,inf,1.0006922855944562,found\n");
    // With --change-detail the kind comes last; a range's first step is compared with the step
    // before it.
    const RunResult detail =
        run(with({"--changes", "--change-detail", "--handovers", "--first", "3"}, kHandover));
    // Step 3 is the first one written and still has its change row, so step 2 was read for the
    // comparison without being written. The two detail columns stand before the kind.
    EXPECT_EQ(detail.out,
              "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,old_length_km,new_"
              "length_km,old_delay_ms,new_delay_ms,"
              "goal_changed,path_changed,kind\n"
              "3,UT_Kiwi,GW_B,GW_B,200261.8,200533.6,true,200,300,0.6671281903963041,1."
              "0006922855944562,false,true,path\n"
              "4,UT_Kiwi,GW_B,,200533.6,inf,true,300,inf,1.0006922855944562,inf,true,true,lost\n"
              "5,UT_Kiwi,,GW_B,inf,200533.6,true,inf,300,inf,1.0006922855944562,true,true,found\n");

    const RunResult summary = run(with({"--handover-summary"}, kHandover));
    EXPECT_EQ(summary.exit_status, 0);
    // The five counts of 1 for UT_Kiwi are the five change rows above. Its longest stay on one
    // satellite is 3 steps: the changes at step 1 and the loss at step 4 leave steps 1 to 3 for
    // SAT3. UT_Moa has no change at all, so its one satellite lasts through the 6 steps.
    EXPECT_EQ(summary.out,
              "start,occurrence,found,lost,first_satellite,gateway,path,unknown,longest_steps,"
              "longest_satellite\n"
              "UT_Kiwi,0,1,1,1,1,1,0,3,SAT3\n"
              "UT_Moa,0,0,0,0,0,0,0,6,SAT9\n");
    // A pair with no route at all has no satellite.
    const RunResult pairs = run(
        with({"--handover-summary", "--pairs", "handover/pairs.csv", "--last", "1"}, kHandover));
    EXPECT_EQ(pairs.exit_status, 0) << pairs.out << pairs.err;
    // The occurrence tells apart the pairs that begin with the same start, counted from 0. The
    // first has no route in either step, so its longest stay is 0 and the satellite field is
    // empty. The second changes satellite between the two steps, which leaves a stay of 1.
    EXPECT_EQ(pairs.out,
              "start,occurrence,found,lost,first_satellite,gateway,path,unknown,longest_steps,"
              "longest_satellite\n"
              "UT_Kiwi,0,0,0,0,0,0,0,0,\n"
              "UT_Kiwi,1,0,0,1,0,0,0,1,SAT0\n");
}

// Options that do not go together are refused with status 1, the reason and the usage on standard
// output, and nothing on standard error.
TEST(SweepTime, RefusalsByCase) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"forwarding and pairs",
         {"--forwarding", "--pairs", "p.csv"},
         "--forwarding asks its own question: give it without --pairs"},
        {"forwarding and best gateway",
         {"--best-gateway", "--forwarding"},
         "--forwarding asks its own question: give it without --best-gateway"},
        {"forwarding and avoid",
         {"--forwarding", "--avoid", "a.csv"},
         "--avoid goes with --best-gateway or --pairs, not with --forwarding"},
        {"forwarding and routes",
         {"--forwarding", "--routes"},
         "--routes goes with --best-gateway or --pairs, not with --forwarding"},
        {"forwarding and handovers",
         {"--forwarding", "--changes", "--handovers"},
         "--handovers goes with --best-gateway or --pairs, not with --forwarding"},
        {"to without forwarding",
         {"--to", "GW_A"},
         "--to names a goal of --forwarding: give --forwarding too"},
        {"handovers without changes",
         {"--handovers"},
         "--handovers adds the kind column to --changes: give --changes too"},
        {"summary and changes",
         {"--handover-summary", "--changes"},
         "--handover-summary writes its own rows: give it without --changes"},
        {"summary and routes",
         {"--handover-summary", "--routes"},
         "--handover-summary writes its own rows: give it without --routes"},
        {"quiet with a value", {"--quiet=yes"}, "option --quiet takes no value"},
    };
    for (const Case& c : cases) {
        // The step folders are good ones, so the options alone are to blame for the refusal.
        const RunResult result = run(with(c.args, kSteps));
        EXPECT_EQ(result.exit_status, 1) << c.what;
        EXPECT_EQ(result.out, "Problem parsing arguments: " + c.problem + kUsage) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
    }
    // A step that cannot be loaded stops the forwarding sweep as it stops the others.
    const RunResult bad = run({"--forwarding", "series/step-00000", "sweep/bad"});
    // A step that fails to load ends with 101 and a message on standard error, where refused
    // arguments end with 1 and use standard output.
    EXPECT_EQ(bad.exit_status, 101);
    // Only the start of the message is compared. The folder is the second one given, so it is step
    // 1.
    EXPECT_NE(bad.err.find("satroute-sweep: step 1 (\"sweep/bad\"): satellite file "
                           "\"sweep/bad/satellites.csv\": field count error"),
              std::string::npos)
        << bad.err;
}

// --constellation answers the instants as the folders of the same instants are answered.
TEST(SweepConstellation, InstantsAreAnsweredAsTheirFolders) {
    // The file name is joined on directly, so SATROUTE_EXAMPLES has to end with a slash.
    const std::string shells = std::string(SATROUTE_EXAMPLES) + "shells.csv";
    const std::string sites_file = std::string(SATROUTE_EXAMPLES) + "sites.csv";
    const satroute::Instant start = satroute::instant_from_iso8601("2026-12-18T00:00:00Z");
    auto shell_list =
        std::get<std::vector<satroute::WalkerShell>>(satroute::read_shells_file(shells));
    // Built from the same shells file and start that the command gets below, so that both compute
    // the same satellite positions.
    const auto model =
        std::get<satroute::Constellation>(satroute::Constellation::walker(shell_list, start));
    const auto sites = std::get<std::vector<satroute::Site>>(satroute::read_sites_file(sites_file));
    e2e::ScratchDir scratch;
    std::vector<std::string> folders;
    for (int k = 0; k < 3; ++k) {  // 00:00, 00:05, 00:10: --stop falls on the last step
        // The folder's number equals the index of its instant, which keeps the step column the
        // same in both ways of running.
        const std::string folder = scratch.path() + "/step-0000" + std::to_string(k);
        ASSERT_EQ(model.write_link_files({start.unix_seconds + 300.0 * k}, sites, folder),
                  std::nullopt);
        folders.push_back(folder);
    }
    // Later parts of the test replace values by their place in this list: [3] is the sites file
    // and [7] is the stop.
    const std::vector<std::string> instants = {"--constellation", shells,
                                               "--sites",         sites_file,
                                               "--start",         "2026-12-18T00:00:00Z",
                                               "--stop",          "2026-12-18T00:10:00Z",
                                               "--step",          "300"};
    const std::vector<std::vector<std::string>> questions = {
        {},
        {"--changes", "--handovers", "--change-detail"},
        {"--handover-summary"},
        {"--routes", "--first", "1"},
        {"--forwarding", "--to", "GW_London", "--changes"},
        {"--forwarding", "--last", "1"},
        {"--cost", "hops", "--changes"},  // each instant's network made by the rule
        {"--forwarding", "--cost", "range", "--last", "1"},
    };
    for (const auto& question : questions) {
        // The answer from the folders is the reference, so it must have succeeded before the two
        // are compared. Otherwise two failing runs with equal output would pass.
        const RunResult from_folders = run(with(question, folders));
        ASSERT_EQ(from_folders.exit_status, 0) << from_folders.out << from_folders.err;
        const RunResult from_instants = run(with(instants, question));
        EXPECT_EQ(from_instants.exit_status, 0) << from_instants.err;
        EXPECT_EQ(from_instants.err, "");
        // The questions have no names, so a failure shows how many arguments the question had.
        EXPECT_EQ(from_instants.out, from_folders.out) << question.size();
    }
    // A pairs file's name that no instant has is noted at each step, by its instant, as the
    // folders note it by their names; the rows are the folders' rows.
    const std::string pairs =
        scratch.write("pairs.csv", "Source,Dest\nUT_Wellington,GW_London\nUT_Wellingtn,GW_Tokyo\n");
    const RunResult paired_folders = run(with({"--pairs", pairs}, folders));
    const RunResult paired_instants = run(with(instants, {"--pairs", pairs}));
    ASSERT_EQ(paired_folders.exit_status, 0) << paired_folders.err;
    EXPECT_EQ(paired_instants.exit_status, 0) << paired_instants.err;
    EXPECT_EQ(paired_instants.out, paired_folders.out);
    std::string notes;
    // Each text holds the step and its time up to the minute; the seconds and the rest of the note
    // are the same for the three steps.
    for (const char* at : {"0 (2026-12-18T00:00", "1 (2026-12-18T00:05", "2 (2026-12-18T00:10"}) {
        notes += std::string("satroute-sweep: step ") + at +
                 ":00.000000Z): start node \"UT_Wellingtn\" is not in the network; the closest "
                 "name in the network: \"UT_Wellington\"; its rows at this step have no route\n";
    }
    // The whole of standard error is compared, so the note must come once at each step, in step
    // order, with nothing in between.
    EXPECT_EQ(paired_instants.err, notes);
    // A sites file's bad value stops the run in one line naming the file, line, column and value.
    const std::string bad_sites =
        scratch.write("bad_sites.csv",
                      "name,lat_deg,lon_deg,alt_km,role\nGW_A,1,2,0,gateway\nUT_B,1,2,0,router\n");
    std::vector<std::string> with_bad_sites = instants;
    // Takes the place of the sites file in the copied arguments; the rest of the command line
    // stays valid.
    with_bad_sites[3] = bad_sites;
    const RunResult bad_site = run(with_bad_sites);
    EXPECT_EQ(bad_site.exit_status, 101);
    EXPECT_EQ(bad_site.out, "");
    EXPECT_EQ(bad_site.err, "satroute-sweep: " + bad_sites +
                                ":3: column role: expected the role gateway or user (value "
                                "\"router\")\n");
    // The links of an instant have no other number column than the Range.
    const RunResult other_column = run(with(instants, {"--cost", "column:Latency"}));
    EXPECT_EQ(other_column.exit_status, 101);
    EXPECT_EQ(other_column.err,
              "satroute-sweep: step 0 (2026-12-18T00:00:00.000000Z): column Latency: the network "
              "could not be built: cost rule \"column:Latency\": the links of an instant have the "
              "columns Source, Dest and Range only; cost them by weighted, range, hops or "
              "column:Range\n");
    // A stop 7 minutes on takes the instants at 0 and 5 minutes only.
    auto shorter = instants;
    // With a step of 300 s the instants are at 0, 300 and 600 s. The stop is at 420 s, so the
    // third one falls away and the result must be that of the first two folders.
    shorter[7] = "2026-12-18T00:07:00Z";
    EXPECT_EQ(run(with(shorter, {"--handover-summary"})).out,
              run(with({"--handover-summary"}, {folders[0], folders[1]})).out);
    // Nothing after this reads the folders: the one step folder in the cases below comes from the
    // fixtures.
    for (const std::string& folder : folders)
        std::filesystem::remove_all(folder);

    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
    };
    // Refusals that concern the instants. A step of 0 is reported although --sites, --start and
    // --stop are missing as well, so the value is checked before the missing options. The instants
    // are counted from 0, so with three of them --last 3 is one too far. A shells file that cannot
    // be opened is an error without the usage text, but it also ends with status 1.
    const std::vector<Case> cases = {
        {"no sites",
         {"--constellation", shells, "--start", "2026-12-18T00:00:00Z", "--stop",
          "2026-12-18T00:10:00Z", "--step", "300"},
         "Problem parsing arguments: --constellation needs --sites too" + kUsage},
        {"a folder too", with(instants, {"series/step-00000"}),
         "Problem parsing arguments: --constellation makes its steps: give no step folder" +
             kUsage},
        {"a step of 0",
         {"--constellation", shells, "--step", "0"},
         "Problem parsing arguments: option --step needs a number of seconds more than 0, found "
         "\"0\"" +
             kUsage},
        {"sites without a constellation",
         {"--sites", sites_file, "series/step-00000"},
         "Problem parsing arguments: --sites, --start, --stop, --step and --epoch go with "
         "--constellation: give it too" +
             kUsage},
        {"stop before start",
         {"--constellation", shells, "--sites", sites_file, "--start", "2026-12-18T00:10:00Z",
          "--stop", "2026-12-18T00:00:00Z", "--step", "300"},
         "Problem parsing arguments: --stop 2026-12-18T00:00:00Z is before --start "
         "2026-12-18T00:10:00Z" +
             kUsage},
        {"a missing shells file",
         {"--constellation", "nope.csv", "--sites", sites_file, "--start", "2026-12-18T00:00:00Z",
          "--stop", "2026-12-18T00:10:00Z", "--step", "300"},
         "Error: shells file \"nope.csv\": No such file or directory (os error 2)\n"},
        {"last past the instants", with(instants, {"--last", "3"}),
         "Problem parsing arguments: --last 3 is past the last of the 3 instants (counted from "
         "0)" +
             kUsage},
    };
    for (const Case& c : cases) {
        // The arguments are complete as they stand in each case, so no step folders are added
        // here.
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exit_status, 1) << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
        EXPECT_EQ(result.err, "") << c.what;
    }
}

// Runs the command with standard error on a pseudo-terminal: what the terminal shows.
RunResult run_on_terminal(const std::vector<std::string>& args) {
    // openpty() fills in both ends: terminal is the end the test reads, side is the end the
    // command gets as its standard error.
    int terminal = -1;
    int side = -1;
    RunResult result;
    if (openpty(&terminal, &side, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return result;
    }
    // The rows go to a file, not a pipe. The loop below reads the terminal only, and a pipe that
    // nobody empties could fill up and block the command.
    const int out = e2e::anonymous_file();
    std::vector<std::string> argv = {"satroute-sweep"};
    argv.insert(argv.end(), args.begin(), args.end());
    // The child has its own copy of side. The parent must close this one right after the spawn,
    // because the read below would wait for ever while any process still holds that end open.
    const pid_t pid = e2e::spawn(kBinary, kWorkDir, argv, {.out_fd = out, .err_fd = side});
    ::close(side);
    // Read what the terminal shows until the child's side closes (EIO on Linux).
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, buffer, sizeof buffer);
        if (got > 0) {
            result.err.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            // A signal interrupted the read before any data came, so it is tried again. Any other
            // error, and a read of 0 bytes, is the end of the output.
            continue;
        } else {
            break;
        }
    }
    // Waits only after the terminal has been read to its end. A child that writes more than the
    // terminal can hold would block, and waiting for it first would never return.
    e2e::wait_for(pid, result);
    result.out = e2e::read_all(out);
    ::close(out);
    ::close(terminal);
    return result;
}

// The progress line depends on standard error being a terminal, so the same command runs both
// ways, and its rows must not change with it.
TEST(SweepTime, ProgressLineOnATerminalOnly) {
    const RunResult shown = run_on_terminal(kHandover);
    EXPECT_EQ(shown.exit_status, 0);
    EXPECT_EQ(shown.out, run(kHandover).out);  // the rows are the same
    // The terminal's text is gathered with all its redraws, so the line of the start and that of
    // the end can both be found in it.
    EXPECT_NE(shown.err.find("satroute-sweep: 0/6 steps"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("satroute-sweep: 6/6 steps, "), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find(" steps/s"), std::string::npos) << shown.err;
    // The line must be finished, so that a shell prompt starts on a line of its own. A terminal
    // normally turns a newline into carriage return and newline, which is why both endings are
    // accepted.
    EXPECT_TRUE(shown.err.ends_with("\r\n") || shown.err.ends_with("\n")) << shown.err;
    // Forwarding sweeps and --first/--last count only the steps written.
    const RunResult range = run_on_terminal(with({"--forwarding", "--first", "4"}, kHandover));
    EXPECT_NE(range.err.find("satroute-sweep: 2/2 steps, "), std::string::npos) << range.err;

    const RunResult quiet = run_on_terminal(with({"--quiet"}, kHandover));
    EXPECT_EQ(quiet.exit_status, 0);
    EXPECT_EQ(quiet.err, "");
    // --quiet silences the progress line and leaves the rows as they were.
    EXPECT_EQ(quiet.out, shown.out);
    // Not a terminal (a pipe, as run() gives): nothing on standard error.
    EXPECT_EQ(run(kHandover).err, "");
}

}  // namespace
