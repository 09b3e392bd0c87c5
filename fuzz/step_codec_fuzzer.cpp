// A step's table from arbitrary bytes: refused with a failure value, never an exception or a
// fault; a table it reads is one whose rows, names and routes can all be read, whose routes walk
// to their end, that compares unchanged with itself, and whose bytes read back as the same table.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "fuzz_support.h"
#include "satroute/sweep.h"
#include "sweep/change_places.h"

namespace {

using satroute::StepDecodeFailure;
using satroute::StepTable;

void check_table(const StepTable& table, std::string_view input) {
    const std::size_t names = table.names().size();
    for (std::size_t i = 0; i < table.size(); ++i) {
        FUZZ_CHECK(table.start_index(i) < names, "row %zu's start is past the names", i);
        const std::uint32_t goal = table.goal_index(i);
        FUZZ_CHECK(goal == StepTable::kNoName || goal < names, "row %zu's goal is past the names",
                   i);
        for (const std::uint32_t name : table.route(i))
            FUZZ_CHECK(name < names, "row %zu's route names a name past the names", i);
        FUZZ_CHECK(table.shows_routes() || table.route(i).empty(),
                   "row %zu shows a route its table does not show", i);
        const satroute::SweepRow row = table.row(i);
        FUZZ_CHECK(row.start == table.start(i), "row %zu's SweepRow has another start", i);
    }
    // Every route is walked to its end (no next hop leads back), and the table is its own step
    // before: no start changes.
    FUZZ_CHECK(satroute::step_change_places(table, table).empty(),
               "a table differs from itself: %s", fuzz::shown(input).c_str());
    // Its bytes read back as the same table, and are written the same way again.
    const std::string bytes = satroute::encode_step_table(table);
    const auto again = satroute::decode_step_table(bytes);
    FUZZ_CHECK(std::holds_alternative<StepTable>(again), "a table's own bytes do not read: %s",
               std::get<StepDecodeFailure>(again).describe().c_str());
    FUZZ_CHECK(std::get<StepTable>(again) == table, "a table's bytes read back as another");
    FUZZ_CHECK(satroute::encode_step_table(std::get<StepTable>(again)) == bytes,
               "a table's bytes are written another way the second time");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::as_text(data, size);
    const auto decoded = satroute::decode_step_table(input);
    if (const auto* failure = std::get_if<StepDecodeFailure>(&decoded)) {
        FUZZ_CHECK(failure->offset <= input.size(), "the failure's byte %zu is past the input",
                   failure->offset);
        FUZZ_CHECK(!failure->describe().empty(), "a failure without words");
        return 0;
    }
    check_table(std::get<StepTable>(decoded), input);
    return 0;
}
