/*
 * Turns a command line into a CSV table with one row per user. table_main sets up how stops are
 * reported, then runs run_checked under a guard; run_checked parses the arguments, answers help
 * and version itself, and leaves the rest to run_table, which loads, searches and writes in that
 * order. Failures leave by two ways: a bad command line or an unopened file travels back as a
 * string and becomes the exit status, while bad data and failed writes call stop where they are
 * met. A single GoalTree answers for all users, so the search is not repeated per row.
 */
#include "cli/table_command.h"

#include <csignal>
#include <new>
#include <string_view>
#include <utility>

#include "base/quote.h"
#include "base/utf8.h"
#include "cli/command.h"
#include "cli/layout_checks.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/stop.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "query/avoid_file.h"
#include "satroute/satroute.h"

namespace satroute {
namespace {

std::string usage_problem(std::string_view what) {
    return argument_problem(what, kTableSynopsis);
}

// The loaded network, or the line of a link file that cannot be opened. Stops on bad data.
std::variant<Network, std::string> load_or_stop(const TableArgs& args) {
    LoadOptions options;
    options.cost = args.cost;
    auto loaded = load_network(args.gateway_file, args.satellite_file, args.users_file, options);
    if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
        // Only an Open failure goes back as text, to end the run through run_checked; the other
        // kinds stop here, so past this block the variant must hold a Network.
        if (failure->kind == LoadFailure::Kind::Open) return failure->describe();
        if (failure->detail.empty()) stop("out of memory");  // before any row: no row to name
        stop(failure->describe());
    }
    return std::get<Network>(std::move(loaded));
}

// Reads every avoid file into one Avoid; a fault stops the run, naming the file.
Avoid read_avoid_files(const TableArgs& args, std::vector<CsvReader>& readers) {
    // One Avoid is passed to every read, so the files share a single result. The error text pairs
    // readers[i] with avoid_files[i], which holds because run_table pushes one reader per path in
    // the same order.
    Avoid avoid;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        if (auto fault = read_avoid_file(readers[i], avoid)) {
            stop("avoid file " + quoted_for_message(args.avoid_files[i], kShownPathBytes) + ": " +
                 fault->describe());
        }
    }
    return avoid;
}

GoalTree search_or_stop(const Network& network, const TableArgs& args, const Avoid& avoid) {
    // Goals left unset fall back to the network's own gateways; names given with --to replace that
    // list rather than add to it.
    const std::vector<std::string> goals = args.goals ? *args.goals : network.gateways();
    auto found = network.routes_to(goals, avoid);
    if (auto* failure = std::get_if<RouteFailure>(&found)) {
        if (failure->kind == RouteFailure::Kind::OutOfMemory) {
            stop("out of memory while searching the routes to the goals");
        }
        // The default goals are names taken from the network itself, so an unknown goal is put
        // down to --to.
        if (failure->kind == RouteFailure::Kind::UnknownGoal) stop("--to: " + failure->describe());
        stop(failure->describe());
    }
    return std::get<GoalTree>(std::move(found));
}

// One user's row, record end included. A user that reaches no goal has an empty gateway, hops
// and route, and the cost, length and delay inf.
void append_row(std::string& row, const GoalTree& tree, const std::string& user, bool routes,
                NameForm names) {
    append_csv_name(row, user, names);
    row.push_back(',');
    // An empty entry means that the user reaches no goal; each later block tests it again so that
    // both cases write the same number of fields.
    const auto entry = tree.find(user);
    if (entry) {
        append_csv_name(row, entry->goal, names);
        row.push_back(',');
        append_csv_number(row, entry->cost);
        row.push_back(',');
        row.append(std::to_string(entry->hops));
    } else {
        // Follows "user," and so leaves the gateway empty, the cost inf and the hops empty. For a
        // user U without routes the finished row is U,,inf,,inf,inf: six fields, as in the header.
        row.append(",inf,");
    }
    // The comma is written even without an entry, so the route column stays in place as an empty
    // field: U,,inf,,,inf,inf has the seven fields of the longer header.
    if (routes) {
        row.push_back(',');
        if (entry) {
            // The route's names as one record, written in turn as one field.
            append_csv_names_field(row, tree.route(user).value_or(Route{}).nodes, names);
        }
    }
    row.append(",");
    if (entry) {
        append_csv_number(row, entry->length_km);
        row.push_back(',');
        append_csv_number(row, entry->delay_ms);
    } else {
        row.append("inf,inf");
    }
    row.push_back('\n');
}

