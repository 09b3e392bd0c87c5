// End-to-end tests of satroute-table: run the built binary as a user would and check its standard
// output, standard error and exit status; read its CSV back with the link files' own reader and
// hold it against the library's answers.
//
// The child runs in tests/fixtures/table/. Its network (gateways.csv, satellites.csv, users.csv)
// has one cheapest route per user and goal: U1, U2 and U3 reach GW_A over 2, 3 and 4 links, U4
// reaches nothing (S5 links only to itself), and GW_B and GW_C are dearer for everyone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <satroute/satroute.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "csv/csv_reader.h"
#include "csv_records.h"
#include "e2e_harness.h"
#include "rows/range.h"

namespace {

using satroute::GoalTree;
using satroute::Network;
using satroute::Route;
using satroute::RouteFailure;

constexpr const char* kBinary = SATROUTE_TABLE_BIN;
constexpr const char* kWorkDir = SATROUTE_FIXTURES "table";
const std::string kExamples = SATROUTE_EXAMPLES;

const std::vector<std::string> kFiles = {"gateways.csv", "satellites.csv", "users.csv"};
const std::string kUsage =
    "; usage: satroute-table [--routes] [--safe-csv] [--cost RULE] [--to NAME]... [--avoid "
    "FILE]... [--] GATEWAY_FILE SATELLITE_FILE USERS_FILE\n";

using e2e::kExitFailure;
using e2e::kExitStop;
using e2e::RunResult;
using e2e::ScratchDir;

// Runs satroute-table with `args` after the program name, in the fixture directory, stdin from
// /dev/null. Standard output goes to `stdout_path` when given (and is not captured).
RunResult run(const std::vector<std::string>& args, const char* stdout_path = nullptr) {
    std::vector<std::string> argv = {"satroute-table"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_program(kBinary, kWorkDir, argv, {.stdout_path = stdout_path});
}

std::optional<std::string> stop_message(const std::string& err) {
    return e2e::stop_message(err, "satroute-table");
}

using satroute::read_csv;

// A cost field, read by the link files' number syntax.
std::optional<double> read_cost(const std::string& field) {
    const satroute::RangeParse parsed = satroute::parse_range(field);
    if (parsed.status != satroute::RangeStatus::Ok) return std::nullopt;
    return parsed.value;
}

// A directory of files written for one test, removed with everything in it at the end.
std::string read_file(const std::string& path) {
    std::string text;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr) << path;
    if (in == nullptr) return text;
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, in)) != 0;)
        text.append(block, got);
    std::fclose(in);
    return text;
}

std::vector<std::string> with_files(std::vector<std::string> options,
                                    const std::vector<std::string>& files = kFiles) {
    options.insert(options.end(), files.begin(), files.end());
    return options;
}

// ---- Output and failures, case by case ----------------------------------------------------

