// A sweep's change rows: each start's goal and route against the step before.
#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "satroute/sweep.h"

namespace satroute {
namespace {

// Finds which starts changed their goal or route from one step to the next. sweep_changes() cuts
// the rows into runs of equal step and hands each run, with the one before it, to step_changes().
// That calls step_change_places() for pairs of row indices, with kNoRow for a missing side, and
// change_of() turns each pair into a full record.
constexpr double kNoCost = std::numeric_limits<double>::infinity();

// Tells whether two rows agree on having a route and, if both have one, on the route itself.
bool same_route(const SweepRow& a, const SweepRow& b) {
    if (a.goal.has_value() != b.goal.has_value()) return false;
    if (!a.goal) return true;  // neither has a route
    // The names decide when both rows keep them. If either row lacks them the keys decide, and
    // equal keys then count as the same route.
    if (!a.route.empty() && !b.route.empty()) return a.route == b.route;
    return a.route_key == b.route_key;
}

// Either row may be null, but not both, since the start is read from one of them. A side without a
// goal keeps the infinite cost.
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

std::vector<SweepChangePlace> step_change_places(std::span<const SweepRow> before,
                                                 std::span<const SweepRow> after) {
    constexpr std::size_t kNoRow = SweepChangePlace::kNoRow;
    std::vector<SweepChangePlace> places;
    const auto compare = [&](std::size_t then, std::size_t now) {
        const bool route_changed = !same_route(before[then], after[now]);
        // Two unset goals compare equal, so a start without a route in both steps adds nothing.
        if (route_changed || before[then].goal != after[now].goal) {
            places.push_back({then, now, route_changed});
        }
    };
    // Most steps list the same starts in the same order as the step before: those rows pair up
    // by position, and only the rest is matched by name.
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before[same].start == after[same].start) {
        compare(same, same);
        ++same;
    }

    // Each start's rows in the step before, in order (first[start], then next[i] from row i); a
    // row is matched with the row of the same start and the same place among that start's rows.
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(before.size() - same);
    std::vector<std::size_t> next(before.size(), kNoRow);
    // Going backwards puts each earlier row at the head of its start's chain. If A has rows 4 and
    // 7, row 7 is entered first, then next[4] becomes 7 and first[A] becomes 4.
    for (std::size_t i = before.size(); i-- > same;) {
        auto [at, added] = first.try_emplace(before[i].start, i);
        if (!added) {
            next[i] = at->second;
            at->second = i;
        }
    }
    std::vector<bool> matched(before.size(), false);
    for (std::size_t now = same; now < after.size(); ++now) {
        const auto at = first.find(after[now].start);
        // The chain is used up when kNoRow is reached: with A at rows 4 and 7 before, a third A
        // now finds no partner and counts as new.
        if (at == first.end() || at->second == kNoRow) {
            if (after[now].goal) places.push_back({kNoRow, now, true});
            continue;
        }
        const std::size_t then = at->second;
        at->second = next[then];
        matched[then] = true;
        compare(then, now);
    }
    // Rows left without a partner are starts that vanished. They come last, after the places that
    // follow the order of `after`.
    for (std::size_t then = same; then < before.size(); ++then) {
        if (!matched[then] && before[then].goal) places.push_back({then, kNoRow, true});
    }
    return places;
}

std::vector<SweepChange> step_changes(std::size_t step, std::span<const SweepRow> before,
                                      std::span<const SweepRow> after) {
    const std::vector<SweepChangePlace> places = step_change_places(before, after);
    std::vector<SweepChange> changes;
    changes.reserve(places.size());
    for (const SweepChangePlace& place : places) {
        changes.push_back(change_of(
            step, place.before == SweepChangePlace::kNoRow ? nullptr : &before[place.before],
            place.after == SweepChangePlace::kNoRow ? nullptr : &after[place.after],
            place.route_changed));
    }
    return changes;
}

std::vector<SweepChange> sweep_changes(std::span<const SweepRow> rows) {
    const auto by_step = [](const SweepRow& a, const SweepRow& b) { return a.step < b.step; };
    std::vector<SweepRow> sorted;
    if (!std::is_sorted(rows.begin(), rows.end(), by_step)) {
        sorted.assign(rows.begin(), rows.end());
        // The sort must be stable: pairing by position and among repeated starts depends on the
        // order of rows within a step.
        std::stable_sort(sorted.begin(), sorted.end(), by_step);
        // `rows` now views `sorted`, which therefore has to live until the end of the function.
        rows = sorted;
    }
    std::vector<SweepChange> changes;
    std::span<const SweepRow> previous;
    for (auto begin = rows.begin(); begin != rows.end();) {
        const std::size_t step = begin->step;
        const auto end = std::find_if(begin, rows.end(),
                                      [step](const SweepRow& row) { return row.step != step; });
        const std::span<const SweepRow> current(begin, end);
        // The first step has nothing to be compared with and gives no changes.
        if (begin != rows.begin()) {
            // The step before, or none when the rows skip it.
            const bool consecutive = !previous.empty() && previous.front().step + 1 == step;
            // With steps 0, 1 and 3, step 3 is compared with an empty list, so each of its rows
            // that has a goal is reported as new.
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
