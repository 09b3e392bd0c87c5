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
    std::vector<SweepChange> changes;
    const auto compare = [&changes, step](const SweepRow& then, const SweepRow& now) {
        const bool route_changed = !same_route(then, now);
        if (route_changed || then.goal != now.goal) {
            changes.push_back(change_of(step, &then, &now, route_changed));
        }
    };
    // Most steps list the same starts in the same order as the step before: those rows pair up
    // by position, and only the rest is matched by name.
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same].start == after[same].start) {
        compare(before[same], after[same]);
        ++same;
    }
    before = before.subspan(same);
    after = after.subspan(same);

    // Each start's rows in the step before, in order (first[start], then next[i] from row i); a
    // row is matched with the row of the same start and the same place among that start's rows.
    constexpr std::size_t kEnd = ~std::size_t{0};
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(before.size());
    std::vector<std::size_t> next(before.size(), kEnd);
    for (std::size_t i = before.size(); i-- > 0;) {
        auto [at, added] = first.try_emplace(before[i].start, i);
        if (!added) {
            next[i] = at->second;
            at->second = i;
        }
    }
    std::vector<bool> matched(before.size(), false);
    for (const SweepRow& now : after) {
        const auto at = first.find(now.start);
        if (at == first.end() || at->second == kEnd) {
            if (now.goal) changes.push_back(change_of(step, nullptr, &now, true));
            continue;
        }
        const std::size_t i = at->second;
        at->second = next[i];
        matched[i] = true;
        compare(before[i], now);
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
