// satroute sweeps: one question asked of every step of a time series of networks.
//
// A series is a list of folders, one per instant (step), each holding the three link files
// gateways.csv, satellites.csv and users.csv (as tools/gen_network.py --steps writes them). A
// sweep loads each step, asks it the question, and gives rows that carry the step's index in the
// list given (0 for the first folder). The change rows say, for each start, where its goal or
// route differs from the step before.
//
//     const std::vector<std::filesystem::path> steps = {"series/step-00000", "series/step-00001"};
//     auto swept = satroute::sweep(steps, satroute::BestGateway{}, {.routes = true});
//     if (auto* failure = std::get_if<satroute::SweepFailure>(&swept)) { failure->describe() }
//     const auto& rows = std::get<std::vector<satroute::SweepRow>>(swept);
//     for (const satroute::SweepChange& change : satroute::sweep_changes(rows)) { ... }
//
// Steps are independent of each other: sweep_step() answers one as a StepTable, so that steps
// can run on other threads, processes or machines (encode_step_table() and decode_step_table()
// carry a table between processes); change_columns() then needs only the tables, in step order.
//
// Routes are compared by the routes themselves, never by a digest alone: the rows the library
// makes can always have their routes walked, whether or not they keep the names (see
// SweepRow::source). Only rows made by hand without names fall back on route_key.
#pragma once

#include "satroute/standard.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// How a sweep answers its steps.
struct SweepOptions {
    // Show each route's names: in SweepRow::route, and in StepTable::route(). Routes are
    // compared by their names whether or not they are shown.
    bool routes = false;
    // The rule every step's network is loaded with (LoadOptions::cost).
    CostRule cost = {};
};

// Every user's cheapest route to the nearest gateway (Network::routes_to of the gateways),
// without what `avoid` leaves out. The starts are the step's users, in the order of users().
struct BestGateway {
    Avoid avoid;
};

// The cheapest route from each start to its goal (Network::route), one row per pair, in the
// order given, without what `avoid` leaves out (in every pair's search). A start or goal that is
// not in a step's network, or is avoided, gives a row without a route.
struct Pairs {
    std::vector<std::pair<std::string, std::string>> pairs;  // (start, goal)
    Avoid avoid = {};
};

using SweepQuestion = std::variant<BestGateway, Pairs>;

namespace detail {
struct StepTableData;
struct StepTableAccess;
}  // namespace detail

// Where a row the library made has its route, when the row does not keep the names: its step's
// table (shared by the rows of the step) and the row's place in it. It is no part of the row's
// value: rows are equal, or not, whatever their source.
struct SweepRowSource {
    std::shared_ptr<const detail::StepTableData> table;  // none: a row made otherwise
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
    std::vector<std::string> route;  // the route's names, start first, when shown
    SweepRowSource source;           // set on every row StepTable::row() and sweep() make
    double length_km = 0.0;          // Route::length_km; inf for none
    double delay_ms = 0.0;           // Route::delay_ms; inf for none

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
    double old_length_km = 0.0;  // inf for none; the delays likewise
    double new_length_km = 0.0;
    double old_delay_ms = 0.0;
    double new_delay_ms = 0.0;

    friend bool operator==(const SweepChange&, const SweepChange&) = default;
};

// One step's rows by column, each name kept once: what a sweep keeps of a step, or sends between
// processes (encode_step_table()), in about a third of the rows' memory. The table keeps every
// route, shown or not, so that changes compare routes by their names. Copies share the same
// data; a table never changes once made. Row i (i < size()) reads:
class StepTable {
  public:
    static constexpr std::uint32_t kNoName = 0xFFFFFFFFu;

    StepTable();  // of step 0, without rows

    // The step's index among the folders swept.
    [[nodiscard]] std::size_t step() const noexcept;
    // Number of rows.
    [[nodiscard]] std::size_t size() const noexcept;
    // Whether the rows show their routes (SweepOptions::routes).
    [[nodiscard]] bool shows_routes() const noexcept;
    // Every name the rows use, once each; the rows name them by index.
    [[nodiscard]] std::span<const std::string> names() const noexcept;
    // Row i's start, as an index in names() and as its name.
    [[nodiscard]] std::uint32_t start_index(std::size_t i) const noexcept;
    [[nodiscard]] std::string_view start(std::size_t i) const noexcept;
    // Row i's goal, as an index in names() (kNoName: no route) and as its name.
    [[nodiscard]] std::uint32_t goal_index(std::size_t i) const noexcept;
    [[nodiscard]] std::optional<std::string_view> goal(std::size_t i) const noexcept;
    // Row i's cost (inf for no route), links on its route (0 for none) and route digest (see
    // SweepRow::route_key; 0 for none).
    [[nodiscard]] double cost(std::size_t i) const noexcept;
    [[nodiscard]] std::size_t hops(std::size_t i) const noexcept;
    [[nodiscard]] std::uint64_t route_key(std::size_t i) const noexcept;
    // Row i's route length and delay (Route::length_km, Route::delay_ms; inf for no route).
    [[nodiscard]] double length_km(std::size_t i) const noexcept;
    [[nodiscard]] double delay_ms(std::size_t i) const noexcept;
    // Row i's route as indices in names(), start first, when the rows show their routes; empty
    // otherwise, and for a row without a route.
    [[nodiscard]] std::span<const std::uint32_t> route(std::size_t i) const noexcept;
    // Row i as a SweepRow (with its route's names when the table shows them), its source this
    // table.
    [[nodiscard]] SweepRow row(std::size_t i) const;

    // Tables of the same rows, names and routes (kept the same way) are equal; costs are
    // compared by their bits, so that a table equals itself whatever its costs.
    friend bool operator==(const StepTable& a, const StepTable& b) noexcept;

