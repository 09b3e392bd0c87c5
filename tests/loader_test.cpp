// Loading link files (src/load/loader.h): each row's link in file order, the header's columns, the
// failures with their positions, and the capacity a load runs into.
#include "load/loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "graph/graph.h"
#include "query/node_copy.h"
#include "satroute/satroute.h"

namespace satroute {
namespace {

using Links = std::vector<std::pair<std::string, Cost>>;
using Adjacency = std::map<std::string, Links>;

// Adds the rows of one in-memory link file to a graph that may already hold others, so a test can
// load several files into one graph. Returns no value on success, otherwise the error that stopped
// the load.
std::optional<LoadError> load(Graph& graph, std::string_view bytes, bool reverse) {
    CsvReader reader = CsvReader::from_bytes(bytes);
    return parse_reader_file(reader, reverse, graph);
}

// Freezes the graph and lists every node's links by name.
Adjacency adjacency_of(Graph& graph) {
    // Tests finish all their loads before calling this, since the graph is frozen here and only
    // read afterwards.
    graph.freeze();
    // The map sorts by name, so a comparison shows nothing about the order of node ids. The order
    // of links within one node is kept in its vector and does count.
    Adjacency adjacency;
    for (NodeId id = 0; id < graph.size(); ++id) {
        const Node node = copy_node(graph, id);
        // Two nodes with one name would overwrite each other in the map below and go unnoticed.
        // Looking the name up again and getting this same id rules that out.
        EXPECT_EQ(graph.find(node.node_name), id) << "one node per name";
        // A node met only as a target is stored with an empty list, which is why expected values
        // carry entries such as {"B", {}}.
        adjacency[node.node_name] = node.node_neighbours;
    }
    return adjacency;
}

// Loads one file into a fresh graph and returns its links. The check is not fatal because the
// function returns a value. The streamed describe() runs only when the check fails, so an empty
// optional is not dereferenced on success.
Adjacency loaded(std::string_view bytes, bool reverse = false) {
    Graph graph;
    const auto error = load(graph, bytes, reverse);
    EXPECT_FALSE(error) << error->describe();
    return adjacency_of(graph);
}

TEST(LoadRows, EveryRowRecordsItsLink) {
    const std::string rows = "Source,Dest,Range\nA,B,1\nA,B,2\n";
    // Two rows for the same pair stay two links; they are neither merged nor reduced to the
    // cheaper one. B ends in a letter and gets weight 1999.9, so ranges 1 and 2 cost 1999.9 and
    // 3999.8.
    EXPECT_EQ(loaded(rows), (Adjacency{{"A", {{"B", 1999.9}, {"B", 2 * 1999.9}}}, {"B", {}}}));
    // With reverse set, each link runs from Dest to Source, and the weight is that of the new
    // target, here A.
    EXPECT_EQ(loaded(rows, true),
              (Adjacency{{"A", {}}, {"B", {{"A", 1999.9}, {"A", 2 * 1999.9}}}}));
    // The cost is the range times the weight as one double product: for a range of 2 into a
    // station, 3999.8 as written.
    EXPECT_EQ(loaded(rows).at("A").at(1).second, 3999.8);
    // A row may link a node to itself: it makes one node with one link, not two nodes. A target
    // ending in 3 weighs 2.718, so range 10 costs 27.18.
    EXPECT_EQ(loaded("Source,Dest,Range\nS3,S3,10\n"), (Adjacency{{"S3", {{"S3", 27.18}}}}));
}

TEST(LoadRows, LinksKeepFileOrderAcrossSourcesAndFiles) {
    Graph graph;
    // The first file is reversed, so its rows become S1 to G and S2 to G. The second call adds to
    // the same graph with the direction as written.
    ASSERT_FALSE(load(graph, "Source,Dest,Range\nG,S1,1\nG,S2,2\n", true));
    ASSERT_FALSE(load(graph, "Source,Dest,Range\nS1,S2,3\nU,S1,4\nS1,G,5\nU,S2,6\n", false));
    // S1 gets its first link from the first file and two more from the second, where a row of U
    // stands between them. Its list must still read G, S2, G: grouping by source may not reorder
    // links, and a later link to G does not replace the earlier one.
    EXPECT_EQ(adjacency_of(graph), (Adjacency{
                                       {"G", {}},
                                       {"S1", {{"G", 1999.9}, {"S2", 3 * 4.04}, {"G", 5 * 1999.9}}},
                                       {"S2", {{"G", 2 * 1999.9}}},
                                       {"U", {{"S1", 4 * 3.141}, {"S2", 6 * 4.04}}},
                                   }));
}

TEST(LoadRows, AnyTextIsAName) {
    // Inside quotes a comma and a line break belong to the name, and a doubled quote stands for
    // one. The unquoted single space and the empty field are names too, and they are two different
    // ones.
    const Adjacency graph = loaded(
        "Source,Dest,Range\n"
        "\"a,b\",\"line\nbreak\",1\n"
        "\"say \"\"x\"\"\", ,2\n"
        ",Caf\xC3\xA9,3\n");
    // No target here ends in a digit, so each cost is the range times 1999.9, including the target
    // that is a single space and the one ending in a two-byte character.
    EXPECT_EQ(graph, (Adjacency{
                         {"a,b", {{"line\nbreak", 1999.9}}},
                         {"line\nbreak", {}},
                         {"say \"x\"", {{" ", 2 * 1999.9}}},
                         {" ", {}},
                         {"", {{"Caf\xC3\xA9", 3 * 1999.9}}},
                         {"Caf\xC3\xA9", {}},
                     }));
}

TEST(LoadRows, NegativeInfiniteAndNanRangesAreRecorded) {
    // The links are checked one by one, not as a whole map, because NaN compares unequal to itself
    // and would fail any equality check.
    const Adjacency graph = loaded("Source,Dest,Range\nA,B,-5\nA,B,nan\nA,B,-inf\n");
    const Links& links = graph.at("A");
    // Fatal, since the lines below index three elements.
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].second, -5 * 1999.9);
    EXPECT_TRUE(std::isnan(links[1].second));
    // Negative infinity times the positive weight is still negative infinity, so it passes through
    // the cost product unchanged.
    EXPECT_EQ(links[2].second, -INFINITY);
}

