// End-to-end tests of satroute-links: run the built binary as a user would and check its standard
// output, standard error, exit status and the files it writes; the files load into satroute's
// network as the library's network of the same instant.
//
// The child runs in tests/fixtures/constellation/ (shells.csv: a delta and a star shell;
// sites.csv: gateways and users on every continent).
#include <gtest/gtest.h>
#include <satroute/constellation.h>
#include <satroute/satroute.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "e2e_harness.h"

namespace {

// The program started is this path, while run() passes the bare name satroute-links as the child's
// argv[0].
constexpr const char* kBinary = SATROUTE_LINKS_BIN;
// The macro is pasted straight onto the folder name, so it has to end in a separator. Relative
// arguments such as shells.csv resolve in this folder because the child runs there.
constexpr const char* kWorkDir = SATROUTE_FIXTURES "constellation";
// Follows the problem text directly, hence the leading semicolon and the closing newline: together
// they make one line of output.
const std::string kUsage =
    "; usage: satroute-links [--tle | --omm] [--epoch TIME] [--at TIME] [--steps N] "
    "[--step-seconds S] [--j2] [--sphere] [--frame sidereal|epoch] [--min-elevation DEG] "
    "[--max-ground-links K] [--no-seam-links] [--no-cross-shell-links] [--margin KM] [--] "
    "SHELLS_FILE SITES_FILE OUT_DIR\n";
// What one instant writes. load_network() takes the first three; positions.csv is checked as text
// only.
const std::vector<std::string> kFiles = {"gateways.csv", "satellites.csv", "users.csv",
                                         "positions.csv"};

using e2e::kExitFailure;
using e2e::kExitStop;
using e2e::RunResult;
using e2e::ScratchDir;

RunResult run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"satroute-links"};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_program(kBinary, kWorkDir, argv);
}

// Binary mode keeps line endings as they are, which the byte-for-byte comparisons depend on. A
// file that cannot be opened gives an empty string, not an error.
std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LinksE2e, HelpPrintsTheUsage) {
    const RunResult result = run({"--help"});
    EXPECT_EQ(result.exit_status, 0);
    // With a start position of 0, rfind can match only at the very beginning, so this tests a
    // prefix and leaves the rest of the help text free.
    EXPECT_EQ(result.out.rfind("Usage: satroute-links [--tle | --omm]", 0), 0u) << result.out;
    EXPECT_EQ(result.err, "");
}

TEST(LinksE2e, VersionPrintsTheVersionWhateverFollows) {
    // The first list spells out its type so that the element type can be deduced for the second.
    // An unknown option is an error on its own, but not after --version.
    for (const auto& args : {std::vector<std::string>{"--version"}, {"--version", "--bogus"}}) {
        const RunResult result = run(args);
        EXPECT_EQ(result.exit_status, 0);
        EXPECT_EQ(result.out, std::string("satroute-links ") + SATROUTE_VERSION_STRING + "\n");
        EXPECT_EQ(result.err, "");
    }
}

TEST(LinksE2e, AWrongCommandLineIsOneLineAndStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // The numeric cases lie just or clearly outside their ranges: 0 steps is below the minimum of
    // 1, and 100 degrees is above 90. The --frame case also covers a value joined to its option by
    // an equals sign.
    const Case cases[] = {
        {{"shells.csv", "sites.csv"},
         "expected 3 operands (SHELLS_FILE SITES_FILE OUT_DIR), found 2"},
        {{"--steps", "0", "shells.csv", "sites.csv", "out"},
         "option --steps needs a whole number from 1 to 100000, not \"0\""},
        {{"--at", "yesterday", "shells.csv", "sites.csv", "out"},
         "option --at needs a UTC time such as 2026-01-01T00:00:00Z, not \"yesterday\""},
        {{"--frame=inertial", "shells.csv", "sites.csv", "out"},
         "option --frame needs sidereal or epoch, not \"inertial\""},
        {{"--min-elevation", "100", "shells.csv", "sites.csv", "out"},
         "option --min-elevation needs an angle from -90 to 90 degrees, not \"100\""},
        {{"--tle", "--omm", "shells.csv", "sites.csv", "out"},
         "options --tle and --omm exclude each other"},
        {{"--bogus", "shells.csv", "sites.csv", "out"}, "unknown option \"--bogus\""},
    };
    for (const Case& c : cases) {
        const RunResult result = run(c.args);
        e2e::expect_run(result, "satroute-links", kExitFailure,
                        "Problem parsing arguments: " + c.problem + kUsage, "");
    }
}

