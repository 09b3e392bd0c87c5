// Why a call failed, as values: a load (LoadFailure), a route or search (RouteFailure), a build
// from rows (BuildFailure). Each names what went wrong and where, and describes itself in one line.
#pragma once

#include "satroute/standard.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// Which of the three link files.
enum class FileRole { Gateway, Satellite, User };

// "gateway", "satellite" or "user".
[[nodiscard]] std::string_view role_name(FileRole role) noexcept;

// Why a network could not be loaded: the first failure met, in load order.
struct LoadFailure {
    enum class Kind {
        Open,          // the file could not be opened; os_error is set
        Read,          // reading the file failed; os_error is set
        InvalidUtf8,   // a row is not valid UTF-8; field is set
        FieldCount,    // a row has another number of fields than the header row
        Decode,        // a row does not decode: a missing or repeated column, a bad Range
        TooManyNodes,  // the network has more names than a node id can hold
        TooManyLinks,  // the network has more links than a link index can hold
        OutOfMemory,   // no memory was left to load the row
    };

    FileRole role = FileRole::Gateway;
    std::filesystem::path path{};
    Kind kind = Kind::Open;
    int os_error = 0;                       // errno, for Open and Read; 0 otherwise
    std::optional<std::uint64_t> line{};    // the row's first line, from 1
    std::optional<std::uint64_t> byte{};    // the row's first byte in the file, from 0
    std::optional<std::uint64_t> record{};  // the row's record number; the header row is 0
    std::optional<std::size_t> field{};     // the field at fault, from 0, where one is
    std::string detail{};  // what the command line prints after its "Error Parsing ... Data.: ",
                           // e.g. "field count error at line 4 (byte 42, record 3): expected 3
                           // fields, found 2"; for Open, the system's message, e.g. "No such file
                           // or directory (os error 2)"
    std::string hint{};    // what the file's first line shows of the cause, where it shows one:
                           // the header row found and its fault for a missing column, e.g.
                           // "the header row is \"source,dest,range\": column names are
                           // compared byte for byte; ...", or that the file is UTF-16

    // One line naming the file, its role, the detail and the hint (after "; "), e.g.
    // user file "users.csv": field count error at line 4 (byte 42, record 3): expected 3 ...
    [[nodiscard]] std::string describe() const;
};

// Why a route could not be given.
struct RouteFailure {
    enum class Kind {
        UnknownStart,  // no node has the start's name (or the start is avoided)
        NoRoute,       // the goal is a node, but not reachable from the start
        UnknownGoal,   // no node has the goal's name (or the goal is avoided)
        NegativeLink,  // the search met a link of negative cost (source, target, cost)
        OutOfMemory,   // no memory was left for the search or its result
        Interrupted,   // the thread's InterruptCheck ended the search
        InvalidCount,  // routes() or disjoint_routes() was asked for 0 routes
    };

    Kind kind = Kind::NoRoute;
    std::string start{};  // the start asked for
    std::string goal{};   // the goal asked for (empty for routes_from)
    // NegativeLink: the link met, from `source` to `target`, and its cost.
    std::string source{};
    std::string target{};
    double cost = 0.0;
    // UnknownStart, UnknownGoal: the network's names closest to the one asked for (a typo's
    // likely meaning), closest first; empty when none is close, or the name is an avoided node.
    std::vector<std::string> suggestions{};

    // One line, e.g. no route from "UT_Wellington" to "GW_Nowhere", or for UnknownGoal
    // goal node "GW_Madird" is not in the network; the closest name in the network: "GW_Madrid"
    [[nodiscard]] std::string describe() const;
};

// Why a network could not be built from rows: the first failure met, in the order added.
struct BuildFailure {
    enum class Kind {
        InvalidUtf8,   // a name is not valid UTF-8; field and valid_up_to are set
        TooManyNodes,  // the network would have more names than a node id can hold
        TooManyLinks,  // the network would have more links than a link index can hold
        OutOfMemory,   // no memory was left to add the row, or to make the network
    };

    Kind kind = Kind::OutOfMemory;
    FileRole role = FileRole::Gateway;  // the rows the failing row was added as
    std::uint64_t row = 0;              // its index among those rows, from 0
    std::size_t field = 0;              // InvalidUtf8: 0 for the source, 1 for the dest
    std::size_t valid_up_to = 0;        // InvalidUtf8: the valid bytes at the start of the name

    // One line naming the role, the row and what is wrong, e.g.
    // user row 4: the dest is not valid UTF-8 (valid up to byte 3)
    [[nodiscard]] std::string describe() const;
};

}  // namespace satroute

#pragma GCC visibility pop