struct Case {
    const char* name = "";
    std::vector<std::string> args{};
    std::string out{};  // expected standard output, exactly
    int exit_status = 0;
    std::string stop{};  // expected stop message; empty: standard error must be empty
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const std::string kBestTable =
    "user,gateway,cost,hops,length_km,delay_ms\n"
    "U1,GW_A,20002.141,2,11,0.036692050471796724\n"
    "U2,GW_A,20016.154,3,16,0.05337025523170433\n"
    "U3,GW_A,20014.282,4,15,0.050034614279722806\n"
    "U4,,inf,,inf,inf\n";

const Case kCases[] = {
    // ---- Tables ---------------------------------------------------------------------------
    {.name = "EveryUserToTheNearestGateway", .args = kFiles, .out = kBestTable},
    {.name = "Routes",
     .args = with_files({"--routes"}),
     .out = "user,gateway,cost,hops,route,length_km,delay_ms\n"
            "U1,GW_A,20002.141,2,\"U1,S1,GW_A\",11,0.036692050471796724\n"
            "U2,GW_A,20016.154,3,\"U2,S3,S1,GW_A\",16,0.05337025523170433\n"
            "U3,GW_A,20014.282,4,\"U3,S4,S3,S1,GW_A\",15,0.050034614279722806\n"
            "U4,,inf,,,inf,inf\n"},
    {.name = "ToOneGateway",
     .args = with_files({"--to", "GW_B"}),
     .out = "user,gateway,cost,hops,length_km,delay_ms\n"
            "U1,GW_B,22015.081000000002,4,16,0.05337025523170433\n"
            "U2,GW_B,22002.940000000002,2,12,0.040027691423778246\n"
            "U3,GW_B,22011.940000000002,4,15,0.050034614279722806\n"
            "U4,,inf,,inf,inf\n"},
    // A user among the goals is its own goal; GW_A is not asked for.
    {.name = "ToAUserAndAGateway",
     .args = with_files({"--to", "U1", "--to", "GW_C"}),
     .out = "user,gateway,cost,hops,length_km,delay_ms\n"
            "U1,U1,0,0,0,0\n"
            "U2,,inf,,inf,inf\n"
            "U3,GW_C,60022.308,3,39,0.13008999712727928\n"
            "U4,,inf,,inf,inf\n"},
    // A goal that is no node is a typo until shown otherwise: named, with the nearest names.
    {.name = "ToANameThatIsNoNode",
     .args = with_files({"--to", "GW_A", "--to", "GW_Z"}),
     .exit_status = kExitStop,
     .stop = "--to: goal node \"GW_Z\" is not in the network; the closest names in the network: "
             "\"GW_A\", \"GW_B\", \"GW_C\""},
    {.name = "ToANameFarFromEveryNode",
     .args = with_files({"--to", "Madrid"}),
     .exit_status = kExitStop,
     .stop = "--to: goal node \"Madrid\" is not in the network"},
    {.name = "OptionsAfterTheFilesAndWithEquals",
     .args = {"gateways.csv", "--to=GW_A", "satellites.csv", "users.csv", "--to=GW_B"},
     .out = kBestTable},
    // An avoided user is still listed: it reaches nothing.
    {.name = "AvoidedUserIsListed",
     .args = with_files({"--avoid", "avoid_user.csv"}),
     .out = "user,gateway,cost,hops,length_km,delay_ms\n"
            "U1,,inf,,inf,inf\n"
            "U2,GW_A,20016.154,3,16,0.05337025523170433\n"
            "U3,GW_A,20014.282,4,15,0.050034614279722806\n"
            "U4,,inf,,inf,inf\n"},
    {.name = "EmptyAvoidFileLeavesOutNothing",
     .args = with_files({"--avoid", "../e2e/header_only.csv", "--avoid=empty.csv"}),
     .out = kBestTable},
    {.name = "NoUsers",
     .args = with_files({"--routes"}, {"gateways.csv", "satellites.csv", "empty.csv"}),
     .out = "user,gateway,cost,hops,route,length_km,delay_ms\n"},

    // ---- Cost rules: the same lengths (the Ranges added up), other routes ------------------
    {.name = "CostByHops",
     .args = with_files({"--cost", "hops", "--routes"}),
     .out = "user,gateway,cost,hops,route,length_km,delay_ms\n"
            "U1,GW_A,2,2,\"U1,S1,GW_A\",11,0.036692050471796724\n"
            "U2,GW_B,2,2,\"U2,S2,GW_B\",12,0.040027691423778246\n"
            "U3,GW_C,3,3,\"U3,S4,S6,GW_C\",39,0.13008999712727928\n"
            "U4,,inf,,,inf,inf\n"},
    {.name = "CostByRange",
     .args = with_files({"--cost=range"}),
     .out = "user,gateway,cost,hops,length_km,delay_ms\n"
            "U1,GW_A,11,2,11,0.036692050471796724\n"
            "U2,GW_B,12,2,12,0.040027691423778246\n"
            "U3,GW_A,15,4,15,0.050034614279722806\n"
            "U4,,inf,,inf,inf\n"},
    // tests/fixtures/cost/: the Latency column picks the longer way round; hops the first of
    // two parallel links, of 100 km.
    {.name = "CostByAColumn",
     .args = with_files({"--cost", "column:Latency", "--routes"},
                        {"../cost/gateways.csv", "../cost/satellites.csv", "../cost/users.csv"}),
     .out = "user,gateway,cost,hops,route,length_km,delay_ms\n"
            "U,GW,3,3,\"U,S2,S3,GW\",15,0.050034614279722806\n"},
    {.name = "CostByHopsTakesTheFirstParallelLink",
     .args = with_files({"--cost", "hops"},
                        {"../cost/gateways.csv", "../cost/satellites.csv", "../cost/users.csv"}),
     .out = "user,gateway,cost,hops,length_km,delay_ms\n"
            "U,GW,2,2,101,0.3368997361501336\n"},
    {.name = "CostColumnMissing",
     .args = with_files({"--cost", "column:Latency"}),
     .exit_status = kExitStop,
     .stop = "gateway file \"gateways.csv\": decode error at line 2 (byte 18, record 1): "
             "missing field `Latency`, the cost column; the header row is \"Source,Dest,Range\""},
    {.name = "UnknownCostRule",
     .args = with_files({"--cost", "fastest"}),
     .out = "Problem parsing arguments: unknown cost rule \"fastest\": the rules are weighted, "
            "range, hops and column:NAME" +
            kUsage,
     .exit_status = kExitFailure},
    {.name = "CostWithoutARule",
     .args = with_files({}, {"gateways.csv", "satellites.csv", "users.csv", "--cost"}),
     .out = "Problem parsing arguments: option --cost needs a cost rule after it" + kUsage,
     .exit_status = kExitFailure},

    // ---- Command line ---------------------------------------------------------------------
    {.name = "NoArguments",
     .args = {},
     .out = "Problem parsing arguments: expected 3 link files (GATEWAY_FILE SATELLITE_FILE "
            "USERS_FILE), found 0" +
            kUsage,
     .exit_status = kExitFailure},
    {.name = "FourFiles",
     .args = with_files({"users.csv"}),
     .out = "Problem parsing arguments: expected 3 link files (GATEWAY_FILE SATELLITE_FILE "
            "USERS_FILE), found 4" +
            kUsage,
     .exit_status = kExitFailure},
    // The name of --to is not a file, even when it names one.
    {.name = "TwoFilesAndAGoal",
     .args = {"--to", "gateways.csv", "satellites.csv", "users.csv"},
     .out = "Problem parsing arguments: expected 3 link files (GATEWAY_FILE SATELLITE_FILE "
            "USERS_FILE), found 2" +
            kUsage,
     .exit_status = kExitFailure},
    {.name = "UnknownOption",
     .args = with_files({"--route"}),
     .out = "Problem parsing arguments: unknown option \"--route\"" + kUsage,
     .exit_status = kExitFailure},
    {.name = "UnknownShortOption",
     .args = with_files({"-r"}),
     .out = "Problem parsing arguments: unknown option \"-r\"" + kUsage,
     .exit_status = kExitFailure},
    {.name = "ToWithoutAName",
     .args = {"gateways.csv", "satellites.csv", "users.csv", "--to"},
     .out = "Problem parsing arguments: option --to needs a node name after it" + kUsage,
     .exit_status = kExitFailure},
    {.name = "AvoidWithoutAFile",
     .args = {"gateways.csv", "satellites.csv", "users.csv", "--avoid"},
     .out = "Problem parsing arguments: option --avoid needs a file name after it" + kUsage,
     .exit_status = kExitFailure},
    {.name = "SafeCsvWithAValue",
     .args = with_files({"--safe-csv=yes"}),
     .out = "Problem parsing arguments: option --safe-csv takes no value" + kUsage,
     .exit_status = kExitFailure},
    // --to and --avoid are lists; a switch given twice is given.
    {.name = "SwitchesTwice",
     .args = with_files({"--routes", "--safe-csv", "--routes", "--safe-csv"}),
     .out = "user,gateway,cost,hops,route,length_km,delay_ms\n"
            "U1,GW_A,20002.141,2,\"U1,S1,GW_A\",11,0.036692050471796724\n"
            "U2,GW_A,20016.154,3,\"U2,S3,S1,GW_A\",16,0.05337025523170433\n"
            "U3,GW_A,20014.282,4,\"U3,S4,S3,S1,GW_A\",15,0.050034614279722806\n"
            "U4,,inf,,,inf,inf\n"},
    {.name = "RoutesWithAValue",
     .args = with_files({"--routes=yes"}),
     .out = "Problem parsing arguments: option --routes takes no value" + kUsage,
     .exit_status = kExitFailure},
    // After "--", "--routes" is a link file, and there is none of that name.
    {.name = "DoubleDashEndsOptions",
     .args = {"--", "--routes", "satellites.csv", "users.csv"},
     .out = "Error: gateway file \"--routes\": No such file or directory (os error 2)\n",
     .exit_status = kExitFailure},
    {.name = "ArgumentNotUtf8",
     .args = with_files({"--to", "GW\xff"}),
     .exit_status = kExitStop,
     .stop = "command-line argument 2 is not valid UTF-8"},

    // ---- Files that cannot be opened: every file is opened before any is read -------------
    {.name = "MissingLinkFile",
     .args = {"gateways.csv", "missing.csv", "users.csv"},
     .out = "Error: satellite file \"missing.csv\": No such file or directory (os error 2)\n",
     .exit_status = kExitFailure},
    {.name = "MissingAvoidFileBeatsBadLinkRows",
     .args = with_files({"--avoid", "missing.csv"},
                        {"../e2e/gateways_short_row.csv", "satellites.csv", "users.csv"}),
     .out = "Error: avoid file \"missing.csv\": No such file or directory (os error 2)\n",
     .exit_status = kExitFailure},
    {.name = "MissingLinkFileBeatsBadAvoidRows",
     .args = with_files({"--avoid", "avoid_short_row.csv"},
                        {"gateways.csv", "satellites.csv", "missing.csv"}),
     .out = "Error: user file \"missing.csv\": No such file or directory (os error 2)\n",
     .exit_status = kExitFailure},

    // ---- Faults in the link files: satroute's stops ----------------------------------------
    {.name = "GatewayRowTooShort",
     .args = with_files({"--avoid", "avoid_short_row.csv"},
                        {"../e2e/gateways_short_row.csv", "satellites.csv", "users.csv"}),
     .exit_status = kExitStop,
     .stop = "gateway file \"../e2e/gateways_short_row.csv\": field count error at line 6 (byte "
             "38, record 3): "
             "expected 3 fields, found 2"},
    {.name = "UserFieldNotUtf8",
     .args = with_files({}, {"gateways.csv", "satellites.csv", "../e2e/users_bad_utf8.csv"}),
     .exit_status = kExitStop,
     .stop = "user file \"../e2e/users_bad_utf8.csv\": invalid UTF-8 at line 2 (byte 18, record "
             "1), field 1: "
             "only the first 3 bytes of the field are valid UTF-8"},
    // G <- S3 <- S1 over a link of cost -2 * 2.718.
    {.name = "NegativeLinkOnTheSearch",
     .args = with_files({"--to", "G"}, {"../e2e/header_only.csv", "../e2e/negative_link.csv",
                                        "../e2e/header_only.csv"}),
     .exit_status = kExitStop,
     .stop = R"(the link from "S1" to "S3" has a negative cost (-5.436); routes are searched )"
             "only over links that cost zero or more"},

    // ---- Files given wrong: the table is written, with a warning that says why it looks wrong --
    // The files in the wrong order: the users (U1...) become the goals, the gateways GW_...
    // the users.
    {.name = "FilesInTheWrongOrder",
     .args = {"users.csv", "satellites.csv", "gateways.csv"},
     .out = "user,gateway,cost,hops,length_km,delay_ms\nGW_A,U1,34.551,2,11,0.036692050471796724\n"
            "GW_B,U2,48.48,2,12,0.040027691423778246\nGW_C,,inf,,inf,inf\n",
     .stop = "warning: the gateways look like users and the users like gateways (0 of the 4 "
             "gateways are named UT_..., 3 of the 3 users GW_...): are the files in the wrong "
             "order? the order is GATEWAY_FILE SATELLITE_FILE USERS_FILE"},
    // A gateway file written satellite,gateway: the satellites become the goals.
    {.name = "GatewayFileSatelliteFirst",
     .args = {"gateways_satellite_first.csv", "satellites.csv", "users.csv"},
     .out = "user,gateway,cost,hops,length_km,delay_ms\nU1,S1,3.141,1,1,0.0033356409519815205\n"
            "U2,S2,4.04,1,1,0.0033356409519815205\nU3,S2,13.04,3,4,0.013342563807926082\n"
            "U4,,inf,,inf,inf\n",
     .stop = "warning: 2 of the 3 gateways have links out of them, as satellites do: \"S1\", "
             "\"S2\"; the gateway file's Source must be the gateway and Dest the satellite (the "
             "row GW_Paris,SAT-12,830.5 is the link SAT-12 -> GW_Paris): is the file written "
             "satellite first?"},
    {.name = "AGatewayThatIsAlsoAUser",
     .args = {"gateways.csv", "satellites.csv", "users_with_a_gateway.csv"},
     .out = "user,gateway,cost,hops,length_km,delay_ms\nGW_B,GW_B,0,0,0,0\n"
            "U1,GW_A,20002.141,2,11,0.036692050471796724\n",
     .stop = "warning: 1 name is both a gateway (a Source in the gateway file) and a user (a "
             "Source in the user file): \"GW_B\"; was a file given twice, or in the wrong place? "
             "the order is GATEWAY_FILE SATELLITE_FILE USERS_FILE"},

    // ---- Header rows that lack a column: the header found and the likely cause -------------
    {.name = "HeaderInLowerCase",
     .args = {"gateways.csv", "satellites.csv", "users_lower_case.csv"},
     .exit_status = kExitStop,
     .stop = "user file \"users_lower_case.csv\": decode error at line 2 (byte 18, record 1): "
             "missing field `Source`; the header row is \"source,dest,range\": column names are "
             "compared byte for byte; write Source, Dest and Range in that letter case"},
    {.name = "HeaderWithSemicolons",
     .args = {"gateways.csv", "satellites.csv", "users_semicolons.csv"},
     .exit_status = kExitStop,
     .stop = "user file \"users_semicolons.csv\": decode error at line 2 (byte 18, record 1): "
             "missing field `Source`; the header row is \"Source;Dest;Range\": its fields are "
             "separated by \";\", and link files separate them by \",\""},
    {.name = "HeaderWithTabs",
     .args = {"gateways.csv", "satellites.csv", "users_tabs.csv"},
     .exit_status = kExitStop,
     .stop = "user file \"users_tabs.csv\": decode error at line 2 (byte 18, record 1): missing "
             "field `Source`; the header row is \"Source\\tDest\\tRange\": its fields are "
             "separated by tabs, and link files separate them by \",\""},
    {.name = "HeaderWithSpacesAfterCommas",
     .args = {"gateways.csv", "satellites.csv", "users_spaces.csv"},
     .exit_status = kExitStop,
     .stop = "user file \"users_spaces.csv\": decode error at line 2 (byte 20, record 1): missing "
             "field `Dest`; the header row is \"Source, Dest, Range\": spaces around the column "
             "names are part of the names; write Source,Dest,Range with nothing between the "
             "commas and the names"},
    // UTF-16 is not UTF-8, so its rows decode by position and the first Range is no number.
    {.name = "FileInUtf16",
     .args = {"gateways.csv", "satellites.csv", "users_utf16.csv"},
     .exit_status = kExitStop,
     .stop = "user file \"users_utf16.csv\": invalid \"Range\" at line 2 (byte 37, record 1), "
             "field 2: \"\\u{0}1\\u{0}\" is not a number; the file is UTF-16 (it starts with the "
             "byte-order mark FF FE), and link files are UTF-8: export or save it as UTF-8"},

    // ---- Faults in avoid files: the file and the row named ---------------------------------
    {.name = "AvoidHeaderNamesNeitherKind",
     .args = with_files({"--avoid", "avoid_neither.csv"}),
     .exit_status = kExitStop,
     .stop = "avoid file \"avoid_neither.csv\": decode error at line 1 "
             "(byte 0, record 0): the header names no `Node` column and no `Source` and `Dest` "
             "columns"},
    {.name = "AvoidHeaderNamesBothKinds",
     .args = with_files({"--avoid", "avoid_both.csv"}),
     .exit_status = kExitStop,
     .stop = "avoid file \"avoid_both.csv\": decode error at line 1 (byte 0, "
             "record 0): the header names both `Node` and `Source`/`Dest`: an avoid file lists "
             "nodes or links, not both"},
    {.name = "AvoidColumnTwice",
     .args = with_files({"--avoid", "avoid_node_twice.csv"}),
     .exit_status = kExitStop,
     .stop = "avoid file \"avoid_node_twice.csv\": decode error at line 1 "
             "(byte 0, record 0): duplicate field `Node`"},
    {.name = "AvoidLinksWithoutDest",
     .args = with_files({"--avoid", "avoid_no_dest.csv"}),
     .exit_status = kExitStop,
     .stop = "avoid file \"avoid_no_dest.csv\": decode error at line 1 "
             "(byte 0, record 0): missing field `Dest`"},
    // The second file is the faulty one.
    {.name = "AvoidRowTooShort",
     .args = with_files({"--avoid", "avoid_user.csv", "--avoid", "avoid_short_row.csv"}),
     .exit_status = kExitStop,
     .stop = "avoid file \"avoid_short_row.csv\": field count error at line "
             "4 (byte 27, record 2): expected 3 fields, found 2"},
    {.name = "AvoidRowNotUtf8",
     .args = with_files({"--avoid", "avoid_bad_utf8.csv"}),
     .exit_status = kExitStop,
     .stop = "avoid file \"avoid_bad_utf8.csv\": invalid UTF-8 at line 3 "
             "(byte 8, record 2), field 0: only the first 1 bytes of the field are valid UTF-8"},
    {.name = "AvoidFileIsADirectory",
     .args = with_files({"--avoid", "."}),
     .exit_status = kExitStop,
     .stop = "avoid file \".\": read error: Is a directory (os error 21)"},
};

class SatrouteTable : public testing::TestWithParam<Case> {};

TEST_P(SatrouteTable, OutputErrorAndExitStatus) {
    const Case& c = GetParam();
    const RunResult result = run(c.args);

    e2e::expect_run(result, "satroute-table", c.exit_status, c.out, c.stop);
}

INSTANTIATE_TEST_SUITE_P(Runs, SatrouteTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(SatrouteTableCommandLine, VersionPrintsTheVersionWhateverFollows) {
    for (const auto& args : {std::vector<std::string>{"--version"}, {"--version", "--bogus"}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, std::string("satroute-table ") + SATROUTE_VERSION_STRING + "\n");
        EXPECT_EQ(result.err, "");
    }
}

// A reader that has gone (`| head -2`) wants nothing more: the run ends quietly.
TEST(SatrouteTableOutput, ClosedPipeEndsQuietly) {
    const RunResult result = e2e::run_into_closed_pipe(
        kBinary, kWorkDir, {"satroute-table", "gateways.csv", "satellites.csv", "users.csv"});
    ASSERT_EQ(result.signal, 0) << result.err;
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
}

TEST(SatrouteTableCommandLine, HelpPrintsTheUsageWhateverFollows) {
    for (const auto& args : {std::vector<std::string>{"--help"}, {"-h", "--bogus"}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_TRUE(result.out.starts_with("Usage: satroute-table [--routes]")) << result.out;
        EXPECT_EQ(result.err, "");
    }
}

// Every path that writes to standard output reports a failed write as a stop.
TEST(SatrouteTableOutput, FailedWriteToStandardOutputStops) {
    const std::vector<std::string> runs[] = {
        with_files({"--routes"}),                           // the table
        {"gateways.csv"},                                   // a bad command line
        {"gateways.csv", "satellites.csv", "missing.csv"},  // a file that cannot be opened
        {"--help"},
    };
    for (const auto& args : runs) {
        SCOPED_TRACE(testing::PrintToString(args));
        const RunResult result = run(args, "/dev/full");

        ASSERT_EQ(result.signal, 0) << "ended by a signal; stderr:\n" << result.err;
        EXPECT_EQ(result.exit_status, kExitStop);
        if (const auto message = stop_message(result.err)) {
            EXPECT_EQ(*message,
                      "failed to write to standard output: No space left on device (os error 28)");
        }
    }
}

// ---- Against the library ------------------------------------------------------------------

Network load(const std::string& gateways, const std::string& satellites, const std::string& users) {
    auto loaded = satroute::load_network(gateways, satellites, users);
    if (auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        ADD_FAILURE() << failure->describe();
    }
    return std::get<Network>(std::move(loaded));
}

// The cheapest link from `from` to `to`, if there is one.
std::optional<double> cheapest_link(const Network& network, const std::string& from,
                                    const std::string& to) {
    std::optional<double> cheapest;
    for (const auto& [target, cost] :
         network.node(from).value_or(satroute::Node{}).node_neighbours) {
        if (target == to && (!cheapest || cost < *cheapest)) cheapest = cost;
    }
    return cheapest;
}

// On the shipped example, each user's row names the gateway no other beats, at the cost
// Network::route gives for that gateway to the bit, and a route of the network that costs that.
TEST(SatrouteTableExample, RowsAgreeWithTheLibrary) {
    const std::string files[] = {kExamples + "gateways.csv", kExamples + "satellites.csv",
                                 kExamples + "users.csv"};
    const Network network = load(files[0], files[1], files[2]);
    const RunResult result = run({"--routes", files[0], files[1], files[2]});
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const auto records = read_csv(result.out);
    const std::vector<std::string> users = network.users();
    ASSERT_EQ(records.size(), users.size() + 1);
    EXPECT_EQ(records[0], (std::vector<std::string>{"user", "gateway", "cost", "hops", "route",
                                                    "length_km", "delay_ms"}));
    for (std::size_t i = 0; i < users.size(); ++i) {
        const std::vector<std::string>& row = records[i + 1];
        SCOPED_TRACE(users[i]);
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[0], users[i]);
        const auto found = network.route(row[0], row[1]);
        ASSERT_TRUE(std::holds_alternative<Route>(found)) << row[1];
        const Route& best = std::get<Route>(found);
        const auto cost = read_cost(row[2]);
        ASSERT_TRUE(cost) << row[2];
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*cost), std::bit_cast<std::uint64_t>(best.cost))
            << row[2] << " against " << best.cost;
        // The length and delay of that route, to the bit.
        EXPECT_EQ(read_cost(row[5]), best.length_km) << row[5];
        EXPECT_EQ(read_cost(row[6]), best.delay_ms) << row[6];
        for (const std::string& gateway : network.gateways()) {
            const auto other = network.route(row[0], gateway);
            if (const auto* route = std::get_if<Route>(&other)) {
                EXPECT_GE(route->cost, best.cost) << gateway;
            }
        }

        const auto route = read_csv(row[4]);
        ASSERT_EQ(route.size(), 1u) << row[4];
        const std::vector<std::string>& names = route[0];
        EXPECT_EQ(row[3], std::to_string(names.size() - 1));
        EXPECT_EQ(names.front(), row[0]);
        EXPECT_EQ(names.back(), row[1]);
        double sum = 0.0;
        for (std::size_t k = 0; k + 1 < names.size(); ++k) {
            const auto link = cheapest_link(network, names[k], names[k + 1]);
            ASSERT_TRUE(link) << "no link " << names[k] << " -> " << names[k + 1];
            sum += *link;
        }
        EXPECT_EQ(sum, best.cost);
    }
}