TEST(LinksE2e, AFileThatCannotBeOpenedIsOneLineAndStatusOne) {
    ScratchDir out;
    // std::pair decays the literals to pointers, so both pairs have one type although the names
    // differ in length. Each input is missing once while the other exists, and the message is the
    // same.
    for (const auto& [shells, sites] :
         {std::pair{"missing.csv", "sites.csv"}, std::pair{"shells.csv", "missing.csv"}}) {
        const RunResult result = run({shells, sites, out.path()});
        e2e::expect_run(result, "satroute-links", kExitFailure,
                        "Error: missing.csv: cannot open the file: No such file or directory\n",
                        "");
    }
    // Neither failed run may leave anything behind, even when the shells file was readable and
    // only the sites file was missing.
    EXPECT_TRUE(std::filesystem::is_empty(out.path()));
}

TEST(LinksE2e, BadDataStopsNamingTheFileLineColumnAndValue) {
    ScratchDir files;
    const std::string sites = files.write(
        "sites.csv", "name,lat_deg,lon_deg,alt_km,role\nGW_A,1,2,0,gateway\nUT_B,1,2,0,router\n");
    // Phasing must be below the number of planes: with 4 planes the highest valid factor is 3, so
    // 4 is the first value refused.
    const std::string shells = files.write(
        "shells.csv", "altitude_km,inclination_deg,planes,per_plane,phasing\n550,53,4,4,4\n");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case pairs one broken file with a good one from the fixture folder, so only one problem
    // can be reported.
    const Case cases[] = {
        {{"shells.csv", sites, files.path() + "/out"},
         sites + ":3: column role: expected the role gateway or user (value \"router\")"},
        {{shells, "sites.csv", files.path() + "/out"},
         "column phasing: shell 1: the phasing factor must "
         "be below the number of planes (4) (value \"4\")"},
    };
    for (const Case& c : cases)
        e2e::expect_run(run(c.args), "satroute-links", kExitStop, "", c.message);
}

TEST(LinksE2e, TheExampleNetworkComesBackFromItsShellAndCitiesByteForByte) {
    // examples/*.csv were written by tools/gen_network.py on a sphere, in the frame of the
    // epoch: under those options the files are the same bytes.
    ScratchDir out;
    const std::string examples = SATROUTE_EXAMPLES;
    e2e::expect_run(run({"--sphere", "--frame", "epoch", examples + "shells.csv",
                         examples + "sites.csv", out.path() + "/example"}),
                    "satroute-links", 0, "", "");
    // Only the three network files are compared here; positions.csv is left out.
    for (const char* name : {"gateways.csv", "satellites.csv", "users.csv"})
        EXPECT_EQ(contents(out.path() + "/example/" + name), contents(examples + name)) << name;
}