TEST(LoadRows, ColumnsByNameInAnyOrder) {
    const Adjacency expected{{"A", {{"B", 1999.9}}}, {"B", {}}};
    EXPECT_EQ(loaded("Range,Dest,Source\n1,B,A\n"), expected);
    // The three bytes in front are the UTF-8 byte order mark. If they counted as part of the first
    // column's name, Source would be missing and the row would fail.
    EXPECT_EQ(loaded("\xEF\xBB\xBFSource,Dest,Range\nA,B,1\n"), expected);
    // Columns with other names are skipped. The quoted "y,z" is one field, so the row has the five
    // fields the header calls for.
    EXPECT_EQ(loaded("Note,Source,Extra,Dest,Range\nx,A,\"y,z\",B,1\n"), expected);
    // A header row that is not UTF-8 decodes the rows by position; extra fields are ignored.
    EXPECT_EQ(loaded("\xFF,\xFE,x\nA,B,1\n"), expected);
    // One undecodable header field is enough to switch the whole file to positions: a, b and c are
    // not looked up as names. The row still has as many fields as the header, four, and the fourth
    // is dropped.
    EXPECT_EQ(loaded("a,b,c,\xFF\nA,B,1,junk\n"), expected);
}

// A header is judged only when a data row is decoded. A misspelt or repeated column therefore
// passes here, while the same "source,Dest,Range" followed by a row is an error in the
// missing_source case below.
TEST(LoadRows, FilesWithoutDataRowsLoadNothing) {
    for (const char* bytes :
         {"", "\n\n\r\n", "Source,Dest,Range\n", "source,Dest,Range\n", "Dest,Dest\n", "\xFF\n"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(loaded(bytes), Adjacency{});
    }
}

// One file that must fail and the full text of its error. The strings are owned because some cases
// put them together at run time, such as the long range text.
struct ErrorCase {
    const char* name;
    std::string bytes;
    std::string description;
};

const ErrorCase kErrors[] = {
    {"field_count", "Source,Dest,Range\nA,B,1\nC,D,2\nE,F\nG,H,3\n",
     "field count error at line 4 (byte 30, record 3): expected 3 fields, found 2"},
    {"spaces_only_line", "Source,Dest,Range\n  \n",
     "field count error at line 2 (byte 18, record 1): expected 3 fields, found 1"},
    {"extra_column_needs_its_field", "Source,Dest,Range,Note\nA,B,1\n",
     "field count error at line 2 (byte 23, record 1): expected 4 fields, found 3"},
    {"field_count_before_utf8", "Source,Dest,Range\nA,\xFF\n",
     "field count error at line 2 (byte 18, record 1): expected 3 fields, found 2"},
    {"invalid_utf8", "Source,Dest,Range\nA,B\xC3\xA9\xFF\xFEx,1\n",
     "invalid UTF-8 at line 2 (byte 18, record 1), field 1: only the first 3 bytes of the field "
     "are valid UTF-8"},
    {"invalid_utf8_in_skipped_column", "Note,Source,Dest,Range\n\xC3,A,B,1\n",
     "invalid UTF-8 at line 2 (byte 23, record 1), field 0: only the first 0 bytes of the field "
     "are valid UTF-8"},
    {"utf8_split_across_fields", "Source,Dest,Range\nA\xC3,\xA9,1\n",
     "invalid UTF-8 at line 2 (byte 18, record 1), field 0: only the first 1 bytes of the field "
     "are valid UTF-8"},
    {"surrogate_is_invalid", "Source,Dest,Range\nA,\xED\xA0\x80,1\n",
     "invalid UTF-8 at line 2 (byte 18, record 1), field 1: only the first 0 bytes of the field "
     "are valid UTF-8"},
    {"missing_source", "source,Dest,Range\nA,B,1\n",
     "decode error at line 2 (byte 18, record 1): missing field `Source`"},
    {"missing_dest_and_range", "Source\nA\n",
     "decode error at line 2 (byte 7, record 1): missing field `Dest`"},
    {"missing_range", "Source,Dest\nA,B\n",
     "decode error at line 2 (byte 12, record 1): missing field `Range`"},
    {"duplicate_dest", "Source,Dest,Dest,Range\nA,B,C,1\n",
     "decode error at line 2 (byte 23, record 1): duplicate field `Dest`"},
    {"range_before_duplicate_fails_first", "Range,Source,Range\nx,A,1\n",
     "invalid \"Range\" at line 2 (byte 19, record 1), field 0: \"x\" is not a number"},
    {"duplicate_before_bad_range", "Source,Source,Range\nA,A,x\n",
     "decode error at line 2 (byte 20, record 1): duplicate field `Source`"},
    {"empty_range", "Source,Dest,Range\nA,B,\n",
     "invalid \"Range\" at line 2 (byte 18, record 1), field 2: the field is empty"},
    {"invalid_range", "Source,Dest,Range\r\nA,B,12km\r\n",
     "invalid \"Range\" at line 2 (byte 19, record 1), field 2: \"12km\" is not a number"},
    {"range_with_space", "Dest,Range,Source\nB, 5,A\n",
     "invalid \"Range\" at line 2 (byte 18, record 1), field 1: \" 5\" is not a number"},
    {"quoted_range_with_comma", "Source,Dest,Range\nA,B,\"1,000\"\n",
     "invalid \"Range\" at line 2 (byte 18, record 1), field 2: \"1,000\" is not a number"},
    {"hostile_range_text_is_escaped", "Source,Dest,Range\nA,B,\"\x1b[2J\n\"\n",
     "invalid \"Range\" at line 2 (byte 18, record 1), field 2: \"\\u{1b}[2J\\n\" is not a "
     "number"},
    {"long_range_text_is_cut", "Source,Dest,Range\nA,B," + std::string(100, '7') + "x\n",
     "invalid \"Range\" at line 2 (byte 18, record 1), field 2: \"" + std::string(64, '7') +
         "\"... (101 bytes) is not a number"},
    {"positional_too_few_fields", "\xFF,x\nA,B\n",
     "decode error at line 2 (byte 4, record 1): invalid length 2, expected struct DataRow with 3 "
     "elements"},
    {"positional_bad_range", "\xFF,x,y\nA,B,C\n",
     "invalid \"Range\" at line 2 (byte 6, record 1), field 2: \"C\" is not a number"},
};

TEST(LoadErrors, KindFieldsAndDescription) {
    for (const auto& c : kErrors) {
        SCOPED_TRACE(c.name);
        // A new graph for each case, so rows that were added before one failure cannot reach the
        // next case.
        Graph graph;
        const auto error = load(graph, c.bytes, false);
        // Fatal, because the next line dereferences the error; it ends the whole test, so the
        // cases after a failing one do not run.
        ASSERT_TRUE(error);
        EXPECT_EQ(error->describe(), c.description);
    }
}

TEST(LoadErrors, EarlierRowsStayAndLaterRowsAreNotRead) {
    Graph graph;
    const auto error = load(graph, "Source,Dest,Range\nA,B,1\nB,C,2\nX,Y\nD,E,3\n", false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, LoadErrorKind::FieldCount);
    // The header is record 0, so the third data row is record 3.
    EXPECT_EQ(error->position.record, 3u);
    EXPECT_EQ(error->expected_fields, 3u);
    EXPECT_EQ(error->found_fields, 2u);
    // The load is not undone on failure: the links of the two good rows remain. X is absent
    // because its row fails before any of its names are added, and D and E because reading stops
    // there.
    EXPECT_EQ(adjacency_of(graph),
              (Adjacency{{"A", {{"B", 1999.9}}}, {"B", {{"C", 2 * 1999.9}}}, {"C", {}}}));
}

TEST(LoadErrors, FieldsOfEachKind) {
    Graph graph;
    // One graph serves all four loads because only the errors are examined. Each file fails at its
    // first data row, so none of them adds a link.
    auto error = load(graph, "Source,Dest,Range\nA,B,\n", false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, LoadErrorKind::DecodeFailure);
    EXPECT_EQ(error->cause, DecodeCause::RangeEmpty);
    EXPECT_EQ(error->field, 2u);

    error = load(graph, "Source,Dest,Range\nA,B,x\n", false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause, DecodeCause::RangeInvalid);
    EXPECT_EQ(error->text, "x");

    error = load(graph, "Dest,Range\nA,1\n", false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->cause, DecodeCause::Message);
    // A missing column has no position in the row, so the field index stays empty and the message
    // carries the column's name.
    EXPECT_FALSE(error->field.has_value());
    EXPECT_EQ(error->message, "missing field `Source`");

    error = load(graph, "Source,Dest,Range\nA,\xC3\xA9\xC3,1\n", false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, LoadErrorKind::InvalidUtf8);
    EXPECT_EQ(error->field, 1u);
    // The first two bytes form one complete character; the third starts another that the field
    // does not finish. The count is in bytes, not characters, hence 2.
    EXPECT_EQ(error->valid_up_to, 2u);
}

TEST(LoadErrors, ADirectoryIsAReadFailure) {
    // Opening a directory for reading succeeds on Linux and only the first read fails. The error
    // therefore has to come from parsing, not from open().
    auto opened = CsvReader::open("/tmp");
    ASSERT_TRUE(std::holds_alternative<CsvReader>(opened));
    Graph graph;
    const auto error = parse_reader_file(std::get<CsvReader>(opened), false, graph);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, LoadErrorKind::ReadFailure);
    // 21 is EISDIR on Linux. The text below has no line or byte, unlike the errors that concern a
    // row.
    EXPECT_EQ(error->os_error.code, 21);
    EXPECT_EQ(error->describe(), "read error: Is a directory (os error 21)");
}

