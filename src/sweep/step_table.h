// What a StepTable holds: one step's rows by column, each name kept once, with every route kept
// so that routes are compared by their names.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "satroute/sweep.h"

namespace satroute {
namespace detail {

// A table keeps each row's route in one of two ways, whether or not it shows the routes:
// - as a tree (best-gateway tables): next[n] is the index of the name after name n on the
//   routes through it (kNoName for a goal, or a name on no route), and row i's route is walked
//   from rows[i].start; names then holds every name on a route;
// - as lists (pairs tables, and tables made of SweepRows with their names): route_names and
//   route_ends, below, for every row.
// A table made of SweepRows that have neither names nor a source keeps neither and compares by
// route_key alone.
struct StepTableData {
    static constexpr std::uint32_t kNoName = StepTable::kNoName;
    struct Row {
        std::uint32_t start = 0;       // index in names
        std::uint32_t goal = kNoName;  // index in names; kNoName: no route
        std::uint32_t hops = 0;
        double cost = 0.0;       // inf for none
        double length_km = 0.0;  // inf for none
        std::uint64_t route_key = 0;

        // Costs and lengths by their bits: a table equals itself, NaN costs and all.
        friend bool operator==(const Row& a, const Row& b) noexcept {
            return a.start == b.start && a.goal == b.goal && a.hops == b.hops &&
                   std::bit_cast<std::uint64_t>(a.cost) == std::bit_cast<std::uint64_t>(b.cost) &&
                   std::bit_cast<std::uint64_t>(a.length_km) ==
                       std::bit_cast<std::uint64_t>(b.length_km) &&
                   a.route_key == b.route_key;
        }
    };

    std::size_t step = 0;
    std::vector<std::string> names;  // every name the rows use, once each
    std::vector<Row> rows;
    // The rows show their routes: route() gives them.
    bool routes = false;
    // Row i's route is route_names[route_ends[i - 1] .. route_ends[i]) (from 0 for the first
    // row), as indices in names, when route_ends has a value for every row (kept as lists, or
    // shown); both empty otherwise.
    std::vector<std::uint32_t> route_names;
    std::vector<std::size_t> route_ends;
    // By name index: the next name on a route (kept as a tree); empty otherwise.
    std::vector<std::uint32_t> next;

    // Row i's route as indices in names, with `routes`; empty without.
    [[nodiscard]] std::span<const std::uint32_t> route(std::size_t i) const noexcept;
    // Whether row i's route can be walked (kept as a tree or as lists; a row with a route).
    [[nodiscard]] bool walkable(std::size_t i) const noexcept;
    // Row i's route as indices in names, start first, walked from the tree or the lists: calls
    // visit(index) for each name in order while it returns true. Row i must be walkable.
    template <typename Visit>
    void walk(std::size_t i, Visit&& visit) const {
        if (!next.empty()) {
            for (std::uint32_t at = rows[i].start; at != kNoName; at = next[at])
                if (!visit(at)) return;
            return;
        }
        const std::size_t begin = i == 0 ? 0 : route_ends[i - 1];
        for (std::size_t k = begin; k < route_ends[i]; ++k)
            if (!visit(route_names[k])) return;
    }

    friend bool operator==(const StepTableData&, const StepTableData&) = default;
};

// A StepTable's data, for the library's own code, and a table made of data.
struct StepTableAccess {
    // Never null: a table without rows has data too.
    static const StepTableData& data(const StepTable& table) noexcept { return *table.data_; }
    static StepTable make(StepTableData data);
};

}  // namespace detail

// The table of a step's rows (each of step `step`); `routes`: show their routes. When every
// row with a route keeps its names or has a source, the routes are kept as lists, whatever
// `routes` says. Throws std::bad_alloc when memory runs out (its callers give it as a value).
[[nodiscard]] StepTable make_step_table(std::size_t step, std::span<const SweepRow> rows,
                                        bool routes);

}  // namespace satroute