// Names that need quotes come back whole through the link files' reader, in every field and
// in the route: commas, quotes, CR, LF, a byte-order mark, spaces, the empty name.
TEST(SatrouteTableNames, NamesNeedingQuotesReadBack) {
    ScratchDir dir;
    const std::string gateways = dir.write("gw.csv",
                                           "Source,Dest,Range\n"
                                           "\"G,\"\"W\"\"\",\"S,\"\"1\",1\n"
                                           "\"\xEF\xBB\xBFGX\",S2,1\n");
    const std::string satellites =
        dir.write("sats.csv", "Source,Dest,Range\n\"S,\"\"1\",\"S\r\n4\",1\n\"S\r\n4\",S2,9\n");
    const std::string users = dir.write("users.csv",
                                        "Source,Dest,Range\n"
                                        "\"U,1\",\"S,\"\"1\",1\n"
                                        "\"say \"\"hi\"\"\",\"S\r\n4\",2\n"
                                        "\"line\nbreak\",S2,3\n"
                                        "\"cr\rret\",S2,4\n"
                                        "\"\xEF\xBB\xBF\",\"S,\"\"1\",5\n"
                                        ",\"S,\"\"1\",6\n"
                                        " spaced ,S2,7\n"
                                        "\"\"\"\",S9,8\n");
    const Network network = load(gateways, satellites, users);
    const std::vector<std::string> expected_users = {
        "U,1", "say \"hi\"", "line\nbreak", "cr\rret", "\xEF\xBB\xBF", "", " spaced ", "\""};
    ASSERT_EQ(network.users(), expected_users);

    // Every node a goal too, so that a route of one name (the empty one's) is written.
    std::vector<std::string> goals = network.gateways();
    goals.push_back("");
    std::vector<std::string> args = {"--routes", "--to", goals[0], "--to", goals[1], "--to", ""};
    args.insert(args.end(), {gateways, satellites, users});
    const RunResult result = run(args);
    ASSERT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const auto tree_found = network.routes_to(goals);
    ASSERT_TRUE(std::holds_alternative<GoalTree>(tree_found));
    const GoalTree& tree = std::get<GoalTree>(tree_found);
    const auto records = read_csv(result.out);
    ASSERT_EQ(records.size(), expected_users.size() + 1) << result.out;
    for (std::size_t i = 0; i < expected_users.size(); ++i) {
        const std::vector<std::string>& row = records[i + 1];
        SCOPED_TRACE(testing::PrintToString(expected_users[i]));
        ASSERT_EQ(row.size(), 7u);
        EXPECT_EQ(row[0], expected_users[i]);
        const auto entry = tree.find(expected_users[i]);
        if (!entry) {
            EXPECT_EQ(row, (std::vector<std::string>{expected_users[i], "", "inf", "", "", "inf",
                                                     "inf"}));
            continue;
        }
        EXPECT_EQ(row[1], entry->goal);
        EXPECT_EQ(read_cost(row[2]), entry->cost);
        EXPECT_EQ(row[3], std::to_string(entry->hops));
        const auto route = read_csv(row[4]);
        ASSERT_EQ(route.size(), 1u) << row[4];
        EXPECT_EQ(route[0], tree.route(expected_users[i])->nodes);
    }
    // The empty user is a goal: its route is one empty name, a record that must be quoted.
    EXPECT_NE(result.out.find("\n,,0,0,\"\"\"\"\"\",0,0\n"), std::string::npos) << result.out;
    // "\"" reaches nothing: S9 has no links.
    EXPECT_NE(result.out.find("\n\"\"\"\",,inf,,,inf,inf\n"), std::string::npos) << result.out;
}

