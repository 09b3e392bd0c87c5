// Loading a file split between threads (src/load/split_load.h) against loading it on one: the same
// graph (node order, links, costs, roles, floors) and the same error at the same position,
// wherever the file is cut.
#include "load/split_load.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "load/loader.h"
#include "query/file_role.h"
#include "query/node_copy.h"

namespace satroute {
namespace {

// Rows loaded before the file under test, so that its names meet nodes that have links already.
const std::string kEarlier = "Source,Dest,Range\nS1,S2,5\nU1,S1,6\nS3,S1,7\n";

// Everything a load leaves in the graph, in one text: the nodes in id order with their roles,
// the floor of the links into them and their links (with their Ranges, when kept); then the
// counts.
std::string summary_of(Graph& graph) {
    graph.freeze();
    std::string text;
    for (NodeId id = 0; id < graph.size(); ++id) {
        text += std::string(graph.name(id)) + (graph.has_role(id, Graph::kGateway) ? " G" : "") +
                (graph.has_role(id, Graph::kUser) ? " U" : "") + " floor " +
                std::to_string(std::bit_cast<std::uint64_t>(graph.cheapest_link_into(id))) + ":";
        const LinkList links = graph.links(id);
        for (std::size_t i = 0; i < links.size(); ++i) {
            text += " " + std::to_string(links.targets[i]) + "/" +
                    std::to_string(std::bit_cast<std::uint64_t>(links.costs[i]));
            if (!links.ranges.empty())
                text += "/" + std::to_string(std::bit_cast<std::uint64_t>(links.ranges[i]));
        }
        text += "\n";
    }
    text += "links " + std::to_string(graph.link_count()) +
            (graph.has_negative_link() ? " negative" : "") + "\n";
    return text;
}

struct Loaded {
    std::string graph;
    std::string error;  // empty: none

