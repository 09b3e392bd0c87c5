// A sweep's change rows: each start's goal and route against the step before.
#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "sweep/change_places.h"
#include "sweep/step_table.h"

namespace satroute {
namespace {

using detail::StepTableData;

constexpr double kNoCost = std::numeric_limits<double>::infinity();

// The rows of a step as change finding reads them: SweepRows or a StepTable. Each says, of two
// rows that both have a route, whether their paths (the names before the goal) differ.
class RowList {
  public:
    explicit RowList(std::span<const SweepRow> rows) : rows_(rows) {}
    [[nodiscard]] std::size_t size() const { return rows_.size(); }
    [[nodiscard]] std::string_view start(std::size_t i) const { return rows_[i].start; }
    [[nodiscard]] bool has_goal(std::size_t i) const { return rows_[i].goal.has_value(); }
    [[nodiscard]] std::string_view goal(std::size_t i) const { return *rows_[i].goal; }
    // By the names, kept or walked from the rows' sources, else by route_key: a different
    // route is then taken for a different path.
    friend bool path_differs(const RowList& a, std::size_t i, const RowList& b, std::size_t j) {
        if (!a.path(i) || !b.path(j)) return a.rows_[i].route_key != b.rows_[j].route_key;
        return a.path_ != b.path_;
    }

  private:
    // Row i's names before the goal, into path_; false when the row has neither names nor a
    // source to walk.
    bool path(std::size_t i) const {
        const SweepRow& row = rows_[i];
        path_.clear();
        if (!row.route.empty()) {
            path_.assign(row.route.begin(), row.route.end() - 1);
            return true;
        }
        const StepTableData* table = row.source.table.get();
        if (table == nullptr || !table->walkable(row.source.index)) return false;
        table->walk(row.source.index, [&](std::uint32_t name) {
            path_.emplace_back(table->names[name]);
            return true;
        });
        if (!path_.empty()) path_.pop_back();
        return true;
    }

    std::span<const SweepRow> rows_;
    mutable std::vector<std::string_view> path_;
};

class TableRows {
  public:
    explicit TableRows(const StepTable& table) : table_(detail::StepTableAccess::data(table)) {}
    [[nodiscard]] std::size_t size() const { return table_.rows.size(); }
    [[nodiscard]] std::string_view start(std::size_t i) const {
        return table_.names[table_.rows[i].start];
    }
    [[nodiscard]] bool has_goal(std::size_t i) const {
        return table_.rows[i].goal != StepTableData::kNoName;
    }
    [[nodiscard]] std::string_view goal(std::size_t i) const {
        return table_.names[table_.rows[i].goal];
    }
    // By the names, walked, when both tables keep the routes, else by route_key. The digests
    // are not trusted to be equal only for equal routes: equal ones are walked too.
    friend bool path_differs(const TableRows& a, std::size_t i, const TableRows& b, std::size_t j) {
        if (!a.table_.walkable(i) || !b.table_.walkable(j)) {
            return a.table_.rows[i].route_key != b.table_.rows[j].route_key;
        }
        a.path(i);
        b.path(j);
        return !std::equal(a.path_.begin(), a.path_.end(), b.path_.begin(), b.path_.end(),
                           [&](std::uint32_t m, std::uint32_t n) {
                               return a.table_.names[m] == b.table_.names[n];
                           });
    }

  private:
    // Row i's names before the goal, into path_.
    void path(std::size_t i) const {
        path_.clear();
        table_.walk(i, [&](std::uint32_t name) {
            path_.push_back(name);
            return true;
        });
        if (!path_.empty()) path_.pop_back();
    }

    const StepTableData& table_;
    mutable std::vector<std::uint32_t> path_;
};

template <typename Rows>
std::vector<SweepChangePlace> change_places(const Rows& before, const Rows& after) {
    constexpr std::size_t kNoRow = SweepChangePlace::kNoRow;
    std::vector<SweepChangePlace> places;
    const auto compare = [&](std::size_t then, std::size_t now) {
        const bool had = before.has_goal(then);
        const bool has = after.has_goal(now);
        if (!had && !has) return;
        const bool both = had && has;
        const bool goal_changed = !both || before.goal(then) != after.goal(now);
        const bool path_changed = !both || path_differs(before, then, after, now);
        if (goal_changed || path_changed) {
            places.push_back({then, now, true, goal_changed, path_changed});
        }
    };
    // Most steps list the same starts in the same order as the step before: those rows pair up
    // by position, and only the rest is matched by name.
    std::size_t same = 0;
    while (same < before.size() && same < after.size() && before.start(same) == after.start(same)) {
        compare(same, same);
        ++same;
    }

    // Each start's rows in the step before, in order (first[start], then next[i] from row i); a
    // row is matched with the row of the same start and the same place among that start's rows.
    std::unordered_map<std::string_view, std::size_t> first;
    first.reserve(before.size() - same);
    std::vector<std::size_t> next(before.size(), kNoRow);
    for (std::size_t i = before.size(); i-- > same;) {
        auto [at, added] = first.try_emplace(before.start(i), i);
        if (!added) {
            next[i] = at->second;
            at->second = i;
        }
    }
    std::vector<bool> matched(before.size(), false);
    for (std::size_t now = same; now < after.size(); ++now) {
        const auto at = first.find(after.start(now));
        if (at == first.end() || at->second == kNoRow) {
            if (after.has_goal(now)) places.push_back({kNoRow, now, true, true, true});
            continue;
        }
        const std::size_t then = at->second;
        at->second = next[then];
        matched[then] = true;
        compare(then, now);
    }
    for (std::size_t then = same; then < before.size(); ++then) {
        if (!matched[then] && before.has_goal(then)) {
            places.push_back({then, kNoRow, true, true, true});
        }
    }
    return places;
}

SweepChange change_of(std::size_t step, const SweepRow* before, const SweepRow* after,
                      const SweepChangePlace& place) {
    SweepChange change;
    change.step = step;
    change.start = (after ? after : before)->start;
    change.old_cost = kNoCost;
    change.new_cost = kNoCost;
    change.old_length_km = kNoCost;
    change.new_length_km = kNoCost;
    change.old_delay_ms = kNoCost;
    change.new_delay_ms = kNoCost;
    if (before && before->goal) {
        change.old_goal = before->goal;
        change.old_cost = before->cost;
        change.old_length_km = before->length_km;
        change.old_delay_ms = before->delay_ms;
    }
    if (after && after->goal) {
        change.new_goal = after->goal;
        change.new_cost = after->cost;
        change.new_length_km = after->length_km;
        change.new_delay_ms = after->delay_ms;
    }
    change.route_changed = place.route_changed;
    change.goal_changed = place.goal_changed;
    change.path_changed = place.path_changed;
    return change;
}

}  // namespace

std::vector<SweepChangePlace> step_change_places(std::span<const SweepRow> before,
                                                 std::span<const SweepRow> after) {
    return change_places(RowList(before), RowList(after));
}

std::vector<SweepChangePlace> step_change_places(const StepTable& before, const StepTable& after) {
    return change_places(TableRows(before), TableRows(after));
}

std::vector<SweepChange> step_changes(std::size_t step, std::span<const SweepRow> before,
                                      std::span<const SweepRow> after) {
    const std::vector<SweepChangePlace> places = step_change_places(before, after);
    std::vector<SweepChange> changes;
    changes.reserve(places.size());
    for (const SweepChangePlace& place : places) {
        changes.push_back(change_of(
            step, place.before == SweepChangePlace::kNoRow ? nullptr : &before[place.before],
            place.after == SweepChangePlace::kNoRow ? nullptr : &after[place.after], place));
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