// Names that a spreadsheet takes for formulas (=1+1, -U2, "@U3,x", +GW), a terminal escape
// (U ESC [2J), a right-to-left override (S U+202E 2) and a backslash (U\5), in
// tests/fixtures/sweep/unsafe/: byte for byte by default, shown safe with --safe-csv.
TEST(SatrouteTableNames, SafeCsvForSpreadsheetsAndTerminals) {
    const std::vector<std::string> files = {"../sweep/unsafe/gateways.csv",
                                            "../sweep/unsafe/satellites.csv",
                                            "../sweep/unsafe/users.csv"};
    const RunResult exact = run(with_files({"--routes"}, files));
    EXPECT_EQ(exact.exit_status, 0) << exact.err;
    EXPECT_EQ(exact.out,
              "user,gateway,cost,hops,route,length_km,delay_ms\n"
              "=1+1,+GW,20002.141,2,\"=1+1,S1,+GW\",11,0.036692050471796724\n"
              "-U2,+GW,20022.785,3,\"-U2,S\xe2\x80\xae"
              "2,S1,+GW\",17,0.05670589618368584\n"
              "\"@U3,x\",+GW,20008.423,2,\"\"\"@U3,x\"\",S1,+GW\",13,0.04336333237575977\n"
              "U\x1b[2J,+GW,20011.564,2,\"U\x1b[2J,S1,+GW\",14,0.04669897332774128\n"
              "U\\5,+GW,20014.705,2,\"U\\5,S1,+GW\",15,0.050034614279722806\n");

    const RunResult safe = run(with_files({"--safe-csv", "--routes"}, files));
    EXPECT_EQ(safe.exit_status, 0) << safe.err;
    EXPECT_EQ(safe.err, "");
    EXPECT_EQ(safe.out,
              "user,gateway,cost,hops,route,length_km,delay_ms\n"
              "\"'=1+1\",\"'+GW\",20002.141,2,\"\"\"'=1+1\"\",S1,\"\"'+GW\"\"\",11,"
              "0.036692050471796724\n"
              "\"'-U2\",\"'+GW\",20022.785,3,\"\"\"'-U2\"\",S\\u{202e}2,S1,\"\"'+GW\"\"\",17,"
              "0.05670589618368584\n"
              "\"'@U3,x\",\"'+GW\",20008.423,2,\"\"\"'@U3,x\"\",S1,\"\"'+GW\"\"\",13,"
              "0.04336333237575977\n"
              "U\\u{1b}[2J,\"'+GW\",20011.564,2,\"U\\u{1b}[2J,S1,\"\"'+GW\"\"\",14,"
              "0.04669897332774128\n"
              "U\\\\5,\"'+GW\",20014.705,2,\"U\\\\5,S1,\"\"'+GW\"\"\",15,"
              "0.050034614279722806\n");
    // Every cell, read back: none starts a formula, none holds a control byte.
    const auto control = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; };
    for (const auto& record : read_csv(safe.out)) {
        for (const std::string& cell : record) {
            EXPECT_TRUE(cell.empty() ||
                        std::string_view("=+-@").find(cell[0]) == std::string_view::npos)
                << cell;
            EXPECT_TRUE(std::none_of(cell.begin(), cell.end(), control)) << cell;
        }
    }
}