    bool operator==(const Loaded&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Loaded& loaded) {
    return out << loaded.graph << "error: " << loaded.error;
}

// Loads `bytes` as a file of `role` after kEarlier, on one thread (no cuts) or cut at `cuts`,
// into a graph of `costs`.
Loaded load(const std::string& bytes, LinkFile role, const std::vector<std::uint64_t>& cuts,
            std::size_t block_size = 7, const LinkCosts& costs = {}) {
    Graph graph(Capacity::current(), costs);
    CsvReader earlier = CsvReader::from_bytes(kEarlier);
    EXPECT_FALSE(parse_reader_file(earlier, false, graph));
    const bool reverse = role == LinkFile::Gateway;
    CsvReader reader = CsvReader::from_bytes(bytes, block_size);
    std::optional<LoadError> error;
    if (cuts.empty()) {
        error = parse_reader_file(reader, reverse, graph, role);
    } else {
        FileSplit split;
        split.bytes = memory_positional_source(bytes);
        split.size = bytes.size();
        split.cut_at = cuts;
        split.block_size = block_size;
        error = parse_reader_file(reader, reverse, graph, role, split);
    }
    return Loaded{summary_of(graph), error ? error->describe() : ""};
}

struct SplitCase {
    const char* name;
    std::string bytes;
};

// The dialect where a cut can go wrong, and errors that chunks must place as one thread does.
const SplitCase kCases[] = {
    {"lf", "Source,Dest,Range\nU1,S1,1\nU1,S2,2\nU2,S1,3\nU3,S9,4\nS1,U1,5\n"},
    {"crlf", "Source,Dest,Range\r\nU1,S1,1\r\nU1,S2,2\r\nU2,S1,3\r\nU3,S9,4\r\n"},
    {"lone_cr", "Source,Dest,Range\rU1,S1,1\rU2,S2,2\rU3,S1,3\r"},
    {"mixed_terminators", "Source,Dest,Range\r\nU1,S1,1\rU2,S2,2\nU3,S1,3\r\nU4,S4,4\n"},
    {"last_row_unterminated", "Source,Dest,Range\nU1,S1,1\nU2,S2,2\nU3,S1,3"},
    {"bom", "\xEF\xBB\xBFSource,Dest,Range\nU1,S1,1\nU2,S2,2\nU3,S1,3\n"},
    {"bom_then_blank_line", "\xEF\xBB\xBF\nSource,Dest,Range\nU1,S1,1\nU2,S2,2\n"},
    {"bom_past_the_start_is_text", "Source,Dest,Range\nU1,S1,1\n\xEF\xBB\xBFU2,S2,2\nU3,S1,3\n"},
    {"blank_lines", "\n\r\nSource,Dest,Range\n\n\nU1,S1,1\r\n\r\n\rU2,S2,2\n\n\nU3,S1,3\n\n"},
    {"columns_in_another_order", "Range,Note,Dest,Source\n1,x,S1,U1\n2,y,S2,U2\n3,z,S1,U3\n"},
    {"positional_header", "\xFF,x,y\nU1,S1,1\nU2,S2,2\nU3,S1,3\n"},
    {"quoted_line_breaks",
     "Source,Dest,Range\nU1,S1,1\n\"U\n2\",S2,2\nU3,\"S\r\n1\",3\nU4,S1,4\n\"a\nb\",S1,5\n"},
    {"quoted_field_looks_like_rows",
     "Source,Dest,Range\nU1,S1,1\n\"x\nU8,S8,8\nU9,S9,9\n\",S1,2\nU3,S3,3\n"},
    {"quote_inside_a_field", "Source,Dest,Range\nU1,S1,1\nU\"2,S2,2\nU3,S1,3\nU4,S4,4\n"},
    {"quoted_header", "\"Source\",\"Dest\",Range\nU1,S1,1\nU2,\"S\n2\",2\nU3,S1,3\n"},
    {"open_quote_to_the_end", "Source,Dest,Range\nU1,S1,1\nU2,\"S2\nU3,S3,3\nU4,S4,4\n"},
    {"long_rows", "Source,Dest,Range\nU1," + std::string(300, 's') + ",1\n" +
                      std::string(200, 'u') + ",S1,2\nU3,S1,3\n"},
    {"parallel_links_and_negatives",
     "Source,Dest,Range\nU1,S1,1\nU1,S1,1\nU1,S1,-0\nU1,S1,0\nU2,S1,-5\nU2,S1,nan\nU3,S1,-inf\n"},
    {"field_count", "Source,Dest,Range\nU1,S1,1\nU2,S2,2\nU3,S3\nU4,S4,4\n"},
    {"crlf_error", "Source,Dest,Range\r\nU1,S1,1\r\nU2,S2,2\r\nU3,S3,3\r\nU4,S4\r\nU5,S5,5\r\n"},
    {"errors_in_two_chunks",
     "Source,Dest,Range\nU1,S1,1\nU2,S2,x\nU3,S3,3\nU4,S4,4\nU5,S5\nU6,S6,6\n"},
    {"invalid_utf8_then_bad_range",
     "Source,Dest,Range\nU1,S1,1\nU\xFF,S2,2\nU3,S3,3\r\nU4,S4,\r\nU5,S5,5\n"},
    {"blank_lines_before_an_error", "Source,Dest,Range\nU1,S1,1\n\n\r\n\rU2,S2\nU3,S3,3\n"},
    {"missing_column", "Source,Dest\nU1,S1\nU2,S2\n"},
    {"header_only", "Source,Dest,Range\n"},
    {"blank_lines_only", "\n\r\n\n"},
};

// These tests make tens of thousands of small graphs: without huge pages, which each graph's
// arrays would take and clear, they take seconds instead of minutes.
class SplitLoad : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0); }
};

// Every cut, as a gateway file (read backwards) and a user file; then three cuts at a time, the
// first anywhere. Blocks smaller than a row.
TEST_F(SplitLoad, EveryCutLoadsAsOneThread) {
    for (const auto& c : kCases) {
        for (const LinkFile role : {LinkFile::Gateway, LinkFile::User}) {
            SCOPED_TRACE(std::string(c.name) + " as " + std::string(role_name(file_role(role))));
            const Loaded one = load(c.bytes, role, {});
            for (std::uint64_t at = 0; at <= c.bytes.size(); ++at) {
                ASSERT_EQ(load(c.bytes, role, {at}), one) << "cut at " << at;
                if (role == LinkFile::User && at % 2 == 0) {
                    ASSERT_EQ(load(c.bytes, role, {at, at + 4, at + 9}), one)
                        << "cut at " << at << ", " << at + 4 << " and " << at + 9;
                }
            }
        }
    }
}

