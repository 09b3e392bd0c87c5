// satroute sweeps: one question asked of every step of a time series of networks.
//
// A series is a list of folders, one per instant (step), each holding the three link files
// gateways.csv, satellites.csv and users.csv (as tools/gen_network.py --steps writes them). A
// sweep loads each step, asks it the question, and gives rows that carry the step's index in the
// list given (0 for the first folder). The change rows say, for each start, where its goal or
// route differs from the step before.
//
//     const std::vector<std::filesystem::path> steps = {"series/step-00000", "series/step-00001"};
//     auto swept = satroute::sweep(steps, satroute::BestGateway{});
//     if (auto* failure = std::get_if<satroute::SweepFailure>(&swept)) { failure->describe() }
//     const auto& rows = std::get<std::vector<satroute::SweepRow>>(swept);
//     for (const satroute::SweepChange& change : satroute::sweep_changes(rows)) { ... }
//
// Steps are independent of each other: sweep_step() answers one, so that steps can run on other
// threads, processes or machines; sweep_changes() then needs only the rows, in step order.
//
// Routes are compared by the routes themselves, never by a digest alone: the rows the library
// makes can always have their routes walked, whether or not they keep the names (see
// SweepRow::source). Only rows made by hand without names fall back on route_key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "satroute/satroute.h"

// The library's interface, exported from the shared library (see satroute.h).
#pragma GCC visibility push(default)

namespace satroute {

// The names of a step's link files inside its folder.
inline constexpr const char* kStepGatewayFile = "gateways.csv";
inline constexpr const char* kStepSatelliteFile = "satellites.csv";
inline constexpr const char* kStepUserFile = "users.csv";

// Every user's cheapest route to the nearest gateway (Network::routes_to of the gateways),
// without what `avoid` leaves out. The starts are the step's users, in the order of users().
struct BestGateway {
    Avoid avoid;
};

// The cheapest route from each start to its goal (Network::route), one row per pair, in the
// order given. A start or goal that is not in a step's network gives a row without a route.
struct Pairs {
    std::vector<std::pair<std::string, std::string>> pairs;  // (start, goal)
};

using SweepQuestion = std::variant<BestGateway, Pairs>;

struct StepTable;

// Where a row the library made has its route, when the row does not keep the names: its step's
// table (shared by the rows of the step) and the row's place in it. It is no part of the row's
// value: rows are equal, or not, whatever their source.
struct SweepRowSource {
    std::shared_ptr<const StepTable> table;  // none: a row made otherwise
    std::size_t index = 0;

    friend bool operator==(const SweepRowSource&, const SweepRowSource&) noexcept { return true; }
};

// One answer of one step.
struct SweepRow {
    std::size_t step = 0;  // the step's index among the folders given
    std::string start;
    std::optional<std::string> goal;  // none when the start has no route in this step
    double cost = 0.0;                // the route's cost (as Network::route adds it); inf for none
    std::size_t hops = 0;             // links on the route; 0 for none
    // A 64-bit digest of the route's names in order (0 for none). Different digests are
    // different routes; equal digests need not be the same route: two names with the same
    // 64-bit FNV-1a hash give S, X, G and S, Y, G one digest. Only rows with neither names nor
    // a source are compared by it alone.
    std::uint64_t route_key = 0;
    std::vector<std::string> route;  // the route's names, start first, when asked for
    SweepRowSource source;  // set on every row sweep_step(), answer_step() and sweep() make

    friend bool operator==(const SweepRow&, const SweepRow&) = default;
};

// A start whose goal or route differs from the step before.
struct SweepChange {
    std::size_t step = 0;  // the later step
    std::string start;
    std::optional<std::string> old_goal;  // none: no route (or no row) in the step before
    std::optional<std::string> new_goal;  // none: no route (or no row) in this step
    double old_cost = 0.0;                // inf for none
    double new_cost = 0.0;                // inf for none
    bool route_changed = false;           // goal_changed or path_changed: always true here
    bool goal_changed = false;            // the goal differs (or one side has no route)
    // The route's names before the goal differ (or one side has no route). Rows compared by
    // route_key alone (made by hand with neither names nor a source) tell only that the route
    // differs: true then.
    bool path_changed = false;

