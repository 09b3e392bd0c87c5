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
// [,goal_changed,path_changed][,kind]). With --forwarding it writes every node's next hop toward
// each goal (step,node,goal,next_hop,hops,cost,length_km,delay_ms) or, with --changes, the
// entries whose next hop changed. The network of every step is loaded by --cost RULE. On a
// terminal, standard error shows the steps done, steps a second and the time left (not with
// --quiet). Its failures take satroute's forms: a bad command line or a file that cannot be
// opened is one line on standard output and status 1; bad data, a negative link met, or a failed
// write is a stop (status 101). Names are written byte for byte, or with --safe-csv in the form
// safe for spreadsheets and terminals (csv_writer.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "satroute/cost_rule.h"

namespace satroute {

// The synopsis of the route questions, as every wrong-command-line message has shown it since
// before the forwarding state and handovers (scripts match it); those have their own lines in
// the --help text (kSweepMoreUsage).
inline constexpr const char* kSweepSynopsis =
    "satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... [--cost RULE] [--routes] "
    "[--changes [--change-detail]] [--safe-csv] [--first K] [--last J] [--] STEP_DIR...";
inline constexpr const char* kSweepMoreUsage =
    "       satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... --changes\n"
    "                      --handovers [--change-detail] [options] STEP_DIR...\n"
    "       satroute-sweep [--best-gateway | --pairs FILE] [--avoid FILE]... --handover-summary\n"
    "                      [options] STEP_DIR...\n"
    "       satroute-sweep --forwarding [--to GOAL]... [--changes] [options] STEP_DIR...\n"
    "       satroute-sweep --constellation SHELLS_FILE --sites FILE --start TIME --stop TIME\n"
    "                      --step SECONDS [--epoch TIME] [question and options]\n"
    "Every form also takes --safe-csv, --quiet, --first K, --last J and --.\n";

// What the command line asks for.
struct SweepArgs {
    bool help = false;                      // --help or -h: print the usage text and nothing else
    bool version = false;                   // --version: print the version and nothing else
    bool routes = false;                    // --routes: add the route column (rows only)
    bool changes = false;                   // --changes: write the change rows
    bool change_detail = false;             // --change-detail: add goal_changed, path_changed
    bool safe_csv = false;                  // --safe-csv: NameForm::kSafe
    bool handovers = false;                 // --handovers: add the kind column to --changes
    bool handover_summary = false;          // --handover-summary: one row per start
    bool quiet = false;                     // --quiet: no progress line on a terminal
    bool forwarding = false;                // --forwarding: the forwarding state
    std::vector<std::string> to_goals;      // --to, for --forwarding; none: every gateway
    std::optional<std::string> pairs_file;  // --pairs; none: --best-gateway
    // --constellation SHELLS_FILE with --sites, --start, --stop, --step (seconds) and --epoch
    // (default: --start): the steps are the constellation's instants, not folders.
    std::optional<std::string> shells_file;
    std::optional<std::string> sites_file;
    std::optional<std::string> start, stop, epoch;
    double step_seconds = 0.0;
    std::vector<std::string> avoid_files;  // --avoid, for --best-gateway
    CostRule cost;                         // --cost RULE: every step's cost rule
    std::optional<std::size_t> first;      // --first; none: 0
    std::optional<std::size_t> last;       // --last; none: the last folder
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
