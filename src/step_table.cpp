// A step's rows by column, each name kept once.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "satroute/sweep.h"

namespace satroute {

// Gives each distinct name an index in order of first use and lays the routes end to end in
// route_names, with route_ends marking where each stops. A single row from A to B by way of C
// gives names A, B, C, route names 0, 2, 1 and end 3.
StepTable StepTable::of(std::size_t step, std::span<const SweepRow> rows, bool routes) {
    StepTable table;
    table.step = step;
    table.routes = routes;
    table.rows.reserve(rows.size());
    // The routes are kept as lists when every row that has one keeps its names or its source.
    const auto walkable = [](const SweepRow& row) {
        return row.source.table && row.source.table->walkable(row.source.index);
    };
    // One row with a goal but no obtainable route turns the lists off for the whole table, because
    // route_ends must match the rows one to one.
    const bool lists = std::all_of(rows.begin(), rows.end(), [&](const SweepRow& row) {
        return !row.goal || !row.route.empty() || walkable(row);
    });
    if (lists) table.route_ends.reserve(rows.size());
    // Views of the rows' own names, which outlive this call.
    std::unordered_map<std::string_view, std::uint32_t> index;
    index.reserve(rows.size());
    const auto name = [&](const std::string& text) {
        const auto [at, added] =
            index.try_emplace(text, static_cast<std::uint32_t>(table.names.size()));
        if (added) table.names.push_back(text);
        return at->second;
    };
    for (const SweepRow& row : rows) {
        Row& out = table.rows.emplace_back();
        out.start = name(row.start);
        if (row.goal) out.goal = name(*row.goal);
        out.hops = static_cast<std::uint32_t>(row.hops);
        out.cost = row.cost;
        out.route_key = row.route_key;
        if (lists) {
            if (row.route.empty() && row.goal) {
                const StepTable& source = *row.source.table;
                // The source table numbers its names independently, so each node goes through its
                // text to get an index here.
                source.walk(row.source.index, [&](std::uint32_t node) {
                    table.route_names.push_back(name(source.names[node]));
                    return true;
                });
            }
            for (const std::string& node : row.route)
                table.route_names.push_back(name(node));
            // Written for a row without a goal too; its range is then empty and later rows keep
            // their places.
            table.route_ends.push_back(table.route_names.size());
        }
    }
    return table;
}

// Ends 3, 3, 7 give row 1 an empty route and row 2 the names from 3 up to 7. An incomplete
// route_ends gives an empty span for any row.
std::span<const std::uint32_t> StepTable::route(std::size_t i) const noexcept {
    if (!routes || i >= route_ends.size() || route_ends.size() != rows.size()) return {};
    const std::size_t begin = i == 0 ? 0 : route_ends[i - 1];
    return std::span(route_names).subspan(begin, route_ends[i] - begin);
}

bool StepTable::walkable(std::size_t i) const noexcept {
    return i < rows.size() && rows[i].goal != kNoGoal &&
           (!next.empty() || route_ends.size() == rows.size());
}

// Copies names back out as strings, so the result does not depend on the table. The caller must
// pass an i below rows.size().
SweepRow StepTable::row(std::size_t i) const {
    const Row& in = rows[i];
    SweepRow row;
    row.step = step;
    row.start = names[in.start];
    if (in.goal != kNoGoal) row.goal = names[in.goal];
    row.cost = in.cost;
    row.hops = in.hops;
    row.route_key = in.route_key;
    for (const std::uint32_t node : route(i))
        row.route.push_back(names[node]);
    return row;
}

}  // namespace satroute