TEST(LoadRows, ManyNamesStayDistinct) {
    Graph graph;
    std::string rows = "Source,Dest,Range\n";
    for (int i = 0; i < 20000; ++i) {
        // Each row has its own source, U0x to U19999x, while the targets repeat through S0 to S96.
        // That gives 20000 + 97 nodes but one link per row.
        rows += "U" + std::to_string(i) + "x,S" + std::to_string(i % 97) + ",1\n";
    }
    ASSERT_FALSE(load(graph, rows, false));
    graph.freeze();
    EXPECT_EQ(graph.size(), 20000u + 97u);
    EXPECT_EQ(graph.link_count(), 20000u);
    // The step of 997 samples 21 sources spread over the whole range of ids.
    for (int i = 0; i < 20000; i += 997) {
        const auto id = graph.find("U" + std::to_string(i) + "x");
        ASSERT_TRUE(id);
        EXPECT_EQ(
            copy_node(graph, *id).node_neighbours,
            (Links{{"S" + std::to_string(i % 97),
                    1.0 * determine_type_weight(determine_target_type(std::to_string(i % 97)))}}));
    }
    // One past the last source loaded, so a lookup must not match a name that is merely similar.
    EXPECT_FALSE(graph.find("U20000x"));
}

// A load that runs into the network's capacity (set low here) fails at the row that would pass
// it, in the file of that row, with the limit in its words; at exactly the capacity it loads.
// The fixture network has 6 nodes and 6 links: gateway file GW, S6, S5 (2 links), satellite
// file S3, S2 (2 links), user file U (2 links).
TEST(LoadCapacity, TheRowPastTheLimitFails) {
    // The macro is a string literal joined to "e2e/" by the compiler, so it must end in a slash
    // itself.
    const std::string dir = SATROUTE_FIXTURES "e2e/";
    const struct {
        const char* name;
        Capacity capacity;
        LoadFailure::Kind kind;
        FileRole role;
        std::size_t line;
        std::string detail;
    } cases[] = {
        {"nodes, gateway file",
         {2, 100},
         LoadFailure::Kind::TooManyNodes,
         FileRole::Gateway,
         3,
         "capacity error at line 3 (byte 26, record 2): the network has more nodes than this "
         "program can hold (2)"},
        {"nodes, satellite file",
         {4, 100},
         LoadFailure::Kind::TooManyNodes,
         FileRole::Satellite,
         3,
         "capacity error at line 3 (byte 26, record 2): the network has more nodes than this "
         "program can hold (4)"},
        {"links, user file",
         {100, 5},
         LoadFailure::Kind::TooManyLinks,
         FileRole::User,
         3,
         "capacity error at line 3 (byte 46, record 2): the network has more links than this "
         "program can hold (5)"},
        {"no links at all",
         {100, 0},
         LoadFailure::Kind::TooManyLinks,
         FileRole::Gateway,
         2,
         "capacity error at line 2 (byte 18, record 1): the network has more links than this "
         "program can hold (0)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // It has to be a named object: an unnamed temporary would be destroyed at the end of this
        // statement, before the load.
        const ScopedCapacity capacity(c.capacity);
        auto loaded = load_network(dir + "gateways.csv", dir + "satellites.csv", dir + "users.csv");
        ASSERT_TRUE(std::holds_alternative<LoadFailure>(loaded));
        const LoadFailure& failure = std::get<LoadFailure>(loaded);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.role, c.role);
        EXPECT_EQ(failure.line, c.line);
        EXPECT_EQ(failure.detail, c.detail);
    }
    // The limits are inclusive: 6 nodes and 6 links fit a capacity of exactly 6 and 6.
    const ScopedCapacity exact(Capacity{6, 6});
    auto loaded = load_network(dir + "gateways.csv", dir + "satellites.csv", dir + "users.csv");
    ASSERT_TRUE(std::holds_alternative<Network>(loaded));
    EXPECT_EQ(std::get<Network>(loaded).node_count(), 6u);
    EXPECT_EQ(std::get<Network>(loaded).link_count(), 6u);
}

