// The satroute-table command: every user's cheapest route to the nearest goal, as CSV.
//
//   satroute-table [--routes] [--safe-csv] [--cost RULE] [--to NAME]... [--avoid FILE]... [--]
//                  GATEWAY_FILE SATELLITE_FILE USERS_FILE
//
// It loads the three link files as satroute does, searches once from the goals (every gateway,
// or the --to names) over the links turned around, and writes one row per user, in the order the
// users were first met: user,gateway,cost,hops[,route],length_km,delay_ms. A bad command line or
// a file that cannot be opened is one line on standard output and status 1; bad data, a --to
// goal that is no node, a negative link met, or a failed write is one plain line on standard
// error and status 101; a closed pipe on standard output ends the run quietly with status 0
// (stop.h). Names are written byte for byte, or with --safe-csv in the form safe for
// spreadsheets and terminals (csv_writer.h).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/os_error.h"
#include "satroute/cost_rule.h"

namespace satroute {

inline constexpr const char* kTableSynopsis =
    "satroute-table [--routes] [--safe-csv] [--cost RULE] [--to NAME]... [--avoid FILE]... [--] "
    "GATEWAY_FILE SATELLITE_FILE USERS_FILE";

// What the command line asks for.
struct TableArgs {
    bool help = false;      // --help or -h: print the usage text and nothing else
    bool version = false;   // --version: print the version and nothing else
    bool routes = false;    // --routes: add the route column
    bool safe_csv = false;  // --safe-csv: NameForm::kSafe
    std::optional<std::vector<std::string>> goals;  // the --to names; none given: every gateway
    std::vector<std::string> avoid_files;           // the --avoid files, in order
    CostRule cost;                                  // --cost RULE: the network's cost rule
    std::string gateway_file;
    std::string satellite_file;
    std::string users_file;

    // From the whole argument list, program name first: the arguments, or what is wrong with
    // them (one line, ending with the synopsis).
    [[nodiscard]] static std::variant<TableArgs, std::string> parse(
        const std::vector<std::string>& args);
};

// The text --help prints.
[[nodiscard]] std::string table_usage();

// Opens every file (the avoid files, then the link files) before reading any, loads the
// network, reads the avoid files, notes what looks like files in the wrong order or turned
// around (layout_checks.h), searches and writes the table to standard output. Returns the line
// of a file that cannot be opened (the file's role, name and the system's message); stops the
// run on a fault in the data, a --to goal that is no node, a negative link met by the search,
// or a failed write.
[[nodiscard]] std::optional<std::string> run_table(const TableArgs& args);

// The whole program behind satroute-table's main(): returns the exit status.
[[nodiscard]] int table_main(int argc, char** argv);

}  // namespace satroute