    friend bool operator==(const SweepChange&, const SweepChange&) = default;
};

// One step's rows by column, each name kept once: what a sweep keeps of a step, or sends between
// processes, in about a third of the rows' memory. Row i is rows[i] of the SweepRows it was
// made of, in the same order. A table keeps each row's route in one of two ways, whether or not
// it shows the routes (`routes`), so that routes are compared by their names:
// - as a tree (best-gateway tables): next[n] is the index of the name after name n on the
//   routes through it (kNoGoal for a goal, or a name on no route), and row i's route is walked
//   from rows[i].start; names then holds every name on a route;
// - as lists (pairs tables, and tables made of SweepRows with their names): route_names and
//   route_ends, below, for every row.
// A table made of SweepRows that have neither names nor a source keeps neither and compares by
// route_key alone.
struct StepTable {
    static constexpr std::uint32_t kNoGoal = 0xFFFFFFFFu;
    struct Row {
        std::uint32_t start = 0;       // index in names
        std::uint32_t goal = kNoGoal;  // index in names; kNoGoal: no route
        std::uint32_t hops = 0;
        double cost = 0.0;  // inf for none
        std::uint64_t route_key = 0;

        friend bool operator==(const Row&, const Row&) = default;
    };

    std::size_t step = 0;
    std::vector<std::string> names;  // every name the rows use, once each
    std::vector<Row> rows;
    // The rows show their routes: route(i) and row(i) give them.
    bool routes = false;
    // Row i's route is route_names[route_ends[i - 1] .. route_ends[i]) (from 0 for the first
    // row), as indices in names, when route_ends has a value for every row (kept as lists, or
    // shown); both empty otherwise.
    std::vector<std::uint32_t> route_names;
    std::vector<std::size_t> route_ends;
    // By name index: the next name on a route (kept as a tree); empty otherwise.
    std::vector<std::uint32_t> next;

    // The table of a step's rows (each of step `step`); `routes`: show their routes. When every
    // row with a route keeps its names or has a source, the routes are kept as lists, whatever
    // `routes` says. Throws std::bad_alloc when memory runs out.
    [[nodiscard]] static StepTable of(std::size_t step, std::span<const SweepRow> rows,
                                      bool routes);
    // Row i's route as indices in names, with `routes`; empty without.
    [[nodiscard]] std::span<const std::uint32_t> route(std::size_t i) const noexcept;
    // Whether row i's route can be walked (kept as a tree or as lists; a row with a route).
    [[nodiscard]] bool walkable(std::size_t i) const noexcept;
    // Row i's route as indices in names, start first, walked from the tree or the lists: calls
    // visit(index) for each name in order while it returns true. Row i must be walkable.
    template <typename Visit>
    void walk(std::size_t i, Visit&& visit) const {
        if (!next.empty()) {
            for (std::uint32_t at = rows[i].start; at != kNoGoal; at = next[at])
                if (!visit(at)) return;
            return;
        }
        const std::size_t begin = i == 0 ? 0 : route_ends[i - 1];
        for (std::size_t k = begin; k < route_ends[i]; ++k)
            if (!visit(route_names[k])) return;
    }
    // Row i as a SweepRow (with its route's names when the table shows them).
    [[nodiscard]] SweepRow row(std::size_t i) const;

    friend bool operator==(const StepTable&, const StepTable&) = default;
};

// Why a step could not be answered: its files could not be loaded, or a search failed (a link
// of negative cost met, memory run out, an InterruptCheck). A route that does not exist is a
// row without a route, never a failure.
struct SweepFailure {
    std::size_t step = 0;
    std::filesystem::path folder;
    std::variant<LoadFailure, RouteFailure> failure;

