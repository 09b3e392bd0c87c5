// A step's rows by column, each name kept once.
#include "sweep/step_table.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace satroute {
namespace {

using detail::StepTableData;

// One empty table shared by every default-made StepTable, built on the first call. It gives data_
// something to point to, so the accessors below read through it without a null check.
const std::shared_ptr<const StepTableData>& no_rows() {
    static const auto empty = std::make_shared<const StepTableData>();
    return empty;
}

}  // namespace

// The ends are running totals: with route_ends {3, 3, 5}, row 0 is names 0 to 2, row 1 is empty
// and row 2 is names 3 and 4. An index past the ends gives an empty span too.
std::span<const std::uint32_t> StepTableData::route(std::size_t i) const noexcept {
    if (!routes || i >= route_ends.size() || route_ends.size() != rows.size()) return {};
    const std::size_t begin = i == 0 ? 0 : route_ends[i - 1];
    return std::span(route_names).subspan(begin, route_ends[i] - begin);
}

// Unlike route(), this ignores `routes`, so a table that hides its routes can still have them
// walked. The bound on i is tested before the row is read.
bool StepTableData::walkable(std::size_t i) const noexcept {
    return i < rows.size() && rows[i].goal != kNoName &&
           (!next.empty() || route_ends.size() == rows.size());
}

StepTable detail::StepTableAccess::make(StepTableData data) {
    return StepTable(std::make_shared<const StepTableData>(std::move(data)));
}

StepTable::StepTable() : data_(no_rows()) {}
StepTable::StepTable(std::shared_ptr<const detail::StepTableData> data) noexcept
    : data_(std::move(data)) {}

std::size_t StepTable::step() const noexcept {
    return data_->step;
}
std::size_t StepTable::size() const noexcept {
    return data_->rows.size();
}
bool StepTable::shows_routes() const noexcept {
    return data_->routes;
}
std::span<const std::string> StepTable::names() const noexcept {
    return data_->names;
}
// No range check here or in the other accessors that read rows[i]: i must be below size(). Only
// route() takes a larger one.
std::uint32_t StepTable::start_index(std::size_t i) const noexcept {
    return data_->rows[i].start;
}
std::string_view StepTable::start(std::size_t i) const noexcept {
    return data_->names[data_->rows[i].start];
}
std::uint32_t StepTable::goal_index(std::size_t i) const noexcept {
    return data_->rows[i].goal;
}
std::optional<std::string_view> StepTable::goal(std::size_t i) const noexcept {
    const std::uint32_t goal = data_->rows[i].goal;
    if (goal == kNoName) return std::nullopt;
    return std::string_view(data_->names[goal]);
}
// Without a goal the answer is infinity, whatever cost the row stores.
double StepTable::cost(std::size_t i) const noexcept {
    const StepTableData::Row& row = data_->rows[i];
    return row.goal == kNoName ? std::numeric_limits<double>::infinity() : row.cost;
}
std::size_t StepTable::hops(std::size_t i) const noexcept {
    return data_->rows[i].hops;
}
double StepTable::length_km(std::size_t i) const noexcept {
    const StepTableData::Row& row = data_->rows[i];
    return row.goal == kNoName ? std::numeric_limits<double>::infinity() : row.length_km;
}
double StepTable::delay_ms(std::size_t i) const noexcept {
    return propagation_delay_ms(length_km(i));
}
std::uint64_t StepTable::route_key(std::size_t i) const noexcept {
    return data_->rows[i].route_key;
}
std::span<const std::uint32_t> StepTable::route(std::size_t i) const noexcept {
    return data_->route(i);
}

SweepRow StepTable::row(std::size_t i) const {
    const StepTableData::Row& in = data_->rows[i];
    SweepRow row;
    row.step = data_->step;
    row.start = data_->names[in.start];
    if (in.goal != kNoName) row.goal = data_->names[in.goal];
    row.cost = cost(i);
    row.hops = in.hops;
    row.length_km = length_km(i);
    row.delay_ms = delay_ms(i);
    row.route_key = in.route_key;
    for (const std::uint32_t node : data_->route(i))
        row.route.push_back(data_->names[node]);
    // Lets make_step_table() walk this row's route later even when row.route stayed empty because
    // the table doesn't show routes.
    row.source = {data_, i};
    return row;
}

// Tables sharing their data are equal without comparing a row. Otherwise every field counts,
// including the order of names and whether routes are kept as a tree or as lists.
bool operator==(const StepTable& a, const StepTable& b) noexcept {
    return a.data_ == b.data_ || *a.data_ == *b.data_;
}

StepTable make_step_table(std::size_t step, std::span<const SweepRow> rows, bool routes) {
    StepTableData table;
    table.step = step;
    table.routes = routes;
    table.rows.reserve(rows.size());
    // The routes are kept as lists when every row that has one keeps its names or its source.
    const auto walkable = [](const SweepRow& row) {
        return row.source.table && row.source.table->walkable(row.source.index);
    };
    // One row with a goal but neither names nor a walkable source turns the lists off for all,
    // since route_ends needs a value for every row.
    const bool lists = std::all_of(rows.begin(), rows.end(), [&](const SweepRow& row) {
        return !row.goal || !row.route.empty() || walkable(row);
    });
    if (lists) table.route_ends.reserve(rows.size());
    // Views of the rows' own names, which outlive this call.
    std::unordered_map<std::string_view, std::uint32_t> index;
    index.reserve(rows.size());
    // Gives a name's index, adding it on first use: start A, goal G, then route A, S, G gives A 0,
    // G 1, S 2 and route_names 0, 2, 1. The keys view the caller's strings, not table.names, whose
    // strings move as it grows.
    const auto name = [&](const std::string& text) {
        const auto [at, added] =
            index.try_emplace(text, static_cast<std::uint32_t>(table.names.size()));
        if (added) table.names.push_back(text);
        return at->second;
    };
    for (const SweepRow& row : rows) {
        StepTableData::Row& out = table.rows.emplace_back();
        out.start = name(row.start);
        if (row.goal) out.goal = name(*row.goal);
        out.hops = static_cast<std::uint32_t>(row.hops);
        out.cost = row.cost;
        out.length_km = row.length_km;
        out.route_key = row.route_key;
        if (lists) {
            if (row.route.empty() && row.goal) {
                const StepTableData& source = *row.source.table;
                // The walk gives indices in the source's names, so each is looked up again for
                // this table.
                source.walk(row.source.index, [&](std::uint32_t node) {
                    table.route_names.push_back(name(source.names[node]));
                    return true;
                });
            }
            // Adds nothing after a walk of the source, which happens only when row.route is empty.
            for (const std::string& node : row.route)
                table.route_names.push_back(name(node));
            // Pushed for a row without a route too, repeating the previous end, so that ends and
            // rows stay in step.
            table.route_ends.push_back(table.route_names.size());
        }
    }
    return detail::StepTableAccess::make(std::move(table));
}

}  // namespace satroute