// The column order here and in append_row must change together, since the header is a fixed text
// and nothing checks it against the rows.
void write_table(const std::vector<std::string>& users, const GoalTree& tree, bool routes,
                 NameForm names) {
    OutputWriter& out = standard_output();
    write_or_stop(out, routes ? "user,gateway,cost,hops,route,length_km,delay_ms\n"
                              : "user,gateway,cost,hops,length_km,delay_ms\n");
    std::string row;
    for (const std::string& user : users) {
        row.clear();
        append_row(row, tree, user, routes, names);
        write_or_stop(out, row);
    }
    // Flushing here lets a write that fails at the very end stop the run before run_checked
    // returns success.
    flush_or_stop(out);
}

// Declared early because table_main needs it and comes before its definition; the unnamed
// namespace reopened below is the same one, so both name one function.
int run_checked(int argc, char** argv);

}  // namespace

// read_arguments walks the list and calls the lambda with an option and its value; the lambda
// stores it in parsed and returns a problem text, or an empty optional to go on.
std::variant<TableArgs, std::string> TableArgs::parse(const std::vector<std::string>& args) {
    static constexpr OptionSpec kOptions[] = {
        {"--to", OptionSpec::Kind::Value, "a node name"},
        {"--avoid", OptionSpec::Kind::Value, "a file name"},
        {"--cost", OptionSpec::Kind::Value, "a cost rule"},
        {"--routes"},
        {"--safe-csv"},
        {"--help", OptionSpec::Kind::Help},
        {"-h", OptionSpec::Kind::Help},
        {"--version", OptionSpec::Kind::Version},
    };
    TableArgs parsed;
    auto read = read_arguments(args, kOptions,
                               [&](const OptionSpec& option, std::optional<std::string> value) {
                                   if (option.name == "--to") {
                                       // The list comes into being with the first --to, so an
                                       // unset goals still tells search_or_stop that none was
                                       // named.
                                       if (!parsed.goals) parsed.goals.emplace();
                                       parsed.goals->push_back(std::move(*value));
                                   } else if (option.name == "--avoid") {
                                       parsed.avoid_files.push_back(std::move(*value));
                                   } else if (option.name == "--cost") {
                                       auto rule = parse_cost_rule(*value);
                                       if (auto* problem = std::get_if<std::string>(&rule))
                                           return std::optional<std::string>(*problem);
                                       // A repeated --cost replaces the earlier rule, while --to
                                       // and --avoid add up.
                                       parsed.cost = std::get<CostRule>(std::move(rule));
                                   } else if (option.name == "--routes") {
                                       parsed.routes = true;
                                   } else {
                                       // Whatever no branch above has claimed ends here, which
                                       // leaves --safe-csv. A new entry in kOptions needs its own
                                       // branch, or it would switch this on.
                                       parsed.safe_csv = true;
                                   }
                                   return std::optional<std::string>();
                               });
    if (auto* problem = std::get_if<std::string>(&read)) return usage_problem(*problem);
    ReadArguments& got = std::get<ReadArguments>(read);
    // Tested before the operands are counted, so --help works without any link files. A fresh
    // TableArgs drops the other options read so far.
    if (got.help || got.version) {
        TableArgs asked;
        asked.help = got.help;
        asked.version = got.version;
        return asked;
    }
    std::vector<std::string>& files = got.operands;
    if (files.size() != 3) {
        return usage_problem(
            "expected 3 link files (GATEWAY_FILE SATELLITE_FILE USERS_FILE), found " +
            std::to_string(files.size()));
    }
    // Position alone decides each file's role; layout_warnings looks for a mix-up once the data is
    // loaded.
    parsed.gateway_file = std::move(files[0]);
    parsed.satellite_file = std::move(files[1]);
    parsed.users_file = std::move(files[2]);
    return parsed;
}