// A limit reached in a later chunk is met at the row one thread meets it at: the chunk is loaded
// again on one thread. So is a limit that only the appended chunks together pass.
TEST_F(SplitLoad, ALimitFailsAtTheRowOneThreadFailsAt) {
    const std::string bytes =
        "Source,Dest,Range\nU1,S1,1\nU2,S1,2\nU3,S2,3\nU3,S3,4\nU4,S1,5\nU5,S4,6\nU6,S1,7\n";
    for (const Capacity capacity : {Capacity{6, 100}, Capacity{8, 100}, Capacity{100, 7},
                                    Capacity{100, 9}, Capacity{100, 3}, Capacity{13, 10}}) {
        SCOPED_TRACE(std::to_string(capacity.nodes) + " nodes, " + std::to_string(capacity.links) +
                     " links");
        const ScopedCapacity limit(capacity);
        const Loaded one = load(bytes, LinkFile::User, {});
        for (std::uint64_t at = 0; at <= bytes.size(); ++at) {
            ASSERT_EQ(load(bytes, LinkFile::User, {at}), one) << "cut at " << at;
            ASSERT_EQ(load(bytes, LinkFile::User, {at, at + 9, at + 17}), one) << "cut at " << at;
        }
    }
}

// A network as a generator makes them: users with a few links each, satellites linked to each
// other, the odd blank line, CR LF and repeated or negative link; no quotes. Cut anywhere into
// up to eight chunks, it loads as one thread loads it.
TEST_F(SplitLoad, RandomNetworksLoadAsOneThread) {
    std::mt19937_64 random(20261215);
    for (int network = 0; network < 40; ++network) {
        std::string bytes =
            network % 3 == 0 ? "\xEF\xBB\xBFSource,Dest,Range\n" : "Source,Dest,Range\n";
        const bool crlf = network % 4 == 1;
        const int rows = 50 + static_cast<int>(random() % 2000);
        std::uniform_int_distribution<int> satellite(0, 60);
        for (int row = 0, user = 0; row < rows; ++row) {
            if (random() % 3 == 0) ++user;
            const bool from_satellite = random() % 5 == 0;
            bytes += from_satellite ? "SAT" + std::to_string(satellite(random))
                                    : "UT_" + std::to_string(user);
            bytes += ",SAT" + std::to_string(satellite(random)) + ",";
            bytes += random() % 50 == 0 ? "-" : "";
            bytes += std::to_string(random() % 100000) + "." + std::to_string(random() % 1000);
            bytes += crlf ? "\r\n" : "\n";
            if (random() % 100 == 0) bytes += "\n";
        }
        if (network % 5 == 2) bytes.resize(bytes.size() - 1);  // the last row unterminated
        // Every other network keeps its Ranges beside costs of another rule: the chunks' Ranges
        // are appended and laid out with their links.
        const LinkCosts costs =
            network % 2 == 0
                ? LinkCosts{}
                : LinkCosts{.rule = CostRuleKind::Hops, .keep_ranges = true, .column = {}};
        for (const LinkFile role : {LinkFile::Satellite, LinkFile::User}) {
            SCOPED_TRACE("network " + std::to_string(network) + " as " +
                         std::string(role_name(file_role(role))));
            const Loaded one = load(bytes, role, {}, 4096, costs);
            for (int split = 0; split < 5; ++split) {
                std::vector<std::uint64_t> cuts(1 + random() % 7);
                for (auto& cut : cuts)
                    cut = random() % bytes.size();
                ASSERT_EQ(load(bytes, role, cuts, 64 + random() % 4096, costs), one);
            }
        }
    }
}

// ---- Whole loads of files on disk, by the public interface --------------------------------------