    // One line naming the step, its folder and what went wrong, e.g.
    // step 3 ("series/step-00003"): user file "series/step-00003/users.csv": field count ...
    [[nodiscard]] std::string describe() const;
};

// The network of a step's folder: its three link files loaded as load_network() loads them.
// An empty folder name is not the working directory: it is a failure of kind Open (os_error
// ENOENT, an empty path) whose detail says that the step folder's name is empty.
[[nodiscard]] std::variant<Network, LoadFailure> load_step(const std::filesystem::path& folder);

// Loads one step and answers the question: the step's rows, each with `step` as its index.
// `routes`: keep each route's names in SweepRow::route.
[[nodiscard]] std::variant<std::vector<SweepRow>, SweepFailure> sweep_step(
    std::size_t step, const std::filesystem::path& folder, const SweepQuestion& question,
    bool routes = false);

// The answers of an already loaded step's network (what sweep_step() does after loading).
[[nodiscard]] std::variant<std::vector<SweepRow>, RouteFailure> answer_step(
    std::size_t step, const Network& network, const SweepQuestion& question, bool routes = false);

// sweep_step() and answer_step() giving the step's rows as a StepTable (what they give, made
// without a string a row: the form a sweep that keeps many steps, or sends them elsewhere, wants).
[[nodiscard]] std::variant<StepTable, SweepFailure> sweep_step_table(
    std::size_t step, const std::filesystem::path& folder, const SweepQuestion& question,
    bool routes = false);
[[nodiscard]] std::variant<StepTable, RouteFailure> answer_step_table(std::size_t step,
                                                                      const Network& network,
                                                                      const SweepQuestion& question,
                                                                      bool routes = false);

// Every step in order, one loaded at a time: the rows of all, or the first failure.
[[nodiscard]] std::variant<std::vector<SweepRow>, SweepFailure> sweep(
    std::span<const std::filesystem::path> folders, const SweepQuestion& question,
    bool routes = false);

// The changes between two consecutive steps' rows (`before` of step k-1, `after` of step k).
// Rows are matched by start and, for a start that has several rows in a step (Pairs), by their
// order among that start's rows. A change row is made for each matched start whose goal or route
// differs, in the order of `after`, then for each start of `before` that has no row in `after`
// and had a route. Routes are compared by their names, kept or walked from the rows' sources;
// rows made by hand with neither are compared by route_key (which can take two different
// routes for one: see SweepRow::route_key).
// The change rows carry `step`, the later step's index.
[[nodiscard]] std::vector<SweepChange> step_changes(std::size_t step,
                                                    std::span<const SweepRow> before,
                                                    std::span<const SweepRow> after);

// Where two consecutive steps' rows differ, by the rows' places: what step_changes() gives, in
// the same order, without copying names (for callers that make their own change rows).
struct SweepChangePlace {
    static constexpr std::size_t kNoRow = ~std::size_t{0};
    std::size_t before = kNoRow;  // the start's row in `before`, or kNoRow
    std::size_t after = kNoRow;   // its row in `after`, or kNoRow
    bool route_changed = false;   // goal_changed or path_changed: always true here
    bool goal_changed = false;    // as SweepChange's
    bool path_changed = false;    // as SweepChange's

    friend bool operator==(const SweepChangePlace&, const SweepChangePlace&) = default;
};
[[nodiscard]] std::vector<SweepChangePlace> step_change_places(std::span<const SweepRow> before,
                                                               std::span<const SweepRow> after);

// step_change_places() of two steps' tables: routes are compared by their names wherever both
// tables keep them (sweep_step_table()'s always do), else by route_key.
[[nodiscard]] std::vector<SweepChangePlace> step_change_places(const StepTable& before,
                                                               const StepTable& after);

// The changes of a whole sweep's rows, taken by step in increasing step order: each step against
// the step before it (a step without rows has no starts). The first step of the rows has none:
// rows of steps K to J give the changes of steps K+1 to J.
[[nodiscard]] std::vector<SweepChange> sweep_changes(std::span<const SweepRow> rows);

}  // namespace satroute

#pragma GCC visibility pop
