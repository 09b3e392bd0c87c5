// The satroute-links command: the link files of one instant, or of a series of instants, of a
// constellation and its ground sites.
//
//   satroute-links [--tle | --omm] [--epoch TIME] [--at TIME] [--steps N] [--step-seconds S] [--j2]
//   [--sphere]
//                  [--frame sidereal|epoch] [--min-elevation DEG] [--max-ground-links K]
//                  [--no-seam-links] [--no-cross-shell-links] [--margin KM] [--]
//                  SHELLS_FILE SITES_FILE OUT_DIR
//
// SHELLS_FILE holds Walker shells, or with --tle or --omm element sets. It writes gateways.csv,
// satellites.csv, users.csv and positions.csv of the instant into OUT_DIR, or with --steps N the
// same into OUT_DIR/step-00000, step-00001, ... (the folders satroute-sweep reads). Its failures
// take satroute-table's forms: a bad command line or a file that cannot be opened is one line on
// standard output and status 1; bad data in a file, or a failed write, is a stop (status 101).
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "satroute/constellation.h"

namespace satroute {

inline constexpr const char* kLinksSynopsis =
    "satroute-links [--tle | --omm] [--epoch TIME] [--at TIME] [--steps N] [--step-seconds S] "
    "[--j2] [--sphere] "
    "[--frame sidereal|epoch] [--min-elevation DEG] [--max-ground-links K] [--no-seam-links] "
    "[--no-cross-shell-links] [--margin KM] [--] SHELLS_FILE SITES_FILE OUT_DIR";

struct LinksArgs {
    bool help = false;
    bool version = false;
    enum class Orbits { Shells, Tle, Omm };
    Orbits orbits = Orbits::Shells;
    Instant epoch{946728000.0};  // 2000-01-01T12:00:00Z
    std::optional<Instant> at;   // none: the epoch
    std::optional<std::uint32_t> steps;
    double step_seconds = 60.0;
    WalkerOptions options;
    LinkRules rules;
    std::string shells_file;
    std::string sites_file;
    std::string out_dir;

    // From the whole argument list, program name first: the arguments, or what is wrong with
    // them (one line, ending with the synopsis).
    [[nodiscard]] static std::variant<LinksArgs, std::string> parse(
        const std::vector<std::string>& args);
};

[[nodiscard]] std::string links_usage();

// The whole program behind satroute-links's main(): returns the exit status.
[[nodiscard]] int links_main(int argc, char** argv);

}  // namespace satroute
