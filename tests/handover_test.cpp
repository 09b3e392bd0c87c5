// Handover kinds and summaries on the hand-made series tests/fixtures/handover (its README says
// what each step changes), for both questions and both ways of keeping routes.
#include <gtest/gtest.h>
#include <satroute/sweep.h>

#include <filesystem>
#include <vector>

namespace {

namespace fs = std::filesystem;
using satroute::HandoverKind;

std::vector<fs::path> handover_steps() {
    const fs::path dir = fs::path(SATROUTE_FIXTURES) / "handover";
    std::vector<fs::path> steps;
    for (int i = 0; i < 6; ++i)
        steps.push_back(dir / ("step-0000" + std::to_string(i)));
    return steps;
}

std::vector<satroute::StepTable> tables_of(const satroute::SweepQuestion& question, bool routes) {
    std::vector<satroute::StepTable> tables;
    const auto steps = handover_steps();
    for (std::size_t step = 0; step < steps.size(); ++step) {
        auto answered = satroute::sweep_step(step, steps[step], question, {.routes = routes});
        if (auto* failure = std::get_if<satroute::SweepFailure>(&answered)) {
            ADD_FAILURE() << failure->describe();
            return {};
        }
        tables.push_back(std::get<satroute::StepTable>(std::move(answered)));
    }
    return tables;
}

TEST(Handover, EachChangeSaysWhichPartOfTheRouteChanged) {
    struct Case {
        const char* what;
        satroute::SweepQuestion question;
        std::vector<HandoverKind> kinds;  // UT_Kiwi's, steps 1 to 5
    };
    const std::vector<Case> cases = {
        {"best gateway",
         satroute::BestGateway{},
         {HandoverKind::FirstSatellite, HandoverKind::Gateway, HandoverKind::Path,
          HandoverKind::Lost, HandoverKind::Found}},
        // GW_B is no node at steps 0 and 1: the pair's route is found at step 2.
        {"pairs",
         satroute::Pairs{{{"UT_Kiwi", "GW_B"}, {"UT_Moa", "GW_C"}}},
         {HandoverKind::Found, HandoverKind::Path, HandoverKind::Lost, HandoverKind::Found}},
    };
    for (const Case& c : cases) {
        for (const bool routes : {false, true}) {
            const auto tables = tables_of(c.question, routes);
            std::vector<const satroute::StepTable*> list;
            for (const auto& table : tables)
                list.push_back(&table);
            const satroute::SweepChangeColumns columns = satroute::change_columns(list);
            std::vector<HandoverKind> kinds;
            for (std::size_t k = 0; k < columns.size(); ++k) {
                EXPECT_EQ(columns.start(k), "UT_Kiwi") << c.what;  // UT_Moa never changes
                kinds.push_back(columns.place(k).kind);
            }
            EXPECT_EQ(kinds, c.kinds) << c.what << " routes " << routes;

            // The same from the rows, kept with their names or walked from their tables.
            std::vector<satroute::SweepRow> rows;
            for (const auto& table : tables)
                for (std::size_t i = 0; i < table.size(); ++i)
                    rows.push_back(table.row(i));
            std::vector<HandoverKind> from_rows;
            for (const satroute::SweepChange& change : satroute::sweep_changes(rows))
                from_rows.push_back(change.kind);
            EXPECT_EQ(from_rows, c.kinds) << c.what << " routes " << routes;
        }
    }
    // Rows made by hand with neither names nor a source cannot say which part changed.
    satroute::SweepRow then{0, "UT_X", "GW_A", 1.0, 2, 11, {}, {}};
    satroute::SweepRow now{1, "UT_X", "GW_A", 1.0, 2, 12, {}, {}};
    const auto changes = satroute::step_changes(1, {&then, 1}, {&now, 1});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, HandoverKind::Unknown);
    EXPECT_EQ(satroute::handover_kind_name(HandoverKind::FirstSatellite), "first_satellite");
}

TEST(Handover, SummaryCountsKindsAndTheLongestRunOnOneSatellite) {
    const auto tables = tables_of(satroute::BestGateway{}, false);
    std::vector<const satroute::StepTable*> list;
    for (const auto& table : tables)
        list.push_back(&table);
    const auto summary = satroute::handover_summary(list);
    ASSERT_EQ(summary.size(), 2u);
    satroute::HandoverSummary kiwi{"UT_Kiwi", 0, 1, 1, 1, 1, 1, 0, 3, "SAT3"};
    satroute::HandoverSummary moa{"UT_Moa", 0, 0, 0, 0, 0, 0, 0, 6, "SAT9"};
    EXPECT_EQ(summary[0], kiwi);
    EXPECT_EQ(summary[1], moa);
    // A step left out ends the runs, and the step after the gap is compared with no rows (as
    // change_columns() does): steps 0 to 2 and 4 to 5 of the same series.
    const std::vector<const satroute::StepTable*> gap = {list[0], list[1], list[2], list[4],
                                                         list[5]};
    const auto cut = satroute::handover_summary(gap);
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], (satroute::HandoverSummary{"UT_Kiwi", 0, 1, 0, 1, 1, 0, 0, 2, "SAT3"}));
    EXPECT_EQ(cut[1], (satroute::HandoverSummary{"UT_Moa", 0, 1, 0, 0, 0, 0, 0, 3, "SAT9"}));
}

}  // namespace