  private:
    friend struct detail::StepTableAccess;  // the library's own sweeps and codec
    explicit StepTable(std::shared_ptr<const detail::StepTableData> data) noexcept;
    std::shared_ptr<const detail::StepTableData> data_;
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
// The same, its links' costs by `cost`.
[[nodiscard]] std::variant<Network, LoadFailure> load_step(const std::filesystem::path& folder,
                                                           const CostRule& cost);

// Loads one step's folder and answers the question there: the step's table, of step `step`.
// Steps are independent of each other: steps can be answered on other threads, processes or
// machines (encode_step_table() gives a table's bytes to send).
[[nodiscard]] std::variant<StepTable, SweepFailure> sweep_step(std::size_t step,
                                                               const std::filesystem::path& folder,
                                                               const SweepQuestion& question,
                                                               SweepOptions options = {});

// The answers of an already loaded step's network (what sweep_step() does after loading).
[[nodiscard]] std::variant<StepTable, RouteFailure> answer_step(std::size_t step,
                                                                const Network& network,
                                                                const SweepQuestion& question,
                                                                SweepOptions options = {});

// Every step in order, one loaded at a time: the rows of all (each step's rows sharing its
// table: see SweepRow::source), or the first failure.
[[nodiscard]] std::variant<std::vector<SweepRow>, SweepFailure> sweep(
    std::span<const std::filesystem::path> folders, const SweepQuestion& question,
    SweepOptions options = {});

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

// The changes of a whole sweep's rows, taken by step in increasing step order: each step against
// the step before it (a step without rows has no starts). The first step of the rows has none:
// rows of steps K to J give the changes of steps K+1 to J.
[[nodiscard]] std::vector<SweepChange> sweep_changes(std::span<const SweepRow> rows);

// Where a change row's two rows are: the start's row in the earlier step's table and in the
// later one's, kNoRow for none.
struct SweepChangePlace {
    static constexpr std::size_t kNoRow = ~std::size_t{0};
    std::size_t before = kNoRow;
    std::size_t after = kNoRow;
    bool route_changed = false;  // goal_changed or path_changed: always true here
    bool goal_changed = false;   // as SweepChange's
    bool path_changed = false;   // as SweepChange's

    friend bool operator==(const SweepChangePlace&, const SweepChangePlace&) = default;
};

// The change rows of a list of steps' tables, by column: what sweep_changes() gives of the same
// rows, in the same order, read from the tables without copying a name. Each table after the
// first is compared with the table before it in the list when that is of the step just before
// (step() one less), else with no rows: a start with a route is then a change, from none. The
// tables are kept by reference: they must outlive the columns.
class SweepChangeColumns {
  public:
    // Number of change rows.
    [[nodiscard]] std::size_t size() const noexcept { return places_.size(); }
    // Change row k's later step: its table, by index in the list given, and its step.
    [[nodiscard]] std::size_t later(std::size_t k) const noexcept { return later_[k]; }
    [[nodiscard]] std::size_t step(std::size_t k) const noexcept;
    // Its rows: `before` in the table before later(k) in the list, `after` in later(k)'s.
    [[nodiscard]] const SweepChangePlace& place(std::size_t k) const noexcept { return places_[k]; }
    // The columns of change row k (as SweepChange's).
    [[nodiscard]] std::string_view start(std::size_t k) const noexcept;
    [[nodiscard]] std::optional<std::string_view> old_goal(std::size_t k) const noexcept;
    [[nodiscard]] std::optional<std::string_view> new_goal(std::size_t k) const noexcept;
    [[nodiscard]] double old_cost(std::size_t k) const noexcept;
    [[nodiscard]] double new_cost(std::size_t k) const noexcept;
    [[nodiscard]] double old_length_km(std::size_t k) const noexcept;
    [[nodiscard]] double new_length_km(std::size_t k) const noexcept;

  private:
    friend SweepChangeColumns change_columns(std::span<const StepTable* const> tables);
    std::vector<const StepTable*> tables_;
    std::vector<std::size_t> later_;
    std::vector<SweepChangePlace> places_;
};

// The change rows of the steps' tables, in list order (see SweepChangeColumns).
[[nodiscard]] SweepChangeColumns change_columns(std::span<const StepTable* const> tables);

// A step's table as bytes, to send to another process: fixed-width numbers in little-endian
// order and names with their sizes, after the tag "satroute-step-rows-4". The routes travel
// with the rows, shown or not, so that changes compare the routes themselves.
[[nodiscard]] std::string encode_step_table(const StepTable& table);

// Why bytes are not a step's table.
struct StepDecodeFailure {
    enum class Kind {
        NotStepRows,    // the bytes do not begin with the tag
        Truncated,      // the bytes end inside the table, or a count is more than they can hold
        Damaged,        // a number is out of its range: a name index past the names, a route's
                        // end before the one before it, a next hop that leads back to itself
        TrailingBytes,  // other bytes follow the table
        OutOfMemory,    // no memory was left for the table
    };
    Kind kind = Kind::Damaged;
    std::size_t offset = 0;  // the first byte at fault, from 0

    // One line saying what is wrong and where, e.g.
    // damaged sweep step rows at byte 120: ...
    [[nodiscard]] std::string describe() const;
};

// The table encode_step_table() gave those bytes of, or why they are none. Every table it reads
// is one a sweep could have made: its names, routes and next hops can be walked safely.
[[nodiscard]] std::variant<StepTable, StepDecodeFailure> decode_step_table(std::string_view bytes);

}  // namespace satroute

#pragma GCC visibility pop
