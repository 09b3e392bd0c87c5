// The command line and the driver of one run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/os_error.h"

namespace satroute {

// The five arguments of a run, copied unchanged.
struct Args {
    std::string src_user;
    std::string dst_gateway;
    std::string gateway_file;
    std::string satellite_file;
    std::string users_file;

    // From the whole argument list, program name first: an Args when it has exactly six entries,
    // otherwise the fixed text kWrongArgumentCount.
    [[nodiscard]] static std::variant<Args, std::string> new_(const std::vector<std::string>& args);
};

inline constexpr const char* kWrongArgumentCount =
    "Not the correct number of input arguments. Number of input arguments should be 5.";

// A link file that could not be opened: the system's error.
using OpenFailure = OsError;

// The route stage: once the registry is loaded, looks up the start, searches the cheapest route
// to the goal and prints it to standard output. Stops the run when the start is not registered,
// no route exists, the search meets a negative link cost, or the route cannot be written.
void print_route(std::string_view src_user, std::string_view dst_gateway);

// Opens the three link files (gateway, satellite, users) before reading any, loads them in that
// order (the gateway file reversed), prints the route. Returns the open failure if a file cannot
// be opened; stops the run on a fault in the data; returns nothing on success. The files are
// closed in the reverse order of opening.
[[nodiscard]] std::optional<OpenFailure> run(Args args);

// The whole program behind main(): checks the arguments, runs, writes the failure line of an
// argument or open failure to standard output, and returns the exit status.
[[nodiscard]] int run_main(int argc, char** argv);

}  // namespace satroute
