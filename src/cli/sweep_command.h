// The satroute-sweep command: one question asked of every step of a series, as CSV.
//
//   satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... [--cost RULE] [--routes]
//                  [--changes] [--safe-csv] [--first K] [--last J] [--] STEP_DIR...
//
// Each step folder holds gateways.csv, satellites.csv and users.csv. The command answers the
// steps K to J of the folders given (counted from 0), one loaded at a time, and writes a row per
// start and step (step,start,goal,cost,hops[,route],length_km,delay_ms) or, with --changes, a
// row per start whose goal or route differs from the step before (step,start,old_goal,new_goal,
// old_cost,new_cost,route_changed,old_length_km,new_length_km,old_delay_ms,new_delay_ms
// [,goal_changed,path_changed]). The network of every step is loaded by --cost RULE. Its failures
// take satroute's forms: a bad command line or a file that cannot be opened is one line on standard
// output and status 1; bad data, a negative link met, or a failed write is a stop (status 101).
// Names are written byte for byte, or with --safe-csv in the form safe for spreadsheets and
// terminals (csv_writer.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "satroute/cost_rule.h"

namespace satroute {

inline constexpr const char* kSweepSynopsis =
    "satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... [--cost RULE] [--routes] "
    "[--changes [--change-detail]] [--safe-csv] [--first K] [--last J] [--] STEP_DIR...";

// What the command line asks for.
struct SweepArgs {
    bool help = false;                      // --help or -h: print the usage text and nothing else
    bool version = false;                   // --version: print the version and nothing else
    bool routes = false;                    // --routes: add the route column (rows only)
    bool changes = false;                   // --changes: write the change rows
    bool change_detail = false;             // --change-detail: add goal_changed, path_changed
    bool safe_csv = false;                  // --safe-csv: NameForm::kSafe
    std::optional<std::string> pairs_file;  // --pairs; none: --best-gateway
    std::vector<std::string> avoid_files;   // --avoid, for --best-gateway
    CostRule cost;                          // --cost RULE: every step's cost rule
    std::optional<std::size_t> first;       // --first; none: 0
    std::optional<std::size_t> last;        // --last; none: the last folder
    std::vector<std::string> step_dirs;

    // From the whole argument list, program name first: the arguments, or what is wrong with
    // them (one line, ending with the synopsis).
    [[nodiscard]] static std::variant<SweepArgs, std::string> parse(
        const std::vector<std::string>& args);
};

// The text --help prints.
[[nodiscard]] std::string sweep_usage();

// The whole program behind satroute-sweep's main(): returns the exit status.
[[nodiscard]] int sweep_main(int argc, char** argv);

}  // namespace satroute
