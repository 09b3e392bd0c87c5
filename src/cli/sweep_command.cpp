#include "cli/sweep_command.h"

#include <charconv>
#include <csignal>
#include <filesystem>
#include <new>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/os_error.h"
#include "base/quote.h"
#include "base/utf8.h"
#include "cli/command.h"
#include "cli/options.h"
#include "cli/output.h"
#include "cli/stop.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "query/avoid_file.h"
#include "satroute/satroute.h"
#include "satroute/sweep.h"

namespace satroute {
namespace {

std::string usage_problem(std::string_view what) {
    return argument_problem(what, kSweepSynopsis);
}

std::string step_name(std::size_t step, const std::string& folder) {
    return "step " + std::to_string(step) + " (" + quoted_for_message(folder, kShownPathBytes) +
           ")";
}

// A whole number for --first or --last.
std::optional<std::size_t> index_of(const std::string& text) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

// The first and last steps to answer, or what is wrong with them.
std::variant<std::pair<std::size_t, std::size_t>, std::string> step_range(const SweepArgs& args) {
    const std::size_t count = args.step_dirs.size();
    const std::size_t first = args.first.value_or(0);
    const std::size_t last = args.last.value_or(count - 1);
    if (last >= count) {
        return usage_problem("--last " + std::to_string(last) + " is past the last of the " +
                             std::to_string(count) + " step folders (counted from 0)");
    }
    if (first > last) {
        return usage_problem("--first " + std::to_string(first) + " is after the last step " +
                             std::to_string(last));
    }
    return std::pair{first, last};
}

// An extra file (pairs, avoid) opened, or the line that says why not.
std::variant<CsvReader, std::string> open_extra(const char* role, const std::string& path) {
    auto opened = CsvReader::open(path);
    if (auto* failure = std::get_if<OsError>(&opened)) {
        return std::string(role) + " file " + quoted_for_message(path, kShownPathBytes) + ": " +
               failure->describe();
    }
    return std::get<CsvReader>(std::move(opened));
}

// Every link file of the steps to load can be opened: the line that says which cannot.
std::optional<std::string> check_steps(const SweepArgs& args, std::size_t from, std::size_t to) {
    const std::pair<FileRole, const char*> files[] = {{FileRole::Gateway, kStepGatewayFile},
                                                      {FileRole::Satellite, kStepSatelliteFile},
                                                      {FileRole::User, kStepUserFile}};
    for (std::size_t step = from; step <= to; ++step) {
        for (const auto& [role, name] : files) {
            const std::filesystem::path path = std::filesystem::path(args.step_dirs[step]) / name;
            auto opened = CsvReader::open(path.string());
            if (auto* failure = std::get_if<OsError>(&opened)) {
                return step_name(step, args.step_dirs[step]) + ": " + std::string(role_name(role)) +
                       " file " + quoted_for_message(path.string(), kShownPathBytes) + ": " +
                       failure->describe();
            }
        }
    }
    return std::nullopt;
}

// Reads an avoid or pairs file into `avoid`; a fault stops the run, naming the file and its role.
void read_or_stop(ListedFile kind, const std::string& path, CsvReader& reader, Avoid& avoid) {
    if (auto fault = read_avoid_file(reader, avoid, kind)) {
        stop(std::string(kind == ListedFile::Pairs ? "pairs" : "avoid") + " file " +
             quoted_for_message(path, kShownPathBytes) + ": " + fault->describe());
    }
}

SweepQuestion question_or_stop(const SweepArgs& args, std::optional<CsvReader>& pairs_reader,
                               std::vector<CsvReader>& avoid_readers) {
    if (pairs_reader) {
        Avoid listed;
        read_or_stop(ListedFile::Pairs, *args.pairs_file, *pairs_reader, listed);
        return Pairs{std::move(listed.links)};
    }
    BestGateway question;
    for (std::size_t i = 0; i < avoid_readers.size(); ++i)
        read_or_stop(ListedFile::Avoid, args.avoid_files[i], avoid_readers[i], question.avoid);
    return question;
}

[[noreturn]] void stop_on(const SweepFailure& failure) {
    if (const auto* load = std::get_if<LoadFailure>(&failure.failure)) {
        if (load->detail.empty()) stop("out of memory");  // before any row: no row to name
    }
    stop(failure.describe());
}

// A cost, length or delay of a row with a route to `goal`; inf for none.
void append_cost(std::string& out, std::optional<std::string_view> goal, double cost) {
    if (goal) {
        append_csv_number(out, cost);
    } else {
        out += "inf";
    }
}

void append_goal(std::string& out, std::optional<std::string_view> goal, NameForm form) {
    if (goal) append_csv_name(out, *goal, form);
}

void append_row(std::string& out, const StepTable& table, std::size_t i, NameForm form) {
    const std::optional<std::string_view> goal = table.goal(i);
    out += std::to_string(table.step());
    out.push_back(',');
    append_csv_name(out, table.start(i), form);
    out.push_back(',');
    append_goal(out, goal, form);
    out.push_back(',');
    append_cost(out, goal, table.cost(i));
    out.push_back(',');
    if (goal) out += std::to_string(table.hops(i));
    if (table.shows_routes()) {
        out.push_back(',');
        if (goal) {
            std::vector<std::string_view> names;
            for (const std::uint32_t name : table.route(i))
                names.push_back(table.names()[name]);
            append_csv_names_field(out, names, form);
        }
    }
    out.push_back(',');
    append_cost(out, goal, table.length_km(i));
    out.push_back(',');
    append_cost(out, goal, table.delay_ms(i));
    out.push_back('\n');
}

// Change row k of `changes`.
void append_change(std::string& out, const SweepChangeColumns& changes, std::size_t k, bool detail,
                   NameForm form) {
    const SweepChangePlace& place = changes.place(k);
    const std::optional<std::string_view> old_goal = changes.old_goal(k);
    const std::optional<std::string_view> new_goal = changes.new_goal(k);
    out += std::to_string(changes.step(k));
    out.push_back(',');
    append_csv_name(out, changes.start(k), form);
    out.push_back(',');
    append_goal(out, old_goal, form);
    out.push_back(',');
    append_goal(out, new_goal, form);
    out.push_back(',');
    append_cost(out, old_goal, changes.old_cost(k));
    out.push_back(',');
    append_cost(out, new_goal, changes.new_cost(k));
    out += place.route_changed ? ",true" : ",false";
    out.push_back(',');
    append_cost(out, old_goal, changes.old_length_km(k));
    out.push_back(',');
    append_cost(out, new_goal, changes.new_length_km(k));
    out.push_back(',');
    append_cost(out, old_goal, propagation_delay_ms(changes.old_length_km(k)));
    out.push_back(',');
    append_cost(out, new_goal, propagation_delay_ms(changes.new_length_km(k)));
    if (detail) {
        out += place.goal_changed ? ",true" : ",false";
        out += place.path_changed ? ",true" : ",false";
    }
    out.push_back('\n');
}

// Notes each start or goal of `pairs` that is no node of the step's network (a ground site out
// of view at this step, or a typo), once a name: its rows have no route.
void note_unknown_names(const SweepArgs& args, std::size_t step, const Network& network,
                        const Pairs& pairs) {
    std::unordered_set<std::string_view> noted;
    for (const auto& [start, goal] : pairs.pairs) {
        for (const auto& [name, what] : {std::pair{&start, "start"}, std::pair{&goal, "goal"}}) {
            if (network.contains(*name) || !noted.insert(*name).second) continue;
            RouteFailure unknown;
            unknown.kind =
                what[0] == 's' ? RouteFailure::Kind::UnknownStart : RouteFailure::Kind::UnknownGoal;
            unknown.start = start;
            unknown.goal = goal;
            unknown.suggestions = network.closest_names(*name);
            note(step_name(step, args.step_dirs[step]) + ": " + unknown.describe() +
                 "; its rows at this step have no route");
        }
    }
}

StepTable answer_or_stop(const SweepArgs& args, std::size_t step, const SweepQuestion& question,
                         bool routes) {
    const SweepOptions options{.routes = routes, .cost = args.cost};
    const auto* pairs = std::get_if<Pairs>(&question);
    if (pairs == nullptr) {
        auto answered = sweep_step(step, args.step_dirs[step], question, options);
        if (auto* failure = std::get_if<SweepFailure>(&answered)) stop_on(*failure);
        return std::get<StepTable>(std::move(answered));
    }
    // Pairs: loaded here, so that the names each step lacks can be noted.
    const std::filesystem::path folder = args.step_dirs[step];
    auto loaded = load_step(folder, args.cost);
    if (auto* failure = std::get_if<LoadFailure>(&loaded))
        stop_on(SweepFailure{step, folder, std::move(*failure)});
    const Network& network = std::get<Network>(loaded);
    note_unknown_names(args, step, network, *pairs);
    auto answered = answer_step(step, network, question, options);
    if (auto* failure = std::get_if<RouteFailure>(&answered))
        stop_on(SweepFailure{step, folder, std::move(*failure)});
    return std::get<StepTable>(std::move(answered));
}

// Answers the steps and writes their rows (or change rows) as each step is done.
void write_sweep(const SweepArgs& args, const SweepQuestion& question, std::size_t first,
                 std::size_t last) {
    OutputWriter& out = standard_output();
    const NameForm form = args.safe_csv ? NameForm::kSafe : NameForm::kExact;
    std::string text;
    if (args.changes) {
        // The routes' lengths and delays, old and new, follow route_changed; --change-detail's
        // columns come last.
        write_or_stop(out, args.change_detail
                               ? "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,"
                                 "old_length_km,new_length_km,old_delay_ms,new_delay_ms,"
                                 "goal_changed,path_changed\n"
                               : "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,"
                                 "old_length_km,new_length_km,old_delay_ms,new_delay_ms\n");
        // The step before the first, when there is one, so that the first step's changes are
        // written too: the outputs of consecutive ranges join into the whole series'.
        StepTable before;
        if (first > 0) before = answer_or_stop(args, first - 1, question, false);
        for (std::size_t step = first; step <= last; ++step) {
            StepTable now = answer_or_stop(args, step, question, false);
            if (step > 0) {
                text.clear();
                const StepTable* const both[] = {&before, &now};
                const SweepChangeColumns changes = change_columns(both);
                for (std::size_t k = 0; k < changes.size(); ++k)
                    append_change(text, changes, k, args.change_detail, form);
                write_or_stop(out, text);
            }
            before = std::move(now);
        }
    } else {
        write_or_stop(out, args.routes ? "step,start,goal,cost,hops,route,length_km,delay_ms\n"
                                       : "step,start,goal,cost,hops,length_km,delay_ms\n");
        for (std::size_t step = first; step <= last; ++step) {
            const StepTable table = answer_or_stop(args, step, question, args.routes);
            text.clear();
            for (std::size_t i = 0; i < table.size(); ++i)
                append_row(text, table, i, form);
            write_or_stop(out, text);
        }
    }
    flush_or_stop(out);
}

// Returns the line to print for a file that cannot be opened; stops on anything worse.
std::optional<std::string> run_sweep(const SweepArgs& args) {
    auto range = step_range(args);
    if (auto* problem = std::get_if<std::string>(&range))
        return "Problem parsing arguments: " + *problem;
    const auto [first, last] = std::get<std::pair<std::size_t, std::size_t>>(range);

    // Every file is opened before any is read.
    std::optional<CsvReader> pairs_reader;
    if (args.pairs_file) {
        auto opened = open_extra("pairs", *args.pairs_file);
        if (auto* failure = std::get_if<std::string>(&opened)) return "Error: " + *failure;
        pairs_reader.emplace(std::get<CsvReader>(std::move(opened)));
    }
    std::vector<CsvReader> avoid_readers;
    for (const std::string& path : args.avoid_files) {
        auto opened = open_extra("avoid", path);
        if (auto* failure = std::get_if<std::string>(&opened)) return "Error: " + *failure;
        avoid_readers.push_back(std::get<CsvReader>(std::move(opened)));
    }
    const std::size_t from = args.changes && first > 0 ? first - 1 : first;
    if (auto failure = check_steps(args, from, last)) return "Error: " + *failure;

    const SweepQuestion question = question_or_stop(args, pairs_reader, avoid_readers);
    pairs_reader.reset();
    avoid_readers.clear();  // closed
    write_sweep(args, question, first, last);
    return std::nullopt;
}

int run_checked(int argc, char** argv);

}  // namespace

std::variant<SweepArgs, std::string> SweepArgs::parse(const std::vector<std::string>& args) {
    static constexpr OptionSpec kOptions[] = {
        {"--pairs", OptionSpec::Kind::Value, "a file name"},
        {"--avoid", OptionSpec::Kind::Value, "a file name"},
        {"--cost", OptionSpec::Kind::Value, "a cost rule"},
        {"--first", OptionSpec::Kind::Value, "a step number"},
        {"--last", OptionSpec::Kind::Value, "a step number"},
        {"--routes"},
        {"--changes"},
        {"--change-detail"},
        {"--best-gateway"},
        {"--safe-csv"},
        {"--help", OptionSpec::Kind::Help},
        {"-h", OptionSpec::Kind::Help},
        {"--version", OptionSpec::Kind::Version},
    };
    SweepArgs parsed;
    bool best_gateway = false;
    const auto on_option = [&](const OptionSpec& option,
                               std::optional<std::string> value) -> std::optional<std::string> {
        const std::string_view name = option.name;
        if (option.kind == OptionSpec::Kind::Flag) {
            (name == "--routes"          ? parsed.routes
             : name == "--changes"       ? parsed.changes
             : name == "--change-detail" ? parsed.change_detail
             : name == "--safe-csv"      ? parsed.safe_csv
                                         : best_gateway) = true;
        } else if (name == "--pairs") {
            if (parsed.pairs_file) return "option --pairs given twice";
            parsed.pairs_file = std::move(*value);
        } else if (name == "--avoid") {
            parsed.avoid_files.push_back(std::move(*value));
        } else if (name == "--cost") {
            auto rule = parse_cost_rule(*value);
            if (auto* problem = std::get_if<std::string>(&rule)) return std::move(*problem);
            parsed.cost = std::get<CostRule>(std::move(rule));
        } else {
            const auto index = index_of(*value);
            if (!index) {
                return "option " + std::string(name) + " needs a step number (0, 1, ...), " +
                       "found " + quoted_for_message(*value);
            }
            std::optional<std::size_t>& step = name == "--first" ? parsed.first : parsed.last;
            if (step) {
                return "option " + std::string(name) + " given twice (" + std::to_string(*step) +
                       " and " + std::to_string(*index) + "): give it once";
            }
            step = *index;
        }
        return std::nullopt;
    };
    auto read = read_arguments(args, kOptions, on_option);
    if (auto* problem = std::get_if<std::string>(&read)) return usage_problem(*problem);
    ReadArguments& got = std::get<ReadArguments>(read);
    if (got.help || got.version) {
        SweepArgs asked;
        asked.help = got.help;
        asked.version = got.version;
        return asked;
    }
    parsed.step_dirs = std::move(got.operands);
    if (best_gateway && parsed.pairs_file) {
        return usage_problem("--best-gateway and --pairs ask different questions: give one");
    }
    if (parsed.pairs_file && !parsed.avoid_files.empty()) {
        return usage_problem("--avoid goes with --best-gateway, not with --pairs");
    }
    if (parsed.routes && parsed.changes) {
        return usage_problem("--routes adds a column to the rows, not to --changes");
    }
    if (parsed.change_detail && !parsed.changes) {
        return usage_problem("--change-detail adds columns to --changes: give --changes too");
    }
    if (parsed.step_dirs.empty()) return usage_problem("no step folder given");
    for (std::size_t step = 0; step < parsed.step_dirs.size(); ++step) {
        if (parsed.step_dirs[step].empty()) {
            return usage_problem("the name of step folder " + std::to_string(step) +
                                 " (counted from 0) is empty: name the folder, \".\" for the "
                                 "working directory");
        }
    }
    return parsed;
}

std::string sweep_usage() {
    return std::string("Usage: ") + kSweepSynopsis +
           "\n"
           "\n"
           "Loads each step folder (gateways.csv, satellites.csv, users.csv) in turn, asks it\n"
           "the question and writes CSV on standard output: the header\n"
           "step,start,goal,cost,hops (and route, with --routes),length_km,delay_ms, then one\n"
           "row per start and step, the step counted from 0 among the folders given. A start\n"
           "without a route in a step has an empty goal, hops and route, and the cost, length\n"
           "and delay inf. length_km is the route's links' Range added up, delay_ms its one-way\n"
           "propagation delay (length / 299792.458 km/s), whatever the cost rule.\n"
           "\n"
           "  --best-gateway  every user's cheapest route to the nearest gateway (the default)\n"
           "  --pairs FILE    the route of each start and goal that FILE lists (Source and Dest\n"
           "                  columns)\n"
           "  --avoid FILE    leave out the nodes (a Node column) or the links Source -> Dest\n"
           "                  that FILE lists, at every step; repeat for several\n"
           "  --cost RULE     what a link costs at every step: weighted (the Range times the\n"
           "                  class weight of its target, as satroute; the default), range\n"
           "                  (the Range), hops (1 a link) or column:NAME (the number in the\n"
           "                  column NAME)\n"
           "  --routes        add the route: its names as one CSV record, in one field\n"
           "  --changes       write instead the starts whose goal or route differs from the\n"
           "                  step before: step,start,old_goal,new_goal,old_cost,new_cost,\n"
           "                  route_changed,old_length_km,new_length_km,old_delay_ms,\n"
           "                  new_delay_ms\n"
           "  --change-detail with --changes, add the columns goal_changed (the goal differs)\n"
           "                  and path_changed (the names before the goal differ); both are\n"
           "                  true when one side has no route\n"
           "  --safe-csv      write names safe to open in a spreadsheet or print to a terminal:\n"
           "                  a name starting with = + - @ gets a leading ' (and quotes);\n"
           "                  controls and format characters show as \\t \\n \\r or\n"
           "                  \\u{hex}, a backslash as \\\\ (default: names byte for byte,\n"
           "                  as they read back)\n"
           "  --first K       begin at step K (default 0); with --changes, step K-1 is loaded\n"
           "                  too, for step K's changes\n"
           "  --last J        end at step J (default the last folder)\n"
           "  -h, --help      print this text\n"
           "  --version       print the version\n"
           "  --              end of options: what follows is a step folder\n"
           "\n"
           "An option's value may also follow an equals sign: --pairs=FILE, --first=K.\n";
}

int sweep_main(int argc, char** argv) {
    set_stop_command("satroute-sweep");
    set_stop_form(StopForm::Plain);
    return run_guarded(run_checked, argc, argv);
}

namespace {

int run_checked(int argc, char** argv) {
    const std::vector<std::string> args = utf8_arguments(argc, argv);
    auto parsed = SweepArgs::parse(args);
    if (auto* problem = std::get_if<std::string>(&parsed)) return fail_with_usage_problem(*problem);
    const SweepArgs& sweep_args = std::get<SweepArgs>(parsed);
    if (sweep_args.help) return print_usage(sweep_usage());
    if (sweep_args.version) return print_version("satroute-sweep");
    if (auto failure = run_sweep(sweep_args)) return fail_with_line(*failure);
    return kExitSuccess;
}

}  // namespace

}  // namespace satroute
