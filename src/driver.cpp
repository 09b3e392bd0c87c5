/*
 * Turns the command line into one route query over three link files. run_main() checks the
 * arguments and hands them to run(), which opens the inputs, parses them and prints the route. A
 * file that cannot be opened comes back as a value and becomes the exit status, while a parse
 * error goes to stop().
 */
#include "driver.h"

#include <csignal>
#include <utility>

#include "csv_reader.h"
#include "network.h"
#include "output.h"
#include "route.h"
#include "stop.h"
#include "utf8.h"

namespace satroute {

std::variant<Args, std::string> Args::new_(const std::vector<std::string>& args) {
    // Six counts the program name in args[0], so the user gives five arguments.
    if (args.size() != 6) return std::string(kWrongArgumentCount);
    return Args{args[1], args[2], args[3], args[4], args[5]};
}

std::optional<OpenFailure> run(Args args) {
    auto gateway_rdr = LinkReader::open(args.gateway_file);
    // Opening reads nothing, so a missing third file is reported before the first is parsed.
    // Returning early closes the readers already open.
    if (auto* failure = std::get_if<OsError>(&gateway_rdr)) return std::move(*failure);
    auto sats_rdr = LinkReader::open(args.satellite_file);
    if (auto* failure = std::get_if<OsError>(&sats_rdr)) return std::move(*failure);
    auto users_rdr = LinkReader::open(args.users_file);
    if (auto* failure = std::get_if<OsError>(&users_rdr)) return std::move(*failure);

    if (auto error = parse_reader_file(std::get<LinkReader>(gateway_rdr), true)) {
        stop("Error Parsing Gateway Data.: " + error->describe());
    }
    if (auto error = parse_reader_file(std::get<LinkReader>(sats_rdr), false)) {
        stop("Error Parsing Sat Data.: " + error->describe());
    }
    if (auto error = parse_reader_file(std::get<LinkReader>(users_rdr), false)) {
        stop("Error Parsing User Data.: " + error->describe());
    }
    // Must follow all three parses: it gets only the two names, not the readers.
    print_route(args.src_user, args.dst_gateway);
    return std::nullopt;  // the readers close users, satellite, gateway: reverse order of opening
}

int run_main(int argc, char** argv) {
    // A closed pipe on standard output is reported as a failed write, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> args;
    args.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        std::string arg(argv[i]);
        // Runs before the arguments are counted; index 0 is the program name.
        if (!is_valid_utf8(arg)) {
            stop("command-line argument " + std::to_string(i) + " is not valid UTF-8");
        }
        args.push_back(std::move(arg));
    }

    OutputWriter& out = standard_output();
    auto parsed = Args::new_(args);
    if (auto* message = std::get_if<std::string>(&parsed)) {
        out.write("Problem parsing arguments: " + *message + "\n");
        out.flush();
        return kExitFailure;
    }
    // An empty optional means success, so this branch handles only a failed open.
    if (auto failure = run(std::move(std::get<Args>(parsed)))) {
        out.write("Error: " + failure->describe() + "\n");
        out.flush();
        return kExitFailure;
    }
    out.flush();
    return kExitSuccess;
}

}  // namespace satroute
