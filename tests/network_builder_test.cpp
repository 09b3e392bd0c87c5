// Networks built from rows in memory, through the public header only: the same network as the
// files of those rows give, and failures as values naming the role and the row.
#include <gtest/gtest.h>
#include <satroute/satroute.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using satroute::BuildFailure;
using satroute::FileRole;
using satroute::LinkRow;
using satroute::LoadFailure;
using satroute::Network;
using satroute::Route;
using satroute::RouteFailure;

// File names are appended directly, so the path must end in a separator.
const std::string kExamples = SATROUTE_EXAMPLES;

// Rows that own their names; rows() gives the views the builder takes.
struct OwnedRows {
    // Entry i here and entry i of ranges make one row; add() grows both together to keep them in
    // step.
    std::vector<std::pair<std::string, std::string>> names;
    std::vector<double> ranges;

    void add(std::string source, std::string dest, double range) {
        names.emplace_back(std::move(source), std::move(dest));
        ranges.push_back(range);
    }
    // The result points into the strings of names. Use it while this object lives and before the
    // next add(), which may reallocate the vector and move the strings.
    [[nodiscard]] std::vector<LinkRow> rows() const {
        std::vector<LinkRow> out;
        for (std::size_t i = 0; i < names.size(); ++i)
            out.push_back({names[i].first, names[i].second, ranges[i]});
        return out;
    }
};

// The rows of a link file whose header is Source,Dest,Range and whose fields need no quotes.
OwnedRows read_plain_file(const std::string& path) {
    std::ifstream in(path);
    OwnedRows rows;
    std::string line;
    std::getline(in, line);
    // A file that cannot be opened also shows up here: the line stays empty, the check fails, and
    // the loop below reads nothing.
    EXPECT_EQ(line, "Source,Dest,Range") << path;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string source, dest, range;
        std::getline(fields, source, ',');
        std::getline(fields, dest, ',');
        std::getline(fields, range);
        // std::stod throws when the text does not start with a number, which ends the test as a
        // failure instead of adding a made-up range.
        rows.add(source, dest, std::stod(range));
    }
    return rows;
}

