// Each start's handovers over a sweep: change rows counted by kind, and its longest run on one
// first satellite.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "satroute/sweep.h"
#include "sweep/change_places.h"
#include "sweep/step_table.h"

namespace satroute {
namespace {

using detail::StepTableData;

// Row i's first satellite (its route's second name), when its route is kept and has one.
std::optional<std::string_view> first_satellite(const StepTableData& table, std::size_t i) {
    if (!table.walkable(i)) return std::nullopt;
    std::optional<std::string_view> second;
    std::size_t at = 0;
    table.walk(i, [&](std::uint32_t name) {
        if (at++ == 1) {
            second = table.names[name];
            return false;
        }
        return true;
    });
    return second;
}

// A start's summary with its current run.
struct Running {
    HandoverSummary summary;
    std::string satellite;  // of the current run
    std::size_t run = 0;    // steps in the current run; 0: none
    std::size_t last_step = 0;
};

}  // namespace

std::vector<HandoverSummary> handover_summary(std::span<const StepTable* const> tables) {
    std::vector<Running> starts;
    std::unordered_map<std::string, std::size_t> index;  // start '\0' occurrence -> starts
    const StepTable no_step;
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const StepTable& table = *tables[t];
        const StepTableData& data = detail::StepTableAccess::data(table);
        const bool consecutive = t > 0 && tables[t - 1]->step() + 1 == table.step();
        // Each row's start, as the key of its summary.
        std::unordered_map<std::string_view, std::size_t> seen;
        std::vector<std::size_t> of_row(table.size());
        for (std::size_t i = 0; i < table.size(); ++i) {
            const std::string_view start = table.start(i);
            const std::size_t occurrence = seen[start]++;
            std::string key(start);
            key.push_back('\0');
            key += std::to_string(occurrence);
            const auto [at, added] = index.try_emplace(std::move(key), starts.size());
            if (added) {
                Running& running = starts.emplace_back();
                running.summary.start = std::string(start);
                running.summary.occurrence = occurrence;
            }
            of_row[i] = at->second;
        }
        // The change rows against the step before, counted by kind. A start gone from this step
        // is found by its key in the step before.
        if (t > 0) {
            const StepTable& before = consecutive ? *tables[t - 1] : no_step;
            std::unordered_map<std::string_view, std::size_t> seen_before;
            std::vector<std::size_t> occurrence_before(before.size());
            for (std::size_t i = 0; i < before.size(); ++i)
                occurrence_before[i] = seen_before[before.start(i)]++;
            for (const SweepChangePlace& place : step_change_places(before, table)) {
                std::size_t which = 0;
                if (place.after != SweepChangePlace::kNoRow) {
                    which = of_row[place.after];
                } else {
                    std::string key(before.start(place.before));
                    key.push_back('\0');
                    key += std::to_string(occurrence_before[place.before]);
                    which = index.at(key);
                }
                HandoverSummary& summary = starts[which].summary;
                switch (place.kind) {
                    case HandoverKind::Found:
                        ++summary.found;
                        break;
                    case HandoverKind::Lost:
                        ++summary.lost;
                        break;
                    case HandoverKind::FirstSatellite:
                        ++summary.first_satellite;
                        break;
                    case HandoverKind::Gateway:
                        ++summary.gateway;
                        break;
                    case HandoverKind::Path:
                        ++summary.path;
                        break;
                    case HandoverKind::Unknown:
                        ++summary.unknown;
                        break;
                }
            }
        }
        // The runs on one first satellite.
        for (std::size_t i = 0; i < table.size(); ++i) {
            Running& running = starts[of_row[i]];
            const std::optional<std::string_view> satellite = first_satellite(data, i);
            const bool goes_on = satellite && running.run > 0 &&
                                 running.last_step + 1 == table.step() &&
                                 running.satellite == *satellite;
            if (!satellite) {
                running.run = 0;
            } else if (goes_on) {
                ++running.run;
            } else {
                running.run = 1;
                running.satellite = std::string(*satellite);
            }
            running.last_step = table.step();
            if (running.run > running.summary.longest_steps) {
                running.summary.longest_steps = running.run;
                running.summary.longest_satellite = running.satellite;
            }
        }
    }
    std::vector<HandoverSummary> out;
    out.reserve(starts.size());
    for (Running& running : starts)
        out.push_back(std::move(running.summary));
    return out;
}

}  // namespace satroute