TEST(LinksE2e, ASeriesIsStepFoldersThatLoadAsTheLibrarysNetworks) {
    ScratchDir out;
    const std::string series = out.path() + "/series";
    // No --at is given, so the series starts at the epoch: the three steps fall at 0, 45 and 90
    // seconds, in folders step-00000 to step-00002.
    const std::vector<std::string> args = {
        "--epoch", "2026-12-18T06:00:00Z", "--steps",   "3",   "--step-seconds", "45",
        "--j2",    "shells.csv",           "sites.csv", series};
    e2e::expect_run(run(args), "satroute-links", 0, "", "");
    // One instant alone writes what the series writes for it, byte for byte.
    const std::string single = out.path() + "/single";
    // 06:01:30 is the epoch plus 2 * 45 seconds, the instant of step 2. Without --steps the files
    // go straight into the output folder, with no step folder between.
    e2e::expect_run(run({"--epoch", "2026-12-18T06:00:00Z", "--at", "2026-12-18T06:01:30Z", "--j2",
                         "shells.csv", "sites.csv", single}),
                    "satroute-links", 0, "", "");
    for (const std::string& name : kFiles)
        EXPECT_EQ(contents(series + "/step-00002/" + name), contents(single + "/" + name)) << name;
    // Steps count from 0, so a folder numbered 3 would be a fourth step.
    EXPECT_FALSE(std::filesystem::exists(series + "/step-00003"));

    // This process does not run in the fixture folder as the child does, so the library needs the
    // full path.
    auto shells = satroute::read_shells_file(std::string(kWorkDir) + "/shells.csv");
    auto sites = satroute::read_sites_file(std::string(kWorkDir) + "/sites.csv");
    // The readers return a variant; asserting which type it holds first keeps the std::get calls
    // below from throwing.
    ASSERT_TRUE(std::holds_alternative<std::vector<satroute::WalkerShell>>(shells));
    ASSERT_TRUE(std::holds_alternative<std::vector<satroute::Site>>(sites));
    satroute::WalkerOptions options;
    // Has to match the --j2 given to the program, or the two networks would come from different
    // orbit models. The other options stay at their defaults on both sides.
    options.model = satroute::WalkerOptions::Model::J2;
    // 1797573600 is 2026-12-18T06:00:00Z in Unix seconds, the same epoch as on the command line.
    auto made = satroute::Constellation::walker(
        std::get<std::vector<satroute::WalkerShell>>(shells), {1797573600.0}, options);
    ASSERT_TRUE(std::holds_alternative<satroute::Constellation>(made));
    for (int step = 0; step < 3; ++step) {
        // The fixed four zeros give the five-digit folder number only while step is a single
        // digit.
        const std::string folder = series + "/step-0000" + std::to_string(step);
        auto loaded = satroute::load_network(folder + "/gateways.csv", folder + "/satellites.csv",
                                             folder + "/users.csv");
        auto built = std::get<satroute::Constellation>(made).network_at(
            {1797573600.0 + 45.0 * step}, std::get<std::vector<satroute::Site>>(sites));
        ASSERT_TRUE(std::holds_alternative<satroute::Network>(loaded));
        ASSERT_TRUE(std::holds_alternative<satroute::Network>(built));
        const auto& a = std::get<satroute::Network>(loaded);
        const auto& b = std::get<satroute::Network>(built);
        // Equal name lists in equal order make index n stand for the same node in both networks,
        // which the loop below relies on.
        ASSERT_EQ(a.names(), b.names());
        ASSERT_EQ(a.link_count(), b.link_count());
        for (std::size_t n = 0; n < a.node_count(); ++n) {
            const auto la = a.links_of(n), lb = b.links_of(n);
            // The four-iterator form also compares lengths, so a node with fewer links on one side
            // fails instead of being read past its end. Link order counts too.
            ASSERT_TRUE(std::equal(la.targets.begin(), la.targets.end(), lb.targets.begin(),
                                   lb.targets.end()));
            // Costs are compared exactly, with no tolerance, so going through the CSV text must
            // not change a single double.
            ASSERT_TRUE(
                std::equal(la.costs.begin(), la.costs.end(), lb.costs.begin(), lb.costs.end()));
        }
        // Two empty networks would pass every comparison above; these two checks rule that out.
        EXPECT_FALSE(a.gateways().empty());
        EXPECT_FALSE(a.users().empty());
        const std::string positions = contents(folder + "/positions.csv");
        EXPECT_EQ(
            positions.rfind("node,lat_deg,lon_deg,alt_km,role,x_km,y_km,z_km\nSAT1-00-00,", 0), 0u);
        // The leading newline ties the match to the start of a row. A ground site keeps its
        // latitude and longitude, so the same text is expected at every step.
        EXPECT_NE(positions.find("\nUT_McMurdo,-77.8419,166.6863,0.000,user,"), std::string::npos);
    }
}

}  // namespace