// ---- What-if: leaving out equals removing the rows ----------------------------------------

struct AvoidCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> avoid_files;  // file name, bytes
    // The rows that hold what is left out, in each link file.
    std::vector<std::string> gateway_rows{};
    std::vector<std::string> satellite_rows{};
    std::vector<std::string> user_rows{};
};

const AvoidCase kAvoidCases[] = {
    {.name = "Satellite",
     .avoid_files = {{"down.csv", "Node\nS1\n"}},
     .gateway_rows = {"GW_A,S1,10"},
     .satellite_rows = {"S1,S2,5", "S2,S1,5", "S3,S1,2"},
     .user_rows = {"U1,S1,1"}},
    {.name = "GatewayAndUnknownName",
     .avoid_files = {{"down.csv", "\xEF\xBB\xBFNode\r\nGW_A\r\nGW_Z\r\n"}},
     .gateway_rows = {"GW_A,S1,10"}},
    // A gateway link is left out as loaded: from the satellite to the gateway.
    {.name = "LinksAsLoaded",
     .avoid_files = {{"cut.csv", "Source,Dest,Range\nS3,S1,2\nS1,GW_A,0\nGW_B,S2,1\n"}},
     .gateway_rows = {"GW_A,S1,10"},
     .satellite_rows = {"S3,S1,2"}},
    {.name = "LinksBetweenOtherColumns",
     .avoid_files = {{"cut.csv", "Range,Dest,Note,Source\n,S3,\"a, note\",U2\n"}},
     .user_rows = {"U2,S3,4"}},
    {.name = "SeveralFiles",
     .avoid_files = {{"down.csv", "Node\nS4\n"}, {"cut.csv", "Source,Dest\nU2,S3\n"}},
     .satellite_rows = {"S4,S3,1", "S4,S6,7"},
     .user_rows = {"U1,S4,3", "U2,S3,4", "U3,S4,2"}},
};