// Rows from memory run into the same capacity, at the row that would pass it.
TEST(LoadCapacity, RowsFromMemoryFailAtTheRowPastTheLimit) {
    // Nodes S1, GW, S2, then S3 and U; links 2, then 1, then 1.
    const LinkRow gateways[] = {{"GW", "S1", 1}, {"GW", "S2", 1}};
    const LinkRow satellites[] = {{"S1", "S3", 1}};
    const LinkRow users[] = {{"U", "S3", 1}};
    // The gateway rows fill 3 nodes, so a limit of 3 is passed by S3 in the first satellite row.
    // Gateways and satellites together make 3 links, so a limit of 3 is passed by the first user
    // row.
    const struct {
        const char* name;
        Capacity capacity;
        BuildFailure::Kind kind;
        FileRole role;
    } cases[] = {
        {"nodes", {3, 100}, BuildFailure::Kind::TooManyNodes, FileRole::Satellite},
        {"links", {100, 3}, BuildFailure::Kind::TooManyLinks, FileRole::User},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedCapacity capacity(c.capacity);
        const auto built = build_network(gateways, satellites, users);
        ASSERT_TRUE(std::holds_alternative<BuildFailure>(built));
        const BuildFailure& failure = std::get<BuildFailure>(built);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.role, c.role);
        // Rows count from 0 within their role, and there is no header to count, so both cases
        // report row 0.
        EXPECT_EQ(failure.row, 0u);
    }
    // All rows together make 5 nodes and 4 links, which just fit.
    const ScopedCapacity exact(Capacity{5, 4});
    EXPECT_TRUE(std::holds_alternative<Network>(build_network(gateways, satellites, users)));
}

}  // namespace
}  // namespace satroute
