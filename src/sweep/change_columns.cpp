// The change rows of a list of steps' tables, by column.
#include <limits>

#include "satroute/sweep.h"
#include "sweep/change_places.h"

namespace satroute {
namespace {

constexpr double kNoCost = std::numeric_limits<double>::infinity();

}  // namespace

// Each change row is a place plus, in later_, the index of the later of its two tables; the
// earlier one is found at that index less one. Only the table pointers are copied, so the tables
// must outlive the columns. Fewer than two tables give no rows.
SweepChangeColumns change_columns(std::span<const StepTable* const> tables) {
    SweepChangeColumns columns;
    columns.tables_.assign(tables.begin(), tables.end());
    const StepTable no_step;
    for (std::size_t i = 1; i < tables.size(); ++i) {
        // A step that does not follow the one before has nothing to compare with.
        const bool consecutive = tables[i - 1]->step() + 1 == tables[i]->step();
        // Steps 4, 5, 7 compare 5 with 4, but 7 with the empty table. That table has no rows to
        // point at, so the accessors never look up a `before` place in step 5 for such a pair.
        const std::vector<SweepChangePlace> places =
            step_change_places(consecutive ? *tables[i - 1] : no_step, *tables[i]);
        columns.places_.insert(columns.places_.end(), places.begin(), places.end());
        columns.later_.insert(columns.later_.end(), places.size(), i);
    }
    return columns;
}

std::size_t SweepChangeColumns::step(std::size_t k) const noexcept {
    return tables_[later_[k]]->step();
}

// A start that dropped out has no row in the later table, so its name comes from the earlier one.
std::string_view SweepChangeColumns::start(std::size_t k) const noexcept {
    const SweepChangePlace& at = places_[k];
    if (at.after != SweepChangePlace::kNoRow) return tables_[later_[k]]->start(at.after);
    return tables_[later_[k] - 1]->start(at.before);
}

std::optional<std::string_view> SweepChangeColumns::old_goal(std::size_t k) const noexcept {
    const SweepChangePlace& at = places_[k];
    if (at.before == SweepChangePlace::kNoRow) return std::nullopt;
    return tables_[later_[k] - 1]->goal(at.before);
}

std::optional<std::string_view> SweepChangeColumns::new_goal(std::size_t k) const noexcept {
    const SweepChangePlace& at = places_[k];
    if (at.after == SweepChangePlace::kNoRow) return std::nullopt;
    return tables_[later_[k]]->goal(at.after);
}

// Infinity covers two cases: no row in the earlier step, and a row there that has no goal.
double SweepChangeColumns::old_cost(std::size_t k) const noexcept {
    const SweepChangePlace& at = places_[k];
    if (at.before == SweepChangePlace::kNoRow) return kNoCost;
    const StepTable& table = *tables_[later_[k] - 1];
    return table.goal_index(at.before) == StepTable::kNoName ? kNoCost : table.cost(at.before);
}

// Unlike the cost, the length is not tested for a missing goal: only a missing row gives infinity,
// and otherwise the table's own value passes through.
double SweepChangeColumns::old_length_km(std::size_t k) const noexcept {
    const SweepChangePlace& at = places_[k];
    if (at.before == SweepChangePlace::kNoRow) return kNoCost;
    return tables_[later_[k] - 1]->length_km(at.before);
}

double SweepChangeColumns::new_length_km(std::size_t k) const noexcept {
    const SweepChangePlace& at = places_[k];
    if (at.after == SweepChangePlace::kNoRow) return kNoCost;
    return tables_[later_[k]]->length_km(at.after);
}

// Mirrors old_cost() on the later table, so a start that lost its row or its goal reads as
// infinity.
double SweepChangeColumns::new_cost(std::size_t k) const noexcept {
    const SweepChangePlace& at = places_[k];
    if (at.after == SweepChangePlace::kNoRow) return kNoCost;
    const StepTable& table = *tables_[later_[k]];
    return table.goal_index(at.after) == StepTable::kNoName ? kNoCost : table.cost(at.after);
}

}  // namespace satroute