void PrintTo(const AvoidCase& c, std::ostream* os) {
    *os << c.name;
}

// `text` without the lines `rows`, each of which it must hold.
std::string without(std::string text, const std::vector<std::string>& rows) {
    for (const std::string& row : rows) {
        const std::size_t at = text.find("\n" + row + "\n");
        EXPECT_NE(at, std::string::npos) << row;
        if (at != std::string::npos) text.erase(at + 1, row.size() + 1);
    }
    return text;
}

class SatrouteTableAvoid : public testing::TestWithParam<AvoidCase> {};

TEST_P(SatrouteTableAvoid, LeavingOutEqualsRemovingTheRows) {
    const AvoidCase& c = GetParam();
    ScratchDir dir;
    std::vector<std::string> args = {"--routes"};
    for (const auto& [name, bytes] : c.avoid_files) {
        args.push_back("--avoid");
        args.push_back(dir.write(name, bytes));
    }
    const RunResult avoided = run(with_files(args));
    const std::string fixture = std::string(kWorkDir) + "/";
    const RunResult removed = run(with_files(
        {"--routes"},
        {dir.write("gw.csv", without(read_file(fixture + "gateways.csv"), c.gateway_rows)),
         dir.write("sats.csv", without(read_file(fixture + "satellites.csv"), c.satellite_rows)),
         dir.write("users.csv", without(read_file(fixture + "users.csv"), c.user_rows))}));
    const RunResult whole = run(with_files({"--routes"}));

    ASSERT_EQ(avoided.exit_status, 0) << avoided.err;
    ASSERT_EQ(removed.exit_status, 0) << removed.err;
    EXPECT_EQ(avoided.err, "");
    EXPECT_EQ(avoided.out, removed.out);
    EXPECT_NE(avoided.out, whole.out) << "leaving these out changes no route";
}

INSTANTIATE_TEST_SUITE_P(Cases, SatrouteTableAvoid, testing::ValuesIn(kAvoidCases),
                         [](const testing::TestParamInfo<AvoidCase>& info) {
                             return info.param.name;
                         });

}  // namespace