// A CSV field, quoted when it needs to be.
std::string csv_field(const std::string& text) {
    // A comma, quote or line break would otherwise split the field or the row. The name S"q is
    // written as "S""q", with the inner quote doubled.
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void write_file(const std::filesystem::path& path, const OwnedRows& rows) {
    std::ofstream out(path);
    out << "Source,Dest,Range\n";
    // 17 significant digits bring any double back unchanged. With the default of 6, a range such
    // as 14285.571428571428 would be written as 14285.6, and the costs of the loaded network would
    // differ from the built one.
    out.precision(17);
    for (std::size_t i = 0; i < rows.names.size(); ++i) {
        out << csv_field(rows.names[i].first) << ',' << csv_field(rows.names[i].second) << ','
            << rows.ranges[i] << '\n';
    }
}

// Unwraps a result that must be a network. ASSERT macros cannot be used in a function that returns
// a value, so a failure is first recorded with its description; std::get then throws and so ends
// the test.
Network network_of(std::variant<Network, LoadFailure> loaded) {
    if (auto* failure = std::get_if<LoadFailure>(&loaded)) ADD_FAILURE() << failure->describe();
    return std::get<Network>(std::move(loaded));
}

Network network_of(std::variant<Network, BuildFailure> built) {
    if (auto* failure = std::get_if<BuildFailure>(&built)) ADD_FAILURE() << failure->describe();
    return std::get<Network>(std::move(built));
}

Network build(const OwnedRows& gateways, const OwnedRows& satellites, const OwnedRows& users) {
    // The three vectors are named so that the rows stay alive for the whole call below.
    const auto g = gateways.rows();
    const auto s = satellites.rows();
    const auto u = users.rows();
    return network_of(satroute::build_network(g, s, u));
}

// Same node order, links and costs, roles, and routes from every user to every gateway.
void expect_same_network(const Network& built, const Network& loaded) {
    // Comparing the name lists also compares the order of the nodes. The check is fatal, but it
    // leaves only this function; the calling test goes on.
    ASSERT_EQ(built.names(), loaded.names());
    EXPECT_EQ(built.link_count(), loaded.link_count());
    for (const std::string& name : loaded.names())
        EXPECT_EQ(built.node(name), loaded.node(name)) << name;
    EXPECT_EQ(built.gateways(), loaded.gateways());
    EXPECT_EQ(built.users(), loaded.users());
    for (const std::string& user : loaded.users()) {
        for (const std::string& gateway : loaded.gateways()) {
            const auto want = loaded.route(user, gateway);
            const auto got = built.route(user, gateway);
            // Both results must be of the same kind before either is unpacked, or std::get below
            // would throw on the one that differs.
            ASSERT_EQ(got.index(), want.index()) << user << " -> " << gateway;
            if (const auto* route = std::get_if<Route>(&want)) {
                EXPECT_EQ(std::get<Route>(got).nodes, route->nodes);
                // Exact equality is meant: both networks must get their costs from the same ranges
                // by the same arithmetic, with no tolerance.
                EXPECT_EQ(std::get<Route>(got).cost, route->cost);
            } else {
                // For a pair without a route, both networks must fail for the same reason.
                EXPECT_EQ(std::get<RouteFailure>(got).kind, std::get<RouteFailure>(want).kind);
            }
        }
    }
}

TEST(Builder, TheExampleFromItsRowsIsTheLoadedExample) {
    const OwnedRows gateways = read_plain_file(kExamples + "gateways.csv");
    const OwnedRows satellites = read_plain_file(kExamples + "satellites.csv");
    const OwnedRows users = read_plain_file(kExamples + "users.csv");
    const Network loaded = network_of(satroute::load_network(
        kExamples + "gateways.csv", kExamples + "satellites.csv", kExamples + "users.csv"));
    const Network built = build(gateways, satellites, users);
    expect_same_network(built, loaded);
    // The comparison above also accepts two equal failures. This pair must have a route in both
    // networks, since std::get throws otherwise.
    EXPECT_EQ(std::get<Route>(built.route("UT_Wellington", "GW_Madrid")).nodes,
              std::get<Route>(loaded.route("UT_Wellington", "GW_Madrid")).nodes);
}

// A random network with what the rules must get right: names of every class (a last digit 0-9,
// a letter, several bytes), names that need quotes in a file, repeated links, a user's rows apart,
// a gateway that is also a satellite's target, names met first as targets.
TEST(Builder, GeneratedNetworksFromTheirRowsAreTheLoadedOnes) {
    const std::vector<std::string> stems = {"SAT", "S,at", "S\"q", "Sät", "衛星", "X"};
    // Fixed seeds repeat the same engine sequence on each run, and the trace names the seed of a
    // failing one.
    for (const unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Gives an index from 0 to n - 1, so n must not be 0.
        const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        const auto satellite = [&] {
            // Six stems with 40 numbers give 240 names, doubled by the optional ending. With 600
            // satellite rows drawing from so few, names recur and the rows join into a network.
            std::string name = stems[pick(stems.size())] + std::to_string(pick(40));
            if (pick(8) == 0) name += "é";  // a last character of two bytes
            return name;
        };
        // Division by 7 gives values from 0 to about 14285.57, mostly without a short decimal
        // form, so the files test that ranges survive being written and read.
        const auto range = [&] { return static_cast<double>(random() % 100000) / 7.0; };
        OwnedRows gateways, satellites, users;
        for (int i = 0; i < 60; ++i)
            gateways.add("GW_" + std::to_string(pick(8)) + (pick(2) ? "a" : ""), satellite(),
                         range());
        for (int i = 0; i < 600; ++i) {
            // Now and then a satellite leads down to a gateway, and a link is repeated.
            satellites.add(satellite(),
                           pick(20) == 0 ? "GW_" + std::to_string(pick(8)) : satellite(), range());
            // Repeats the row just added with a new range, giving two links between the same nodes
            // that usually differ in cost. Both must be kept, in the same order.
            if (pick(30) == 0)
                satellites.add(satellites.names.back().first, satellites.names.back().second,
                               range());
        }
        // 40 rows share at most 15 users, so some users must have several rows, often with others
        // in between.
        for (int i = 0; i < 40; ++i)
            users.add("UT_" + std::to_string(pick(15)), satellite(), range());

        // The process id keeps test processes running at the same time out of each other's files.
        const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                             ("satroute-builder-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        write_file(folder / "gateways.csv", gateways);
        write_file(folder / "satellites.csv", satellites);
        write_file(folder / "users.csv", users);
        const Network loaded = network_of(satroute::load_network(
            folder / "gateways.csv", folder / "satellites.csv", folder / "users.csv"));
        // The loaded network no longer needs its files, so the folder goes before the comparison.
        // The next seed creates it again under the same name.
        std::filesystem::remove_all(folder);
        expect_same_network(build(gateways, satellites, users), loaded);
    }
}

// Rows of a role given in several calls, one row at a time, are the rows given at once.
TEST(Builder, RowsComeInAnyNumberOfCalls) {
    const OwnedRows gateways = read_plain_file(kExamples + "gateways.csv");
    const OwnedRows satellites = read_plain_file(kExamples + "satellites.csv");
    const OwnedRows users = read_plain_file(kExamples + "users.csv");
    satroute::NetworkBuilder builder;
    // Kept in a variable because the two spans below point into this vector.
    const auto s = satellites.rows();
    ASSERT_FALSE(builder.add(FileRole::Gateway, gateways.rows()));
    // The split needs at least 100 satellite rows in the example, as first() and subspan() require
    // the count to lie within the span.
    ASSERT_FALSE(builder.add(FileRole::Satellite, std::span(s).first(100)));
    ASSERT_FALSE(builder.add(FileRole::Satellite, std::span(s).subspan(100)));
    for (const LinkRow& row : users.rows())
        ASSERT_FALSE(builder.add(FileRole::User, row.source, row.dest, row.range));
    // The count covers all calls for a role: 100 rows and then the rest must add up to the full
    // number.
    EXPECT_EQ(builder.rows(FileRole::Satellite), s.size());
    EXPECT_EQ(builder.rows(FileRole::User), users.names.size());
    const Network built = network_of(std::move(builder).build());
    expect_same_network(built, build(gateways, satellites, users));
}

TEST(Builder, FailuresNameTheRoleAndTheRow) {
    struct Case {
        const char* name;
        FileRole role;
        // The bad row is added after two good ones, so it is row 2 counting from 0. Field 0 is the
        // source and field 1 the dest. In "GW\xff" two bytes come before the invalid one, which
        // gives a valid length of 2.
        LinkRow bad;
        std::size_t field;
        std::size_t valid_up_to;
        std::string description;
    };
    const Case cases[] = {
        {"gateway_source",
         FileRole::Gateway,
         {"GW\xff", "S3", 1.0},
         0,
         2,
         "gateway row 2: the source is not valid UTF-8 (valid up to byte 2)"},
        {"satellite_dest",
         FileRole::Satellite,
         {"S3", "S\xc3", 1.0},
         1,
         1,
         "satellite row 2: the dest is not valid UTF-8 (valid up to byte 1)"},
        {"user_surrogate",
         FileRole::User,
         {"U\xed\xa0\x80", "S3", 1.0},
         0,
         1,
         "user row 2: the source is not valid UTF-8 (valid up to byte 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        satroute::NetworkBuilder builder;
        ASSERT_FALSE(builder.add(c.role, "A1", "B2", 1.0));
        ASSERT_FALSE(builder.add(c.role, "B2", "A1", 1.0));
        const auto failure = builder.add(c.role, c.bad.source, c.bad.dest, c.bad.range);
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind, BuildFailure::Kind::InvalidUtf8);
        EXPECT_EQ(failure->role, c.role);
        EXPECT_EQ(failure->row, 2u);
        EXPECT_EQ(failure->field, c.field);
        EXPECT_EQ(failure->valid_up_to, c.valid_up_to);
        EXPECT_EQ(failure->describe(), c.description);
        // Nothing more is added; building gives the first failure again.
        const auto again = builder.add(FileRole::User, "U", "S3", 1.0);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->describe(), c.description);
        const auto built = std::move(builder).build();
        ASSERT_TRUE(std::holds_alternative<BuildFailure>(built));
        EXPECT_EQ(std::get<BuildFailure>(built).describe(), c.description);
    }
    // build_network stops at the first failing row of the first role that has one.
    const LinkRow good[] = {{"U", "S3", 1.0}};
    // The first row is valid and the second has a stray continuation byte as its dest. The same
    // rows are passed as satellites and as users, so the reported role shows which is handled
    // first.
    const LinkRow bad[] = {{"S3", "G", 1.0}, {"S3", "\x80", 1.0}};
    const auto built = satroute::build_network(good, bad, bad);
    ASSERT_TRUE(std::holds_alternative<BuildFailure>(built));
    EXPECT_EQ(std::get<BuildFailure>(built).role, FileRole::Satellite);
    EXPECT_EQ(std::get<BuildFailure>(built).row, 1u);
}

TEST(Builder, ABuilderIsEmptyAfterBuilding) {
    satroute::NetworkBuilder builder;
    ASSERT_FALSE(builder.add(FileRole::User, "U", "S3", 2.0));
    const Network first = network_of(std::move(builder).build());
    EXPECT_EQ(first.node_count(), 2u);
    // Reading the builder after the move is deliberate: build() must leave it empty and usable,
    // not in some unspecified state.
    EXPECT_EQ(builder.rows(FileRole::User), 0u);  // NOLINT(bugprone-use-after-move)
    // A builder without rows builds an empty network and does not report a failure.
    const Network empty = network_of(std::move(builder).build());
    EXPECT_EQ(empty.node_count(), 0u);
    // Neither name exists in the empty network; the unknown start is the one reported.
    EXPECT_EQ(std::get<RouteFailure>(empty.route("U", "S3")).kind,
              RouteFailure::Kind::UnknownStart);
}

}  // namespace