class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/satroute_split_XXXXXX";
        path_ = ::mkdtemp(name);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() { std::filesystem::remove_all(path_); }
    [[nodiscard]] std::string file(const std::string& name, const std::string& bytes) const {
        const std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

  private:
    std::string path_;
};

// A user file of a few chunks' size: 700,000 rows of about 30 bytes, a user's links side by
// side, the satellites those of kEarlier and more.
std::string large_user_file(std::size_t rows) {
    std::string bytes = "Source,Dest,Range\n";
    bytes.reserve(rows * 32);
    for (std::size_t row = 0; row < rows; ++row) {
        bytes += "UT_" + std::to_string(row / 7) + ",S" + std::to_string(row * 7919 % 613) + "," +
                 std::to_string(row % 9973) + ".5\n";
    }
    return bytes;
}

std::vector<Node> nodes_of(const Network& network) {
    std::vector<Node> nodes;
    for (const std::string& name : network.names())
        nodes.push_back(*network.node(name));
    return nodes;
}

// The bytes at `bytes` by position, with the reads of other threads at or past `hold_from` held
// until `*open` is set: the chunk from there on stays unloaded while those before it are in.
PositionalSource held_source(const std::string& bytes, std::uint64_t hold_from,
                             const std::atomic<bool>* open) {
    const std::thread::id loader = std::this_thread::get_id();
    return [inner = memory_positional_source(bytes), hold_from, open, loader](
               std::uint64_t offset, char* into, std::size_t room) {
        if (offset + room > hold_from && std::this_thread::get_id() != loader) {
            while (!open->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return inner(offset, into, room);
    };
}

// The chunks before the last are appended while the last is still held back (its thread waits
// for the joining thread's first interrupt poll, which it makes only while waiting for a chunk):
// the room made for the later chunks is then estimated from the first chunk's rows, here far too
// small (its rows have long names, the held chunk's are short and many), and the arrays that
// hold moved-in pages must grow by copying them. Whatever the held chunk holds, the graph and
// the error are those of one thread.
TEST_F(SplitLoad, AChunkHeldBackLoadsAsOneThread) {
    std::string sparse = "Source,Dest,Range\n";
    for (int row = 0; row < 60; ++row)
        sparse += "UL" + std::string(2000, 'a' + row % 26) + std::to_string(row) + ",S1,3\n";
    std::string dense;
    for (int row = 0; row < 700'000; ++row)
        dense += "U" + std::to_string(row / 3) + ",S" + std::to_string(row % 97) + ",1\n";
    struct Held {
        const char* name;
        std::string tail;  // after the dense rows
    };
    const Held cases[] = {
        {"plain", ""},
        {"an error in the held chunk", "U1,S1\nU2,S2,2\n"},
        {"a quote in the held chunk", "\"U\n9\",S1,4\nU8,S8,8\n"},
        {"a name met in the first chunk", "UL" + std::string(2000, 'a') + "0,S2,5\n"},
    };
    for (const Held& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = sparse + dense + c.tail;
        const Loaded one = load(bytes, LinkFile::User, {}, CsvReader::kDefaultBlockSize);
        for (const std::vector<std::uint64_t>& cuts :
             {std::vector<std::uint64_t>{sparse.size()},
              std::vector<std::uint64_t>{sparse.size() / 2, sparse.size(), bytes.size() / 2}}) {
            std::atomic<bool> open{false};
            const InterruptCheck gate([&] {
                open.store(true);
                return false;
            });
            Graph graph;
            CsvReader earlier = CsvReader::from_bytes(kEarlier);
            ASSERT_FALSE(parse_reader_file(earlier, false, graph));
            CsvReader reader = CsvReader::from_bytes(bytes);
            FileSplit split;
            split.bytes = held_source(bytes, cuts.back(), &open);
            split.size = bytes.size();
            split.cut_at = cuts;
            const auto error = parse_reader_file(reader, false, graph, LinkFile::User, split);
            EXPECT_EQ((Loaded{summary_of(graph), error ? error->describe() : ""}), one)
                << cuts.size() << " cuts";
        }
    }
}

TEST_F(SplitLoad, ThreadsLoadLargeFilesAsOne) {
    const TempDir dir;
    const std::string gateways =
        dir.file("gateways.csv", "Source,Dest,Range\nGW_A,S1,10\nGW_B,S5,20\n");
    const std::string satellites = dir.file("satellites.csv", kEarlier);
    const std::string rows = large_user_file(700'000);
    ASSERT_GT(rows.size(), 3 * kMinChunkBytes);
    const std::string users = dir.file("users.csv", rows);

    // A user in the second half with a link to S5, which has one to GW_B.
    std::size_t row = 600'000;
    while (row * 7919 % 613 != 5)
        ++row;
    const std::string user = "UT_" + std::to_string(row / 7);

    auto one = load_network(gateways, satellites, users, LoadOptions{1});
    ASSERT_TRUE(std::holds_alternative<Network>(one));
    for (const unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        auto many = load_network(gateways, satellites, users, LoadOptions{threads});
        ASSERT_TRUE(std::holds_alternative<Network>(many));
        EXPECT_EQ(nodes_of(std::get<Network>(many)), nodes_of(std::get<Network>(one)));
        const auto route = std::get<Network>(many).route(user, "GW_B");
        const auto expected = std::get<Network>(one).route(user, "GW_B");
        ASSERT_TRUE(std::holds_alternative<Route>(expected));
        ASSERT_TRUE(std::holds_alternative<Route>(route));
        EXPECT_EQ(std::get<Route>(route).nodes, std::get<Route>(expected).nodes);
        EXPECT_EQ(std::get<Route>(route).cost, std::get<Route>(expected).cost);
        EXPECT_EQ(std::get<Route>(route).length_km, std::get<Route>(expected).length_km);
        // By hops, with the Ranges kept beside the costs: the same lengths again.
        auto hops = load_network(gateways, satellites, users,
                                 LoadOptions{.threads = threads, .cost = CostRule::hops()});
        ASSERT_TRUE(std::holds_alternative<Network>(hops));
        const auto by_hops = std::get<Network>(hops).route(user, "GW_B");
        ASSERT_TRUE(std::holds_alternative<Route>(by_hops));
        EXPECT_EQ(std::get<Route>(by_hops).cost, 2.0);
        EXPECT_EQ(std::get<Route>(by_hops).length_km, std::get<Route>(expected).length_km);
    }

    // Two bad rows, each in a later chunk than the first: the first is reported, where one
    // thread reports it.
    std::string bad = rows;
    bad.replace(bad.find('\n', bad.size() / 2), 1, "\n\r\nUT_x,S1\n");
    bad.replace(bad.find(',', bad.size() * 9 / 10), 1, ";");
    const std::string bad_users = dir.file("bad_users.csv", bad);
    auto failed_one = load_network(gateways, satellites, bad_users, LoadOptions{1});
    ASSERT_TRUE(std::holds_alternative<LoadFailure>(failed_one));
    const LoadFailure& expected = std::get<LoadFailure>(failed_one);
    EXPECT_EQ(expected.kind, LoadFailure::Kind::FieldCount);
    for (const unsigned threads : {2u, 3u, 8u}) {
        SCOPED_TRACE(threads);
        auto failed = load_network(gateways, satellites, bad_users, LoadOptions{threads});
        ASSERT_TRUE(std::holds_alternative<LoadFailure>(failed));
        const LoadFailure& failure = std::get<LoadFailure>(failed);
        EXPECT_EQ(failure.describe(), expected.describe());
        EXPECT_EQ(failure.line, expected.line);
        EXPECT_EQ(failure.byte, expected.byte);
        EXPECT_EQ(failure.record, expected.record);
    }
}

}  // namespace
}  // namespace satroute

namespace satroute {
namespace {

// An InterruptCheck that says to stop at its `stop_at`th poll ends a threaded load with the
// interrupted read failure, however far the load has gone: the check is asked while the chunks
// are waited for and while they are appended, not only while the first one loads.
TEST_F(SplitLoad, AnInterruptCheckEndsAThreadedLoadAtAnyPoll) {
    const TempDir dir;
    const std::string small = dir.file("small.csv", kEarlier);
    // How many polls a whole load makes, on several threads: the file is made larger until a
    // load lasts long enough to be asked more than once (the check keeps a pace of its own).
    int polls = 0;
    std::string users;
    for (std::size_t rows = 1'400'000; polls < 2 && rows <= 22'400'000; rows *= 2) {
        users = dir.file("users.csv", large_user_file(rows));
        polls = 0;
        const InterruptCheck count([&] {
            ++polls;
            return false;
        });
        ASSERT_TRUE(
            std::holds_alternative<Network>(load_network(small, small, users, LoadOptions{8})));
    }
    ASSERT_GE(polls, 2);
    for (int stop_at = 1; stop_at <= polls; ++stop_at) {
        SCOPED_TRACE(stop_at);
        int asked = 0;
        const InterruptCheck check([&] { return ++asked >= stop_at; });
        auto loaded = load_network(small, small, users, LoadOptions{8});
        if (asked < stop_at) continue;  // this load was quicker and asked fewer times
        ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded));
        const LoadFailure& failure = std::get<LoadFailure>(loaded);
        EXPECT_EQ(failure.kind, LoadFailure::Kind::Read);
        EXPECT_EQ(failure.os_error, EINTR);
        EXPECT_EQ(asked, stop_at);  // not asked again once it said to stop
    }
}

// The first routes_to() builds the reversed links; the check is asked during the build too (the
// first time at once, the later ones about every 50 ms), and an interrupted build is made again,
// whole, by the next call.
TEST_F(SplitLoad, AnInterruptCheckEndsTheReversedLinkBuild) {
    const TempDir dir;
    const std::string gateways =
        dir.file("gateways.csv", "Source,Dest,Range\nGW_A,S1,10\nGW_B,S5,20\n");
    const std::string satellites = dir.file("satellites.csv", kEarlier);
    const std::string users = dir.file("users.csv", large_user_file(400'000));
    auto loaded = load_network(gateways, satellites, users, LoadOptions{1});
    ASSERT_TRUE(std::holds_alternative<Network>(loaded));
    const Network& network = std::get<Network>(loaded);
    const std::vector<std::string> goals = {"GW_A", "GW_B"};
    {
        // No goal: the search has nothing to do, and only the build can ask.
        int asked = 0;
        const InterruptCheck check([&] { return ++asked >= 1; });
        const auto found = network.routes_to({});
        ASSERT_TRUE(std::holds_alternative<RouteFailure>(found));
        EXPECT_EQ(std::get<RouteFailure>(found).kind, RouteFailure::Kind::Interrupted);
        EXPECT_EQ(asked, 1);
    }
    const auto found = network.routes_to(goals);
    ASSERT_TRUE(std::holds_alternative<GoalTree>(found));
    std::size_t row = 0;  // a user with a link to S5, which has one to GW_B
    while (row * 7919 % 613 != 5)
        ++row;
    const std::string user = "UT_" + std::to_string(row / 7);
    const auto tree_route = std::get<GoalTree>(found).route(user);
    ASSERT_TRUE(tree_route.has_value());
    const auto direct = network.route(user, tree_route->nodes.back());
    ASSERT_TRUE(std::holds_alternative<Route>(direct));
    EXPECT_EQ(tree_route->cost, std::get<Route>(direct).cost);
}

}  // namespace
}  // namespace satroute

namespace satroute {
namespace {

// What a load gives in a child process under a limit (RLIMIT_AS or RLIMIT_DATA) of `room` bytes
// above what the child holds when it starts: the counts and a route's cost, or the failure.
std::string load_in_child(const std::string& gateways, const std::string& satellites,
                          const std::string& users, unsigned threads, int resource,
                          std::uint64_t room) {
    int out[2];
    if (::pipe(out) != 0) return "no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        std::string said = "no limit";
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            // statm: the size, then the resident pages, shared pages, text, 0, data + stack.
            long fields[6] = {};
            for (long& field : fields)
                if (std::fscanf(statm, "%ld", &field) != 1) field = 0;
            pages = resource == RLIMIT_AS ? fields[0] : fields[5];
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * 4096 + room;
        const rlimit tight{limit, RLIM_INFINITY};
        if (pages != 0 && ::setrlimit(resource, &tight) == 0) {
            const auto loaded = load_network(gateways, satellites, users, LoadOptions{threads});
            if (const auto* network = std::get_if<Network>(&loaded)) {
                std::size_t row = 600'000;  // a user with a link to S5, which has one to GW_B
                while (row * 7919 % 613 != 5)
                    ++row;
                const auto route = network->route("UT_" + std::to_string(row / 7), "GW_B");
                said = "loaded " + std::to_string(network->node_count()) + " nodes, " +
                       std::to_string(network->link_count()) + " links, route " +
                       (std::holds_alternative<Route>(route)
                            ? std::to_string(std::get<Route>(route).cost)
                            : std::get<RouteFailure>(route).describe());
            } else {
                const LoadFailure& failure = std::get<LoadFailure>(loaded);
                said =
                    failure.describe() + " (line " + std::to_string(failure.line.value_or(0)) + ")";
            }
        }
        const bool written =
            ::write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(written ? 0 : 1);
    }
    ::close(out[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status))
        return "the child was killed by signal " + std::to_string(WTERMSIG(status));
    return said;
}

// Under a memory limit, a load on eight threads gives what one thread gives: the network where
// one thread has room for it (the threads' own reserves, 64 MiB of address space for each
// one's malloc arena, must not make it fail), and the row where one thread runs out otherwise.
TEST_F(SplitLoad, UnderAMemoryLimitThreadsLoadAsOne) {
    if (SATROUTE_SANITIZED) GTEST_SKIP() << "the sanitizers need an unlimited address space";
    const TempDir dir;
    const std::string gateways =
        dir.file("gateways.csv", "Source,Dest,Range\nGW_A,S1,10\nGW_B,S5,20\n");
    const std::string satellites = dir.file("satellites.csv", kEarlier);
    const std::string rows = large_user_file(1'500'000);
    ASSERT_GT(rows.size(), 7 * kMinChunkBytes);
    const std::string users = dir.file("users.csv", rows);
    const std::string whole =
        load_in_child(gateways, satellites, users, 1, RLIMIT_AS, std::uint64_t{4} << 30);
    ASSERT_TRUE(whole.starts_with("loaded ")) << whole;

    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        SCOPED_TRACE(resource == RLIMIT_AS ? "RLIMIT_AS" : "RLIMIT_DATA");
        // The least room, in steps of 2 MiB, in which one thread loads the files.
        std::uint64_t fails = 0;
        std::uint64_t loads = std::uint64_t{512} << 20;
        ASSERT_EQ(load_in_child(gateways, satellites, users, 1, resource, loads), whole);
        while (loads - fails > (std::uint64_t{2} << 20)) {
            const std::uint64_t middle = (fails + loads) / 2;
            if (load_in_child(gateways, satellites, users, 1, resource, middle) == whole) {
                loads = middle;
            } else {
                fails = middle;
            }
        }
        // A little more room than one thread needs: eight threads load the same network.
        for (const std::uint64_t more : {std::uint64_t{4} << 20, std::uint64_t{64} << 20}) {
            SCOPED_TRACE("room " + std::to_string((loads + more) >> 20) + " MiB");
            EXPECT_EQ(load_in_child(gateways, satellites, users, 8, resource, loads + more), whole);
        }
        // Too little for one thread: eight threads report one thread's row.
        for (const std::uint64_t less : {std::uint64_t{2} << 20, std::uint64_t{24} << 20}) {
            if (less > fails) continue;
            const std::uint64_t room = fails - less + (std::uint64_t{1} << 20);
            SCOPED_TRACE("room " + std::to_string(room >> 20) + " MiB");
            const std::string one = load_in_child(gateways, satellites, users, 1, resource, room);
            EXPECT_NE(one.find("out of memory while loading the row at line"), std::string::npos)
                << one;
            EXPECT_EQ(load_in_child(gateways, satellites, users, 8, resource, room), one);
        }
    }
}

}  // namespace
}  // namespace satroute
