/*
 * Answers one question about a series of network steps and writes the answers to standard output
 * as CSV. sweep_main sets how stops are written, run_checked parses the arguments, and run_sweep
 * settles the step range, opens the files and hands over to one of three writers: forwarding
 * entries, handover summary, or rows and change rows. Steps are folders from the command line, or
 * instants held in instant_source(), which read_instants must fill before steps are counted or
 * named. Bad arguments and files found unopenable beforehand come back as text to print, while
 * faults in the data end the process through stop.
 */
#include "cli/sweep_command.h"

#include <charconv>
#include <cmath>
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
#include "cli/progress.h"
#include "cli/stop.h"
#include "csv/csv_reader.h"
#include "csv/csv_writer.h"
#include "query/avoid_file.h"
#include "satroute/constellation.h"
#include "satroute/forwarding.h"
#include "satroute/orbit.h"
#include "satroute/satroute.h"
#include "satroute/sweep.h"

namespace satroute {
namespace {

// Texts from SweepArgs::parse go back just as this makes them. Those that leave through run_sweep
// get "Problem parsing arguments: " put in front on the way, by read_instants itself or, for
// step_range, by run_sweep.
std::string usage_problem(std::string_view what) {
    return argument_problem(what, kSweepSynopsis);
}

// With --constellation: the constellation, its sites and each step's instant; each step's
// network is made in memory.
struct InstantSource {
    Constellation constellation;
    // One list for the whole run: the same sites are passed to network_at at every instant.
    std::vector<Site> sites;
    // The index here is the step number in messages and in the step column. The list has at least
    // one entry, since read_instants counts from k = 0 up to and including the last step.
    std::vector<Instant> instants;
    CostRule cost;  // --cost: each instant's network is made by it
};
// Doubles as the switch between the two modes: empty means the steps are folders, filled means
// they are instants. read_instants fills it once, as its last act, so code that tests it must run
// after that call.
std::optional<InstantSource>& instant_source() {
    static std::optional<InstantSource> source;  // one run a process
    return source;
}

// At least 1 in both modes: the parser refuses a run with neither folders nor --constellation, and
// read_instants makes at least the start instant. step_range relies on this when it takes count -
// 1.
std::size_t step_count(const SweepArgs& args) {
    return instant_source() ? instant_source()->instants.size() : args.step_dirs.size();
}

// The network of an instant, or a stop naming the step and the instant.
Network network_or_stop(std::size_t step) {
    // Needs instant_source() filled and step within its instants; neither is tested here. Callers
    // look at instant_source() first, and step_range has bounded the step.
    const InstantSource& source = *instant_source();
    auto made =
        source.constellation.network_at(source.instants[step], source.sites, {}, source.cost);
    if (auto* failure = std::get_if<ConstellationFailure>(&made)) {
        stop("step " + std::to_string(step) + " (" + format_instant(source.instants[step]) +
             "): " + failure->describe());
    }
    // The move takes the network out of the variant instead of copying it, which is fine because
    // `made` ends here.
    return std::get<Network>(std::move(made));
}

// For the constellation mode alone, since it reads the step's instant without a test. With step
// folders the same kind of failure is wrapped in a SweepFailure with its folder and goes to
// stop_on.
[[noreturn]] void stop_on_route(std::size_t step, const RouteFailure& failure) {
    stop("step " + std::to_string(step) + " (" + format_instant(instant_source()->instants[step]) +
         "): " + failure.describe());
}

std::string step_name(std::size_t step, const std::string& folder) {
    return "step " + std::to_string(step) + " (" + quoted_for_message(folder, kShownPathBytes) +
           ")";
}

// The step's number and its folder, or with --constellation its instant, as messages name it.
std::string step_label(const SweepArgs& args, std::size_t step) {
    // Tested first because args.step_dirs is empty with --constellation, so indexing it would read
    // past its end.
    if (instant_source()) {
        return "step " + std::to_string(step) + " (" +
               format_instant(instant_source()->instants[step]) + ")";
    }
    return step_name(step, args.step_dirs[step]);
}

// A whole number for --first or --last.
std::optional<std::size_t> index_of(const std::string& text) {
    std::size_t value = 0;
    const char* end = text.data() + text.size();
    // For an unsigned type from_chars takes digits alone: no sign, no leading space. "12x" stops
    // at the x, so `at` is not the end; "-1" matches nothing; a number too big for size_t gives
    // result_out_of_range. All three come back as no value, while "007" reads as 7.
    const auto [at, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || at != end) return std::nullopt;
    return value;
}

// The first and last steps to answer, or what is wrong with them.
std::variant<std::pair<std::size_t, std::size_t>, std::string> step_range(const SweepArgs& args) {
    const std::size_t count = step_count(args);
    const std::size_t first = args.first.value_or(0);
    // count is at least 1, so count - 1 cannot wrap round to a huge number.
    const std::size_t last = args.last.value_or(count - 1);
    // Testing last against the count and then first against last bounds both. With 5 steps, --last
    // 5 is refused here; --first 7 alone leaves last at 4 and is refused below as after the last
    // step. Past this point 0 <= first <= last < count holds, and the loops over steps index
    // without further tests.
    if (last >= count) {
        return usage_problem(
            "--last " + std::to_string(last) + " is past the last of the " + std::to_string(count) +
            (instant_source() ? " instants" : " step folders") + " (counted from 0)");
    }
    if (first > last) {
        return usage_problem("--first " + std::to_string(first) + " is after the last step " +
                             std::to_string(last));
    }
    return std::pair{first, last};
}

// An extra file (pairs, avoid) opened, or the line that says why not.
std::variant<CsvReader, std::string> open_extra(const char* role, const std::string& path) {
    // The reader is handed back still open, so the file that was tested is the one read later by
    // question_or_stop.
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
    // Opens the three files of each step only to see that it can, so that a missing file in the
    // last folder is reported before rows are written for the earlier ones. The readers are
    // dropped at once; loading a step starts again from its folder, and a file that has gone by
    // then ends the run through stop_on. The range includes `to`.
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
    // `avoid` is added to, not started afresh, so several --avoid files can be read one after
    // another into the same lists.
    if (auto fault = read_avoid_file(reader, avoid, kind)) {
        stop(std::string(kind == ListedFile::Pairs ? "pairs" : "avoid") + " file " +
             quoted_for_message(path, kShownPathBytes) + ": " + fault->describe());
    }
}

// A pairs reader decides the question; otherwise it is the best gateway, with nothing to avoid
// when no --avoid was given. The parser has refused --pairs together with --avoid, so no avoid
// file is passed over here.
SweepQuestion question_or_stop(const SweepArgs& args, std::optional<CsvReader>& pairs_reader,
                               std::vector<CsvReader>& avoid_readers) {
    if (pairs_reader) {
        Avoid listed;
        // args.pairs_file needs no test: run_sweep makes pairs_reader only when that option was
        // given.
        read_or_stop(ListedFile::Pairs, *args.pairs_file, *pairs_reader, listed);
        // A pairs file is read by the same reader as an avoid file, so its Source and Dest columns
        // arrive as links; here each link is taken as a start and a goal.
        return Pairs{std::move(listed.links)};
    }
    BestGateway question;
    // Reader i belongs to file name i, because run_sweep opened the readers in the order of
    // args.avoid_files. A change to one order must be made to the other, or a fault would name the
    // wrong file.
    for (std::size_t i = 0; i < avoid_readers.size(); ++i)
        read_or_stop(ListedFile::Avoid, args.avoid_files[i], avoid_readers[i], question.avoid);
    return question;
}

[[noreturn]] void stop_on(const SweepFailure& failure) {
    // A load failure without detail is reported as memory having run out, and then no step is
    // named. stop does not return, so the line below is reached just by the other failures, which
    // describe themselves.
    if (const auto* load = std::get_if<LoadFailure>(&failure.failure)) {
        if (load->detail.empty()) stop("out of memory");  // before any row: no row to name
    }
    stop(failure.describe());
}

// A cost, length or delay of a row with a route to `goal`; inf for none.
void append_cost(std::string& out, std::optional<std::string_view> goal, double cost) {
    // The number is not looked at when there is no goal, so callers may pass whatever the table
    // holds for a start without a route.
    if (goal) {
        append_csv_number(out, cost);
    } else {
        out += "inf";
    }
}

void append_goal(std::string& out, std::optional<std::string_view> goal, NameForm form) {
    // No goal leaves the field empty. The caller writes the commas, so the columns stay in place
    // either way.
    if (goal) append_csv_name(out, *goal, form);
}

void append_row(std::string& out, const StepTable& table, std::size_t i, NameForm form) {
    // The order of fields must follow the header in write_sweep. A start u1 without a route at
    // step 2 gives 2,u1,,inf,,inf,inf: goal and hops empty, cost, length and delay inf. With the
    // route column it gives 2,u1,,inf,,,inf,inf.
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
    // The table says whether there is a route column, while the header goes by args.routes. They
    // agree because write_sweep passes that same flag on to answer_or_stop.
    if (table.shows_routes()) {
        out.push_back(',');
        if (goal) {
            // A route is a list of indexes into the table's names. The views point at the table's
            // own text and are used up before the table can change.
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
                   bool kind, NameForm form) {
    const SweepChangePlace& place = changes.place(k);
    // Each side has its own goal, and each old or new number is paired with the goal of its side.
    // A start that lost gateway g1 thus shows g1 and then an empty field, its old cost and then
    // inf, and likewise for length and delay.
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
    // The delays are worked out here from the lengths: 2997.92458 km at 299792.458 km/s is 10 ms.
    // With no goal on that side append_cost writes inf, whatever comes out of the sum.
    append_cost(out, old_goal, propagation_delay_ms(changes.old_length_km(k)));
    out.push_back(',');
    append_cost(out, new_goal, propagation_delay_ms(changes.new_length_km(k)));
    // The optional columns come in a fixed order, detail before kind, as write_sweep builds the
    // header. Swapping the two blocks would put values under the wrong names without an error.
    if (detail) {
        out += place.goal_changed ? ",true" : ",false";
        out += place.path_changed ? ",true" : ",false";
    }
    if (kind) {
        out.push_back(',');
        out += handover_kind_name(place.kind);
    }
    out.push_back('\n');
}

// A length or delay: empty while unknown (NaN).
void append_measure(std::string& out, double value) {
    // NaN is the one value that differs from itself, so the test fails just for it and the field
    // stays empty.
    if (value == value) append_csv_number(out, value);
}

void append_forwarding(std::string& out, const ForwardingSweep& swept,
                       const ForwardingColumns& columns, bool changes, NameForm form) {
    // Serves both layouts of write_forwarding: `changes` adds the old_next_hop field and must
    // agree with the columns passed in and with the header already written.
    const std::span<const std::string> names = swept.names();
    const auto name = [&](std::uint32_t index) {
        // kNoForwardingName marks a missing name and must be caught before the index is used,
        // since it points at no entry. The field is then empty, as for the next hop on a goal's
        // own row.
        if (index != kNoForwardingName) append_csv_name(out, names[index], form);
    };
    for (std::size_t i = 0; i < columns.size(); ++i) {
        out += std::to_string(columns.step[i]);
        out.push_back(',');
        name(columns.node[i]);
        out.push_back(',');
        name(columns.goal[i]);
        out.push_back(',');
        if (changes) {
            name(columns.old_next_hop[i]);
            out.push_back(',');
        }
        // columns.gone is read only for changes; the && keeps full-state columns from being
        // indexed there. An entry that has gone leaves its hops empty, while its cost is written
        // as the column holds it.
        const bool gone = changes && columns.gone[i] != 0;
        name(columns.next_hop[i]);
        out.push_back(',');
        if (!gone) out += std::to_string(columns.hops[i]);
        out.push_back(',');
        append_csv_number(out, columns.cost[i]);
        out.push_back(',');
        append_measure(out, columns.length_km[i]);
        out.push_back(',');
        append_measure(out, columns.delay_ms[i]);
        out.push_back('\n');
    }
}

void append_summary(std::string& out, const HandoverSummary& summary, NameForm form) {
    append_csv_name(out, summary.start, form);
    // The order of this list is the order of the header in write_summary, from occurrence to
    // longest_steps. The fields are all plain counts, so a swapped pair would compile and go
    // unseen.
    for (const std::size_t count :
         {summary.occurrence, summary.found, summary.lost, summary.first_satellite, summary.gateway,
          summary.path, summary.unknown, summary.longest_steps}) {
        out.push_back(',');
        out += std::to_string(count);
    }
    out.push_back(',');
    // The satellite's name has a meaning only when there was a run of steps. With every count at 0
    // the row of u1 is u1,0,0,0,0,0,0,0,0, and ends in that comma, the last field being empty.
    if (summary.longest_steps > 0) append_csv_name(out, summary.longest_satellite, form);
    out.push_back('\n');
}

// Notes each start or goal of `pairs` that is no node of the step's network (a ground site out
// of view at this step, or a typo), once a name: its rows have no route.
void note_unknown_names(const SweepArgs& args, std::size_t step, const Network& network,
                        const Pairs& pairs) {
    // Views of the strings in `pairs`, which outlives the set. The set is new at each call, so a
    // name missing at three steps is noted three times, once for each step.
    std::unordered_set<std::string_view> noted;
    for (const auto& [start, goal] : pairs.pairs) {
        for (const auto& [name, what] : {std::pair{&start, "start"}, std::pair{&goal, "goal"}}) {
            // The order matters: contains comes first, so that known names are never put in the
            // set, and insert then tells whether an unknown one is new. A name missing both as a
            // start and as a goal is noted just once, for the place where it is met first.
            if (network.contains(*name) || !noted.insert(*name).second) continue;
            RouteFailure unknown;
            // The first letter is enough to tell the two labels above apart: "start" or "goal".
            // Renaming the labels would need a change here too.
            unknown.kind =
                what[0] == 's' ? RouteFailure::Kind::UnknownStart : RouteFailure::Kind::UnknownGoal;
            unknown.start = start;
            unknown.goal = goal;
            unknown.suggestions = network.closest_names(*name);
            note(step_label(args, step) + ": " + unknown.describe() +
                 "; its rows at this step have no route");
        }
    }
}

StepTable answer_or_stop(const SweepArgs& args, std::size_t step, const SweepQuestion& question,
                         bool routes) {
    // Three ways lead to the table: an instant's network made in memory, a folder that sweep_step
    // both loads and answers, and a folder loaded here for pairs. Each failure ends the process,
    // so callers get a table without having to test it.
    const SweepOptions options{.routes = routes, .cost = args.cost};
    const auto* pairs = std::get_if<Pairs>(&question);
    if (instant_source()) {
        const Network network = network_or_stop(step);
        if (pairs != nullptr) note_unknown_names(args, step, network, *pairs);
        auto answered = answer_step(step, network, question, options);
        if (auto* failure = std::get_if<RouteFailure>(&answered)) stop_on_route(step, *failure);
        return std::get<StepTable>(std::move(answered));
    }
    if (pairs == nullptr) {
        auto answered = sweep_step(step, args.step_dirs[step], question, options);
        if (auto* failure = std::get_if<SweepFailure>(&answered)) stop_on(*failure);
        return std::get<StepTable>(std::move(answered));
    }
    // Pairs: loaded here, so that the names each step lacks can be noted.
    const std::filesystem::path folder = args.step_dirs[step];
    auto loaded = load_step(folder, args.cost);
    // Wrapping the failure with its step and folder gives it the form that sweep_step returns, so
    // that stop_on reports both folder paths alike.
    if (auto* failure = std::get_if<LoadFailure>(&loaded))
        stop_on(SweepFailure{step, folder, std::move(*failure)});
    const Network& network = std::get<Network>(loaded);
    note_unknown_names(args, step, network, *pairs);
    auto answered = answer_step(step, network, question, options);
    if (auto* failure = std::get_if<RouteFailure>(&answered))
        stop_on(SweepFailure{step, folder, std::move(*failure)});
    return std::get<StepTable>(std::move(answered));
}

// The forwarding sweep: each step's full state, or (with --changes) its deltas, as each step is
// done; only the last step is kept.
void write_forwarding(const SweepArgs& args, std::size_t first, std::size_t last,
                      ProgressLine& progress) {
    OutputWriter& out = standard_output();
    const NameForm form = args.safe_csv ? NameForm::kSafe : NameForm::kExact;
    Forwarding question;
    // Goals are set only when --to was given; otherwise the question keeps its default, which
    // stands for every gateway.
    if (!args.to_goals.empty()) question.goals = args.to_goals;
    question.cost = args.cost;
    write_or_stop(out, args.changes
                           ? "step,node,goal,old_next_hop,next_hop,hops,cost,length_km,delay_ms\n"
                           : "step,node,goal,next_hop,hops,cost,length_km,delay_ms\n");
    // Rows and changes are read straight after each add, since the next add brings in another
    // step. Reading them later would give the wrong step's entries.
    ForwardingSweep swept(false);
    std::string text;
    // Changes need the state before the first step. With --first 5 the loop begins at 4; with
    // --first 0 there is nothing earlier, and the test also keeps 0 - 1 from wrapping round.
    // run_sweep works out the same start for its file check, so the two must be kept alike.
    const std::size_t from = args.changes && first > 0 ? first - 1 : first;
    for (std::size_t step = from; step <= last; ++step) {
        // The failure is only a starting value, so that the variant can be declared before the
        // branches. Both branches overwrite it, or stop, before it is looked at.
        std::variant<ForwardingState, SweepFailure> answered = SweepFailure{};
        if (instant_source()) {
            auto state = forwarding_state(step, network_or_stop(step), question);
            if (auto* failure = std::get_if<RouteFailure>(&state)) stop_on_route(step, *failure);
            answered = std::get<ForwardingState>(std::move(state));
        } else {
            answered = forwarding_step(step, args.step_dirs[step], question);
        }
        if (auto* failure = std::get_if<SweepFailure>(&answered)) stop_on(*failure);
        if (auto refused = swept.add(std::get<ForwardingState>(answered))) {
            stop(refused->describe());  // out of memory: the states are the library's own
        }
        // This step has been added, so the next one has something to be compared with, but it
        // writes no rows. It is not counted as progress either: the total that run_sweep gives
        // covers first to last.
        if (step < first) continue;  // the step before the first, for its changes
        text.clear();
        if (args.changes) {
            append_forwarding(text, swept, swept.changes(), true, form);
        } else {
            append_forwarding(text, swept, swept.rows(), false, form);
        }
        write_or_stop(out, text);
        progress.step();
    }
    flush_or_stop(out);
}

// Every start's handover summary over the steps.
void write_summary(const SweepArgs& args, const SweepQuestion& question, std::size_t first,
                   std::size_t last, ProgressLine& progress) {
    OutputWriter& out = standard_output();
    const NameForm form = args.safe_csv ? NameForm::kSafe : NameForm::kExact;
    // All tables are kept until the end, since a run on one satellite may span the whole range.
    // Memory therefore grows with the number of steps, unlike in the other two writers, and
    // nothing is written before the last step is answered.
    std::vector<StepTable> tables;
    for (std::size_t step = first; step <= last; ++step) {
        tables.push_back(answer_or_stop(args, step, question, false));
        progress.step();
    }
    // The pointers are taken only once `tables` has stopped growing. A push_back may move the
    // tables to new storage, and pointers taken in the first loop would then dangle.
    std::vector<const StepTable*> list;
    for (const StepTable& table : tables)
        list.push_back(&table);
    std::string text =
        "start,occurrence,found,lost,first_satellite,gateway,path,unknown,longest_steps,"
        "longest_satellite\n";
    for (const HandoverSummary& summary : handover_summary(list))
        append_summary(text, summary, form);
    write_or_stop(out, text);
    flush_or_stop(out);
}

// Answers the steps and writes their rows (or change rows) as each step is done.
void write_sweep(const SweepArgs& args, const SweepQuestion& question, std::size_t first,
                 std::size_t last, ProgressLine& progress) {
    OutputWriter& out = standard_output();
    const NameForm form = args.safe_csv ? NameForm::kSafe : NameForm::kExact;
    std::string text;
    if (args.changes) {
        // The routes' lengths and delays, old and new, follow route_changed; --change-detail's
        // columns come next, and --handovers' kind last.
        std::string header = args.change_detail
                                 ? "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,"
                                   "old_length_km,new_length_km,old_delay_ms,new_delay_ms,"
                                   "goal_changed,path_changed"
                                 : "step,start,old_goal,new_goal,old_cost,new_cost,route_changed,"
                                   "old_length_km,new_length_km,old_delay_ms,new_delay_ms";
        header += args.handovers ? ",kind\n" : "\n";
        write_or_stop(out, header);
        // The step before the first, when there is one, so that the first step's changes are
        // written too: the outputs of consecutive ranges join into the whole series'.
        StepTable before;
        // With --first 3 --last 4, step 2 is answered here and the loop writes the changes from 2
        // to 3 and from 3 to 4. With --first 0 the table stays empty and is never compared.
        if (first > 0) before = answer_or_stop(args, first - 1, question, false);
        for (std::size_t step = first; step <= last; ++step) {
            StepTable now = answer_or_stop(args, step, question, false);
            // The test is on step, not on first: step 0 alone has no predecessor. It writes no
            // rows but still counts as progress below.
            if (step > 0) {
                text.clear();
                // Older table first: the order decides which side becomes old and which new in the
                // change columns.
                const StepTable* const both[] = {&before, &now};
                const SweepChangeColumns changes = change_columns(both);
                for (std::size_t k = 0; k < changes.size(); ++k)
                    append_change(text, changes, k, args.change_detail, args.handovers, form);
                write_or_stop(out, text);
            }
            // Moved only after the change rows have been written from both tables. Each step is
            // answered once, and no more than two tables are held at a time.
            before = std::move(now);
            progress.step();
        }
    } else {
        write_or_stop(out, args.routes ? "step,start,goal,cost,hops,route,length_km,delay_ms\n"
                                       : "step,start,goal,cost,hops,length_km,delay_ms\n");
        for (std::size_t step = first; step <= last; ++step) {
            // The table lives for one turn of the loop, so memory does not grow with the number of
            // steps. Its rows are gathered in one text and handed to the writer together.
            const StepTable table = answer_or_stop(args, step, question, args.routes);
            text.clear();
            for (std::size_t i = 0; i < table.size(); ++i)
                append_row(text, table, i, form);
            write_or_stop(out, text);
            progress.step();
        }
    }
    // Rows may still be waiting in the writer. Flushing here lets a failed last write end the run
    // through a stop, before run_checked can return success.
    flush_or_stop(out);
}

// With --constellation: the constellation, sites and instants read, or the line that says why
// not (a file that cannot be opened, a wrong time); a faulty file stops the run.
std::optional<std::string> read_instants(const SweepArgs& args) {
    // A trial opening of both files, before the times are looked at, so that a missing file is
    // reported first. The readers are dropped; the files are read by path further down. The
    // options are dereferenced without a test because the parser has made sure they are there.
    for (const auto& [role, path] :
         {std::pair{"shells", *args.shells_file}, std::pair{"sites", *args.sites_file}}) {
        auto opened = CsvReader::open(path);
        if (auto* failure = std::get_if<OsError>(&opened)) {
            return std::string("Error: ") + role + " file " +
                   quoted_for_message(path, kShownPathBytes) + ": " + failure->describe();
        }
    }
    const auto time_of = [](const char* option,
                            const std::string& text) -> std::variant<Instant, std::string> {
        auto parsed = parse_instant(text);
        if (auto* failure = std::get_if<OrbitFailure>(&parsed)) {
            return "Problem parsing arguments: " +
                   usage_problem(std::string(option) + " needs a time (ISO 8601, e.g. " +
                                 "2026-12-18T00:00:00Z), found " + quoted_for_message(text) + ": " +
                                 failure->describe());
        }
        return std::get<Instant>(parsed);
    };
    auto start = time_of("--start", *args.start);
    if (auto* problem = std::get_if<std::string>(&start)) return *problem;
    auto stop_at = time_of("--stop", *args.stop);
    if (auto* problem = std::get_if<std::string>(&stop_at)) return *problem;
    // Without --epoch the shells are placed at the start instant, already known to be a valid
    // time, so the test below can fail only for a time that was given.
    auto epoch = args.epoch ? time_of("--epoch", *args.epoch) : start;
    if (auto* problem = std::get_if<std::string>(&epoch)) return *problem;
    const double from = std::get<Instant>(start).unix_seconds;
    const double to = std::get<Instant>(stop_at).unix_seconds;
    // Equal times are allowed and give a single instant.
    if (to < from) {
        return "Problem parsing arguments: " +
               usage_problem("--stop " + *args.stop + " is before --start " + *args.start);
    }
    // The instants start, start + step, ... up to stop, which is in when it falls on a step
    // (to a microsecond: times are written to the microsecond).
    const double steps = std::floor((to - from) / args.step_seconds + 1e-6 / args.step_seconds);
    // A span of 60 s at a step of 20 s gives 3 here and so four instants: 0, 20, 40 and 60. The
    // largest value let through, 9,999,999, makes exactly 10,000,000 instants. Written as a
    // negation, the test refuses NaN as well as infinity, which a tiny step can give, and so keeps
    // the conversion to size_t below within range.
    if (!(steps < 1e7)) {
        return "Problem parsing arguments: " +
               usage_problem("--start, --stop and --step give more than 10,000,000 instants");
    }
    // The files are read only after the times have passed their checks. From here on a fault lies
    // in the data and stops the run, instead of coming back as a line.
    auto shells = read_shells_file(*args.shells_file);
    if (auto* failure = std::get_if<ConstellationFailure>(&shells)) {
        stop(failure->describe());
    }
    auto sites = read_sites_file(*args.sites_file);
    if (auto* failure = std::get_if<ConstellationFailure>(&sites)) {
        stop(failure->describe());
    }
    auto made =
        Constellation::walker(std::get<std::vector<WalkerShell>>(shells), std::get<Instant>(epoch));
    if (auto* failure = std::get_if<ConstellationFailure>(&made)) {
        stop(failure->describe());
    }
    std::vector<Instant> instants;
    // Each instant is worked out from the start by multiplying, so rounding errors do not add up
    // over a long series as they would with repeated addition. The comparison includes the last
    // step, so steps = 0 still gives the start.
    for (std::size_t k = 0; k <= static_cast<std::size_t>(steps); ++k)
        instants.push_back({from + static_cast<double>(k) * args.step_seconds});
    // Done last, when nothing can be refused any more: from this line on, the tests of
    // instant_source() choose the constellation mode. The cost rule goes in as well, since
    // network_or_stop is not given the arguments.
    instant_source().emplace(InstantSource{std::get<Constellation>(std::move(made)),
                                           std::get<std::vector<Site>>(std::move(sites)),
                                           std::move(instants), args.cost});
    return std::nullopt;
}

// Returns the line to print for a file that cannot be opened; stops on anything worse.
std::optional<std::string> run_sweep(const SweepArgs& args) {
    // Must come before step_range, which counts the instants made here. The line returned already
    // has its opening words and is passed on as it is.
    if (args.shells_file) {
        if (auto problem = read_instants(args)) return *problem;
    }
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
    // With --changes the step before the first is loaded too, so its files are checked with the
    // rest. With --first 5 the check begins at step 4.
    const std::size_t from = args.changes && first > 0 ? first - 1 : first;
    // With --constellation there are no folders to check, and check_steps would index an empty
    // list.
    if (!instant_source()) {
        if (auto failure = check_steps(args, from, last)) return "Error: " + *failure;
    }

    // The total is the number of steps answered for output: 5 for --first 3 --last 7. Each writer
    // must call step() once for each of them and leave out the extra step loaded for --changes.
    ProgressLine progress(last - first + 1, !args.quiet);
    // Returns before a question is made: the parser refuses --pairs and --avoid together with
    // --forwarding, so no reader is open at this point.
    if (args.forwarding) {
        write_forwarding(args, first, last, progress);
        return std::nullopt;
    }
    // The listed files are read in full before a step is answered, so a fault in them stops the
    // run with nothing written, not even a header.
    const SweepQuestion question = question_or_stop(args, pairs_reader, avoid_readers);
    pairs_reader.reset();
    avoid_readers.clear();  // closed
    if (args.handover_summary) {
        write_summary(args, question, first, last, progress);
    } else {
        write_sweep(args, question, first, last, progress);
    }
    return std::nullopt;
}

// Declared early because sweep_main, which stands outside the unnamed namespace, passes it on
// before its definition. The unnamed blocks of one source file are the same namespace, so this and
// the definition below are one function.
int run_checked(int argc, char** argv);

}  // namespace

// Works in two stages: on_option stores each option and refuses bad or repeated values, then the
// tests after read_arguments refuse options that do not go together. The first problem met is the
// one returned. Code past this point relies on these tests and does not repeat them.
std::variant<SweepArgs, std::string> SweepArgs::parse(const std::vector<std::string>& args) {
    // A new option needs a row here and a branch in on_option. Without the branch a flag would
    // count as --best-gateway and an option with a value would be read as --last, since those are
    // the final cases there.
    static constexpr OptionSpec kOptions[] = {
        {"--pairs", OptionSpec::Kind::Value, "a file name"},
        {"--avoid", OptionSpec::Kind::Value, "a file name"},
        {"--cost", OptionSpec::Kind::Value, "a cost rule"},
        {"--first", OptionSpec::Kind::Value, "a step number"},
        {"--last", OptionSpec::Kind::Value, "a step number"},
        {"--to", OptionSpec::Kind::Value, "a goal's name"},
        {"--constellation", OptionSpec::Kind::Value, "a shells file"},
        {"--sites", OptionSpec::Kind::Value, "a sites file"},
        {"--start", OptionSpec::Kind::Value, "a time"},
        {"--stop", OptionSpec::Kind::Value, "a time"},
        {"--epoch", OptionSpec::Kind::Value, "a time"},
        {"--step", OptionSpec::Kind::Value, "seconds"},
        {"--forwarding"},
        {"--handovers"},
        {"--handover-summary"},
        {"--quiet"},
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
    // Kept out of SweepArgs because it is the default question anyway; it matters only for
    // refusing combinations such as --best-gateway with --pairs.
    bool best_gateway = false;
    const auto on_option = [&](const OptionSpec& option,
                               std::optional<std::string> value) -> std::optional<std::string> {
        const std::string_view name = option.name;
        // The chain of conditions picks one bool by reference, and that one is set to true. Giving
        // a flag twice therefore changes nothing.
        if (option.kind == OptionSpec::Kind::Flag) {
            (name == "--routes"             ? parsed.routes
             : name == "--changes"          ? parsed.changes
             : name == "--change-detail"    ? parsed.change_detail
             : name == "--safe-csv"         ? parsed.safe_csv
             : name == "--forwarding"       ? parsed.forwarding
             : name == "--handovers"        ? parsed.handovers
             : name == "--handover-summary" ? parsed.handover_summary
             : name == "--quiet"            ? parsed.quiet
                                            : best_gateway) = true;
        } else if (name == "--pairs") {
            if (parsed.pairs_file) return "option --pairs given twice";
            parsed.pairs_file = std::move(*value);
        } else if (name == "--avoid") {
            // May be repeated: the names gather in the order given, which is also the order in
            // which the files are opened and read.
            parsed.avoid_files.push_back(std::move(*value));
        } else if (name == "--cost") {
            // A repeated --cost replaces the rule given before it.
            auto rule = parse_cost_rule(*value);
            if (auto* problem = std::get_if<std::string>(&rule)) return std::move(*problem);
            parsed.cost = std::get<CostRule>(std::move(rule));
        } else if (name == "--to") {
            parsed.to_goals.push_back(std::move(*value));
        } else if (name == "--step") {
            double seconds = 0.0;
            const char* end = value->data() + value->size();
            const auto [at, error] = std::from_chars(value->data(), end, seconds);
            // from_chars also reads "inf" and "nan" as numbers. The negated comparison refuses NaN
            // along with 0 and negative values, and isfinite refuses infinity. A value above 0
            // matters further on too, since a step_seconds of 0 is taken to mean that --step was
            // not given.
            if (value->empty() || error != std::errc() || at != end || !(seconds > 0.0) ||
                !std::isfinite(seconds)) {
                return "option --step needs a number of seconds more than 0, found " +
                       quoted_for_message(*value);
            }
            parsed.step_seconds = seconds;
        } else if (name == "--constellation" || name == "--sites" || name == "--start" ||
                   name == "--stop" || name == "--epoch") {
            // The reference lets one test for repetition serve all five options. The last case is
            // --epoch, so a name added to the condition above needs its own case here.
            std::optional<std::string>& field = name == "--constellation" ? parsed.shells_file
                                                : name == "--sites"       ? parsed.sites_file
                                                : name == "--start"       ? parsed.start
                                                : name == "--stop"        ? parsed.stop
                                                                          : parsed.epoch;
            if (field) return "option " + std::string(name) + " given twice";
            field = std::move(*value);
        } else {
            const auto index = index_of(*value);
            if (!index) {
                return "option " + std::string(name) + " needs a step number (0, 1, ...), " +
                       "found " + quoted_for_message(*value);
            }
            std::optional<std::size_t>& step = name == "--first" ? parsed.first : parsed.last;
            // Both values are shown: --first 1 --first 4 gives "option --first given twice (1 and
            // 4): give it once".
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
    // Comes before the tests on combinations, so --help with --routes and --changes still prints
    // the help. A fresh object is returned, so nothing else that was read goes along with it.
    if (got.help || got.version) {
        SweepArgs asked;
        asked.help = got.help;
        asked.version = got.version;
        return asked;
    }
    // The order of the folders on the command line is their step number, counted from 0.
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
    if (parsed.forwarding) {
        if (best_gateway || parsed.pairs_file) {
            return usage_problem("--forwarding asks its own question: give it without " +
                                 std::string(best_gateway ? "--best-gateway" : "--pairs"));
        }
        // The options that go with the other questions, each refused by name. --changes is not
        // among them, because it chooses the forwarding deltas in write_forwarding.
        for (const auto& [given, what] : {std::pair{!parsed.avoid_files.empty(), "--avoid"},
                                          {parsed.routes, "--routes"},
                                          {parsed.change_detail, "--change-detail"},
                                          {parsed.handovers, "--handovers"},
                                          {parsed.handover_summary, "--handover-summary"}}) {
            if (given) {
                return usage_problem(std::string(what) +
                                     " goes with --best-gateway or --pairs, not with --forwarding");
            }
        }
    } else if (!parsed.to_goals.empty()) {
        return usage_problem("--to names a goal of --forwarding: give --forwarding too");
    }
    if (parsed.handovers && !parsed.changes) {
        return usage_problem("--handovers adds the kind column to --changes: give --changes too");
    }
    if (parsed.handover_summary && (parsed.changes || parsed.routes)) {
        return usage_problem(
            std::string("--handover-summary writes its own rows: give it without ") +
            (parsed.changes ? "--changes" : "--routes"));
    }
    // --step has no optional to test, so a value above 0 stands for its having been given.
    const bool any_instant = parsed.sites_file || parsed.start || parsed.stop || parsed.epoch ||
                             parsed.step_seconds > 0.0;
    if (parsed.shells_file) {
        if (!parsed.step_dirs.empty()) {
            return usage_problem("--constellation makes its steps: give no step folder");
        }
        // The options without which read_instants cannot work; it dereferences the first three
        // untested and divides by the step. --epoch is left out because it falls back on --start.
        for (const auto& [missing, what] : {std::pair{!parsed.sites_file, "--sites"},
                                            {!parsed.start, "--start"},
                                            {!parsed.stop, "--stop"},
                                            {!(parsed.step_seconds > 0.0), "--step"}}) {
            if (missing) {
                return usage_problem(std::string("--constellation needs ") + what + " too");
            }
        }
        // Returns here because the tests below ask for step folders, which this mode must not
        // have.
        return parsed;
    }
    if (any_instant) {
        return usage_problem(
            "--sites, --start, --stop, --step and --epoch go with --constellation: give it too");
    }
    // Keeps step_count at 1 or more when the steps are folders, as step_range needs.
    if (parsed.step_dirs.empty()) return usage_problem("no step folder given");
    for (std::size_t step = 0; step < parsed.step_dirs.size(); ++step) {
        // An empty path joined with gateways.csv gives plain gateways.csv, so an empty name, as
        // from an unset shell variable, would quietly read the working directory.
        if (parsed.step_dirs[step].empty()) {
            return usage_problem("the name of step folder " + std::to_string(step) +
                                 " (counted from 0) is empty: name the folder, \".\" for the "
                                 "working directory");
        }
    }
    return parsed;
}

// The column lists in this text repeat the headers written by write_sweep, write_forwarding and
// write_summary. Nothing ties them together in code, so a changed column must be changed here by
// hand.
std::string sweep_usage() {
    return std::string("Usage: ") + kSweepSynopsis + "\n" + kSweepMoreUsage +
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
           "  --forwarding    instead, every node's next hop toward each goal:\n"
           "                  step,node,goal,next_hop,hops,cost,length_km,delay_ms (a goal's\n"
           "                  own row has an empty next_hop; length and delay are empty for a\n"
           "                  network without Ranges); with --changes, the entries whose next\n"
           "                  hop changed:\n"
           "                  step,node,goal,old_next_hop,next_hop,... (an entry gone has an\n"
           "                  empty next_hop and hops, and the cost inf)\n"
           "  --to GOAL       with --forwarding, the goals (default every gateway); repeat for\n"
           "                  several\n"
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
           "  --handovers     with --changes, add the column kind: found, lost,\n"
           "                  first_satellite (the route's second node changed), gateway (the\n"
           "                  goal changed, not the first satellite), path (only the nodes\n"
           "                  between changed), the first that applies\n"
           "  --handover-summary\n"
           "                  write instead one row per start: start,occurrence,found,lost,\n"
           "                  first_satellite,gateway,path,unknown (its change rows by kind),\n"
           "                  longest_steps,longest_satellite (its longest run of steps on one\n"
           "                  first satellite)\n"
           "  --safe-csv      write names safe to open in a spreadsheet or print to a terminal:\n"
           "                  a name starting with = + - @ gets a leading ' (and quotes);\n"
           "                  controls and format characters show as \\t \\n \\r or\n"
           "                  \\u{hex}, a backslash as \\\\ (default: names byte for byte,\n"
           "                  as they read back)\n"
           "  --first K       begin at step K (default 0); with --changes, step K-1 is loaded\n"
           "                  too, for step K's changes\n"
           "  --last J        end at step J (default the last folder)\n"
           "  --constellation SHELLS_FILE\n"
           "                  instead of step folders, the instants of the Walker shells of\n"
           "                  SHELLS_FILE with the ground sites of --sites FILE, from --start\n"
           "                  TIME to --stop TIME (included when it falls on a step) every\n"
           "                  --step SECONDS; the shells placed at --epoch TIME (default the\n"
           "                  start); times in ISO 8601 (2026-12-18T00:00:00Z). Each\n"
           "                  instant's network is made in memory, with the default link rules\n"
           "  --quiet         no progress line (steps done, steps a second, time left), which\n"
           "                  standard error shows only when it is a terminal\n"
           "  -h, --help      print this text\n"
           "  --version       print the version\n"
           "  --              end of options: what follows is a step folder\n"
           "\n"
           "An option's value may also follow an equals sign: --pairs=FILE, --first=K.\n";
}

int sweep_main(int argc, char** argv) {
    // Both settings come before run_guarded, so that a stop anywhere in the run is written as
    // "satroute-sweep: MESSAGE". The name is kept as a pointer, not copied, which a string literal
    // allows.
    set_stop_command("satroute-sweep");
    set_stop_form(StopForm::Plain);
    return run_guarded(run_checked, argc, argv);
}

namespace {

int run_checked(int argc, char** argv) {
    const std::vector<std::string> args = utf8_arguments(argc, argv);
    auto parsed = SweepArgs::parse(args);
    // Three kinds of ending meet here: a wrong argument found by the parser, a line from
    // run_sweep, and success. Faults that stop the run never come back this far, as stop ends the
    // process with its own status.
    if (auto* problem = std::get_if<std::string>(&parsed)) return fail_with_usage_problem(*problem);
    const SweepArgs& sweep_args = std::get<SweepArgs>(parsed);
    // Asked before run_sweep because the parser skips its tests for --help and --version: such a
    // SweepArgs has no steps to run on. With both given, the help is printed.
    if (sweep_args.help) return print_usage(sweep_usage());
    if (sweep_args.version) return print_version("satroute-sweep");
    if (auto failure = run_sweep(sweep_args)) return fail_with_line(*failure);
    return kExitSuccess;
}

}  // namespace

}  // namespace satroute
