#include "cli/driver.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "base/quote.h"
#include "cli/command.h"
#include "cli/output.h"
#include "cli/registry.h"
#include "cli/stop.h"
#include "csv/csv_reader.h"
#include "load/loader.h"
#include "load/split_load.h"
#include "query/route.h"
#include "search/search.h"

namespace satroute {
namespace {

int run_checked(int argc, char** argv);

}  // namespace

std::variant<Args, std::string> Args::new_(const std::vector<std::string>& args) {
    if (args.size() != 6) return std::string(kWrongArgumentCount);
    return Args{args[1], args[2], args[3], args[4], args[5]};
}

void print_route(std::string_view src_user, std::string_view dst_gateway) {
    // The registry is complete and frozen: it is only read from here on, so the search needs
    // its lock no longer than to reach it.
    const Graph* graph = nullptr;
    {
        const auto registry = NODES().lock();
        graph = &*registry;
    }
    std::string text;
    try {
        SearchWorkspace workspace;
        auto found = find_route(*graph, src_user, dst_gateway, workspace);
        if (auto* failure = std::get_if<RouteFailure>(&found)) {
            // satroute says "no route" for a goal that is no node, as it always has.
            if (failure->kind == RouteFailure::Kind::UnknownGoal)
                failure->kind = RouteFailure::Kind::NoRoute;
            stop(failure->describe());
        }
        text = format_route(*graph, std::get<IdRoute>(found).nodes);
    } catch (const std::bad_alloc&) {
        stop("out of memory while searching the route from " + quoted_for_message(src_user) +
             " to " + quoted_for_message(dst_gateway));
    }
    write_or_stop(standard_output(), text);
    flush_or_stop(standard_output());
}

std::optional<OpenFailure> run(Args args) {
    auto gateway_rdr = CsvReader::open(args.gateway_file);
    if (auto* failure = std::get_if<OsError>(&gateway_rdr)) return std::move(*failure);
    auto sats_rdr = CsvReader::open(args.satellite_file);
    if (auto* failure = std::get_if<OsError>(&sats_rdr)) return std::move(*failure);
    auto users_rdr = CsvReader::open(args.users_file);
    if (auto* failure = std::get_if<OsError>(&users_rdr)) return std::move(*failure);

    {
        // One thread loads, and nothing else reads the registry until loading is done.
        const auto registry = NODES().lock();
        if (auto failure = load_link_files(
                std::get<CsvReader>(gateway_rdr), std::get<CsvReader>(sats_rdr),
                std::get<CsvReader>(users_rdr), *registry, default_load_threads())) {
            stop(load_stop_lead(failure->role) + failure->error.describe());
        }
        registry->freeze();
    }
    print_route(args.src_user, args.dst_gateway);
    return std::nullopt;  // the readers close users, satellite, gateway: reverse order of opening
}

namespace {

std::terminate_handler runtime_terminate = nullptr;

// Under a tight memory limit the runtime may have no reserve for exceptions at all; the first
// std::bad_alloc then cannot be thrown, and the runtime ends the process through std::terminate,
// with no exception active. That is memory running out, and ends as its stop. A terminate with an
// exception active is a fault of another kind, left to the runtime's handler.
[[noreturn]] void terminate_on_no_memory() noexcept {
    if (std::current_exception() == nullptr) stop("out of memory");
    runtime_terminate();
    std::abort();
}

}  // namespace

int run_main(int argc, char** argv) {
    runtime_terminate = std::set_terminate(terminate_on_no_memory);
    return run_guarded(run_checked, argc, argv);
}

namespace {

int run_checked(int argc, char** argv) {
    const std::vector<std::string> args = utf8_arguments(argc, argv);

    OutputWriter& out = standard_output();
    auto parsed = Args::new_(args);
    if (auto* message = std::get_if<std::string>(&parsed)) {
        return fail_with_usage_problem(*message);
    }
    if (auto failure = run(std::move(std::get<Args>(parsed)))) {
        return fail_with_line("Error: " + failure->describe());
    }
    flush_or_stop(out);
    return kExitSuccess;
}

}  // namespace

}  // namespace satroute
