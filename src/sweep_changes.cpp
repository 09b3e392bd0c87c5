// A sweep's change rows: each start's goal and route against the step before.
#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "satroute/sweep.h"

namespace satroute {
namespace {

constexpr double kNoCost = std::numeric_limits<double>::infinity();

bool same_route(const SweepRow& a, const SweepRow& b) {
    if (a.goal.has_value() != b.goal.has_value()) return false;
    if (!a.goal) return true;  // neither has a route
    if (!a.route.empty() && !b.route.empty()) return a.route == b.route;
    return a.route_key == b.route_key;
}

SweepChange change_of(std::size_t step, const SweepRow* before, const SweepRow* after,
                      bool route_changed) {
    SweepChange change;
    change.step = step;
    change.start = (after ? after : before)->start;
    change.old_cost = kNoCost;
    change.new_cost = kNoCost;
    if (before && before->goal) {
        change.old_goal = before->goal;
        change.old_cost = before->cost;
    }
    if (after && after->goal) {
        change.new_goal = after->goal;
        change.new_cost = after->cost;
    }
    change.route_changed = route_changed;
    return change;
}

}  // namespace

std::vector<SweepChange> step_changes(std::size_t step, std::span<const SweepRow> before,
                                      std::span<const SweepRow> after) {
    // Each start's rows in the step before, in order; a row is matched with the row of the same
    // start and the same place among that start's rows.
    struct Rows {
        std::vector<std::size_t> indices;
        std::size_t used = 0;
    };
    std::unordered_map<std::string_view, Rows> by_start;
    by_start.reserve(before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        by_start[before[i].start].indices.push_back(i);

    std::vector<bool> matched(before.size(), false);
    std::vector<SweepChange> changes;
    for (const SweepRow& now : after) {
        const SweepRow* then = nullptr;
        if (const auto it = by_start.find(now.start); it != by_start.end()) {
            Rows& rows = it->second;
            if (rows.used < rows.indices.size()) {
                const std::size_t i = rows.indices[rows.used++];
                matched[i] = true;
                then = &before[i];
            }
        }
        if (!then) {
            if (now.goal) changes.push_back(change_of(step, nullptr, &now, true));
            continue;
        }
        const bool route_changed = !same_route(*then, now);
        if (route_changed || then->goal != now.goal) {
            changes.push_back(change_of(step, then, &now, route_changed));
        }
    }
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (!matched[i] && before[i].goal) {
            changes.push_back(change_of(step, &before[i], nullptr, true));
        }
    }
    return changes;
}

std::vector<SweepChange> sweep_changes(std::span<const SweepRow> rows) {
    const auto by_step = [](const SweepRow& a, const SweepRow& b) { return a.step < b.step; };
    std::vector<SweepRow> sorted;
    if (!std::is_sorted(rows.begin(), rows.end(), by_step)) {
        sorted.assign(rows.begin(), rows.end());
        std::stable_sort(sorted.begin(), sorted.end(), by_step);
        rows = sorted;
    }
    std::vector<SweepChange> changes;
    std::span<const SweepRow> previous;
    for (auto begin = rows.begin(); begin != rows.end();) {
        const std::size_t step = begin->step;
        const auto end = std::find_if(begin, rows.end(),
                                      [step](const SweepRow& row) { return row.step != step; });
        const std::span<const SweepRow> current(begin, end);
        if (begin != rows.begin()) {
            // The step before, or none when the rows skip it.
            const bool consecutive = !previous.empty() && previous.front().step + 1 == step;
            auto found =
                step_changes(step, consecutive ? previous : std::span<const SweepRow>{}, current);
            changes.insert(changes.end(), std::make_move_iterator(found.begin()),
                           std::make_move_iterator(found.end()));
        }
        previous = current;
        begin = end;
    }
    return changes;
}

}  // namespace satroute