// Written by hand, so a change to kOptions or to the header in write_table has to be repeated
// here. Backslashes are doubled for the compiler: four in the source print as two.
std::string table_usage() {
    return std::string("Usage: ") + kTableSynopsis +
           "\n"
           "\n"
           "Loads the three link files as satroute does and writes, as CSV on standard output,\n"
           "each user's cheapest route to the nearest goal: the header user,gateway,cost,hops\n"
           "(and route, with --routes),length_km,delay_ms, then one row per user. A user that\n"
           "reaches no goal has an empty gateway, hops and route, and the cost, length and\n"
           "delay inf. length_km is the route's links' Range added up, delay_ms its one-way\n"
           "propagation delay (length / 299792.458 km/s), whatever the cost rule.\n"
           "\n"
           "  --to NAME      a goal; repeat for several (default: every gateway)\n"
           "  --cost RULE    what a link costs: weighted (the Range times the class weight of\n"
           "                 its target, as satroute; the default), range (the Range), hops\n"
           "                 (1 a link) or column:NAME (the number in the column NAME)\n"
           "  --avoid FILE   leave out the nodes (a Node column) or the links Source -> Dest\n"
           "                 (Source and Dest columns) that FILE lists; repeat for several\n"
           "  --routes       add the route: its names as one CSV record, in one field\n"
           "  --safe-csv     write names safe to open in a spreadsheet or print to a terminal:\n"
           "                 a name starting with = + - @ gets a leading ' (and quotes);\n"
           "                 controls and format characters show as \\t \\n \\r or \\u{hex}, a\n"
           "                 backslash as \\\\ (default: names byte for byte, as they read back)\n"
           "  -h, --help     print this text\n"
           "  --version      print the version\n"
           "  --             end of options: what follows is a link file\n"
           "\n"
           "An option's value may also follow an equals sign: --to=NAME, --avoid=FILE.\n";
}

std::optional<std::string> run_table(const TableArgs& args) {
    // Every file is opened before any is read, so that a missing file is found before a fault
    // in the data of another.
    std::vector<CsvReader> avoid_readers;
    for (const std::string& path : args.avoid_files) {
        auto opened = CsvReader::open(path);
        if (auto* failure = std::get_if<OsError>(&opened)) {
            return "avoid file " + quoted_for_message(path, kShownPathBytes) + ": " +
                   failure->describe();
        }
        avoid_readers.push_back(std::get<CsvReader>(std::move(opened)));
    }
    auto loaded = load_or_stop(args);
    if (auto* failure = std::get_if<std::string>(&loaded)) return std::move(*failure);
    // Refers into loaded, which therefore has to stay alive and unmoved until the table is
    // written.
    const Network& network = std::get<Network>(loaded);
    const Avoid avoid = read_avoid_files(args, avoid_readers);
    avoid_readers.clear();  // closed
    const std::vector<std::string> users = network.users();
    // Noted before the search, so that a hint about swapped files is already out if the search
    // then stops the run.
    for (const std::string& warning : layout_warnings(network, users))
        note("warning: " + warning);
    const GoalTree tree = search_or_stop(network, args, avoid);
    // Names the step if memory runs out while rows are built; the header and earlier rows may
    // already have been written by then.
    try {
        write_table(users, tree, args.routes, args.safe_csv ? NameForm::kSafe : NameForm::kExact);
    } catch (const std::bad_alloc&) {
        stop("out of memory while writing the table");
    }
    return std::nullopt;
}

// The command name and the stop form are set before anything that can stop runs, since every later
// stop relies on them.
int table_main(int argc, char** argv) {
    set_stop_command("satroute-table");
    set_stop_form(StopForm::Plain);
    return run_guarded(run_checked, argc, argv);
}

namespace {

int run_checked(int argc, char** argv) {
    const std::vector<std::string> args = utf8_arguments(argc, argv);
    auto parsed = TableArgs::parse(args);
    if (auto* problem = std::get_if<std::string>(&parsed)) return fail_with_usage_problem(*problem);
    const TableArgs& table_args = std::get<TableArgs>(parsed);
    // Help is tested first, so it wins when --version is given too.
    if (table_args.help) return print_usage(table_usage());
    if (table_args.version) return print_version("satroute-table");
    if (auto failure = run_table(table_args)) {
        // The "Error: " prefix is added only here, so the texts that run_table returns must come
        // without it.
        return fail_with_line("Error: " + *failure);
    }
    return kExitSuccess;
}

}  // namespace

}  // namespace satroute
