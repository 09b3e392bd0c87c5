// Sweeps through the public headers, on a three-step series of the example constellation
// (tools/gen_network.py --preset example --steps 3 --step-seconds 300): rows against per-step
// calls of route and routes_to, change rows against the rows, and failures naming the step.
// Tables made of hand-made rows, and the places two steps' rows differ at, come from the sweep
// layer itself.
#include <gtest/gtest.h>
#include <satroute/satroute.h>
#include <satroute/sweep.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "sweep/change_places.h"
#include "sweep/step_table.h"

namespace {

namespace fs = std::filesystem;
using satroute::BestGateway;
using satroute::Network;
using satroute::Pairs;
using satroute::Route;
using satroute::RouteFailure;
using satroute::SweepChange;
using satroute::SweepFailure;
using satroute::SweepRow;

// Stands for "no route" in a row's cost, length and delay, and in the old or new side of a change
// row.
constexpr double kInf = std::numeric_limits<double>::infinity();
const fs::path kSeries = fs::path(SATROUTE_FIXTURES) / "series";

// The place of a folder in this list is its step number: sweep() numbers its rows by it, and the
// tests load steps[row.step] to check a row.
std::vector<fs::path> series_steps() {
    return {kSeries / "step-00000", kSeries / "step-00001", kSeries / "step-00002"};
}

Network load(const fs::path& folder) {
    auto loaded = satroute::load_step(folder);
    // ADD_FAILURE does not leave the function, so after a failed load the std::get below throws
    // std::bad_variant_access and ends the test there. ASSERT macros cannot be used here, because
    // they return void.
    if (auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) {
        ADD_FAILURE() << failure->describe();
    }
    return std::get<Network>(std::move(loaded));
}

// A failed sweep is recorded as a test failure and gives no rows, so the callers check the number
// of rows before they index into them.
std::vector<SweepRow> rows_of(const std::variant<std::vector<SweepRow>, SweepFailure>& swept) {
    if (const auto* failure = std::get_if<SweepFailure>(&swept)) {
        ADD_FAILURE() << failure->describe();
        return {};
    }
    return std::get<std::vector<SweepRow>>(swept);
}

// A step's rows as sweep() gives them: the table's rows, each with the table as its source.
std::vector<SweepRow> rows_of(const std::variant<satroute::StepTable, SweepFailure>& answered) {
    if (const auto* failure = std::get_if<SweepFailure>(&answered)) {
        ADD_FAILURE() << failure->describe();
        return {};
    }
    // A reference into the argument, which is often a temporary at the call. The rows are returned
    // by value and are used after that table's variable is gone.
    const auto& table = std::get<satroute::StepTable>(answered);
    std::vector<SweepRow> rows;
    for (std::size_t i = 0; i < table.size(); ++i)
        rows.push_back(table.row(i));
    return rows;
}

// The change rows of change_columns() of the tables, as SweepChanges.
std::vector<SweepChange> changes_of(const std::vector<const satroute::StepTable*>& tables) {
    // The tables are handed over by pointer and must stay alive while the columns are read.
    const satroute::SweepChangeColumns columns = satroute::change_columns(tables);
    // Copies a name out of the view the columns give into a string the change row owns. A side
    // without a route stays nullopt and does not become an empty name, so the comparison with
    // SweepChange's goals holds.
    const auto text = [](std::optional<std::string_view> name) -> std::optional<std::string> {
        if (!name) return std::nullopt;
        return std::string(*name);
    };
    std::vector<SweepChange> changes;
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // The three changed flags come from the place of the change, the rest of the row from the
        // columns.
        const satroute::SweepChangePlace& place = columns.place(k);
        // The values follow the member order of SweepChange. Delays are worked out here from the
        // lengths, so a comparison with sweep_changes() also checks that the delay columns there
        // agree with propagation_delay_ms(), infinite lengths included.
        changes.push_back(
            {columns.step(k), std::string(columns.start(k)), text(columns.old_goal(k)),
             text(columns.new_goal(k)), columns.old_cost(k), columns.new_cost(k),
             place.route_changed, place.goal_changed, place.path_changed, columns.old_length_km(k),
             columns.new_length_km(k), satroute::propagation_delay_ms(columns.old_length_km(k)),
             satroute::propagation_delay_ms(columns.new_length_km(k))});
    }
    return changes;
}

// Rebuilds the rows from one tree per step, routes_to() of all gateways, and walks the sweep's
// rows beside it with a single cursor. This fixes the order of the rows too: by step, then in the
// order of network.users().
TEST(Sweep, BestGatewayRowsAreEachStepsRoutesTo) {
    const auto steps = series_steps();
    const auto rows = rows_of(satroute::sweep(steps, BestGateway{}, {.routes = true}));
    // Counts through the rows of all steps and is not reset between them.
    std::size_t at = 0;
    for (std::size_t step = 0; step < steps.size(); ++step) {
        const Network network = load(steps[step]);
        const auto gateways = network.gateways();
        // One search toward all the gateways together. Each user's entry then names the gateway it
        // reaches and the cost, which is what a best-gateway row holds.
        const auto tree = std::get<satroute::GoalTree>(network.routes_to(gateways));
        for (const std::string& user : network.users()) {
            // Stops before rows[at++] can read past the end when the sweep gave too few rows. Too
            // many rows are caught by the count after the loops.
            ASSERT_LT(at, rows.size());
            const SweepRow& row = rows[at++];
            EXPECT_EQ(row.step, step);
            ASSERT_EQ(row.start, user);
            const auto entry = tree.find(user);
            ASSERT_TRUE(entry.has_value()) << user;  // every user sees a satellite
            EXPECT_EQ(row.goal, std::string(entry->goal));
            // Compared exactly, unlike the costs from route_cost() and route() below: the sweep
            // and the tree must give the same double.
            EXPECT_EQ(row.cost, entry->cost);
            EXPECT_EQ(row.hops, entry->hops);
            EXPECT_EQ(row.route, tree.route(user)->nodes);
            // The goal is the cheapest gateway by route(): no gateway is cheaper.
            for (const std::string& gateway : gateways) {
                const auto cost = network.route_cost(user, gateway);
                // A gateway that this user cannot reach gives a failure here and has no cost to
                // compare.
                if (const auto* found = std::get_if<satroute::RouteCost>(&cost)) {
                    // The relative slack of 1e-12 lets two sums of the same links differ by
                    // rounding. At a cost of 200000 it is 0.0000002, far too little to hide a
                    // cheaper gateway.
                    EXPECT_LE(row.cost, found->cost * (1 + 1e-12)) << user << " " << gateway;
                }
            }
            // std::get throws if route() finds nothing, which would contradict the row's goal. The
            // direct search may pick another route of equal cost, so the costs are compared and
            // not the nodes.
            const auto direct = std::get<Route>(network.route(user, *row.goal));
            EXPECT_NEAR(direct.cost, row.cost, 1e-9 * row.cost);
        }
    }
    // The cursor must have used up the rows: a surplus row at the end would otherwise go unseen.
    EXPECT_EQ(at, rows.size());
}

// Pairs give one row for each pair at each step, in the order of the list, whether or not there is
// a route. With 6 pairs and 3 steps that is 18 rows, and row i belongs to step i / 6 and pair i %
// 6: row 10 is step 1, pair 4, UT_Wellington to GW_Nowhere.
TEST(Sweep, PairsRowsAreEachStepsRoute) {
    // UT_Wellington starts three pairs that do not stand next to each other, so rows grouped by
    // start would fail. The list also holds an unknown start, an unknown goal and a satellite as a
    // start.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"UT_Wellington", "GW_Madrid"},  {"UT_Stockholm", "GW_Sydney"},
        {"UT_Wellington", "GW_London"},  {"UT_Nobody", "GW_Madrid"},
        {"UT_Wellington", "GW_Nowhere"}, {"SAT1-00-00", "GW_Tokyo"},
    };
    const auto steps = series_steps();
    const auto rows = rows_of(satroute::sweep(steps, Pairs{pairs}, {.routes = true}));
    // Must stop the test on a mismatch, as the loop and the fixed indexes at the end rely on this
    // layout.
    ASSERT_EQ(rows.size(), steps.size() * pairs.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SweepRow& row = rows[i];
        const auto& [start, goal] = pairs[i % pairs.size()];
        EXPECT_EQ(row.step, i / pairs.size());
        EXPECT_EQ(row.start, start);
        // The step is loaded again for each row, so the expected route comes from a network that
        // no earlier search has used.
        const auto found = load(steps[row.step]).route(start, goal);
        if (const auto* route = std::get_if<Route>(&found)) {
            EXPECT_EQ(row.goal, goal);
            EXPECT_EQ(row.cost, route->cost);  // to the bit
            // Hops count links, one less than the nodes of the route.
            EXPECT_EQ(row.hops, route->nodes.size() - 1);
            EXPECT_EQ(row.route, route->nodes);
        } else {
            // A pair without a route still has its row, with its start kept. The goal is nullopt
            // even though the question named one, and the cost is infinite while hops and digest
            // are 0.
            EXPECT_EQ(row.goal, std::nullopt) << start << " " << goal;
            EXPECT_EQ(row.cost, kInf);
            EXPECT_EQ(row.hops, 0u);
            EXPECT_TRUE(row.route.empty());
            EXPECT_EQ(row.route_key, 0u);
        }
    }
    // The loop only asks that the sweep and route() agree. These two lines pin that the unknown
    // names really give rows without a route, at step 0.
    EXPECT_EQ(rows[3].goal, std::nullopt);  // an unknown start
    EXPECT_EQ(rows[4].goal, std::nullopt);  // an unknown goal
}

// Checks that a step's rows depend on nothing but that step, and that asking for node names
// changes the route field and nothing else.
TEST(Sweep, StepsAnsweredAloneAreTheSweepsRowsAndKeysDoNotNeedNames) {
    const auto steps = series_steps();
    const auto with_names = rows_of(satroute::sweep(steps, BestGateway{}, {.routes = true}));
    const auto without = rows_of(satroute::sweep(steps, BestGateway{}, {}));
    std::vector<SweepRow> alone;
    // Counts down from 2 to 0: the test compares before it decrements, so the body never sees a
    // wrapped index. Each step's rows go in at the front, which puts them back in step order.
    for (std::size_t step = steps.size(); step-- > 0;) {  // any order
        auto rows = rows_of(satroute::sweep_step(step, steps[step], BestGateway{}));
        alone.insert(alone.begin(), rows.begin(), rows.end());
    }
    EXPECT_EQ(without, alone);
    ASSERT_EQ(with_names.size(), without.size());
    for (std::size_t i = 0; i < without.size(); ++i) {
        EXPECT_TRUE(without[i].route.empty());
        // With the names copied over, the two rows must be equal in all that is left, the digest
        // among it. A digest that depended on whether names were kept would fail here.
        SweepRow named = without[i];
        named.route = with_names[i].route;
        EXPECT_EQ(named, with_names[i]);
    }
}

// Avoiding all the satellites cuts each user off, and the rows must still be there: a user without
// a route is a row without a goal, not a missing row.
TEST(Sweep, AvoidLeavesUsersWithoutRoutes) {
    const auto steps = series_steps();
    const Network first = load(steps[0]);
    // Every satellite of the first step: no user reaches a gateway there.
    BestGateway question;
    for (std::string& name : first.names()) {
        // The avoided names are those of step 0, so the question is put to that step alone below.
        if (name.starts_with("SAT")) question.avoid.nodes.push_back(std::move(name));
    }
    const auto rows = rows_of(satroute::sweep_step(0, steps[0], question, {.routes = true}));
    // One row for each user, although none has a route. It also keeps the loop below from passing
    // on an empty list.
    ASSERT_EQ(rows.size(), first.users().size());
    for (const SweepRow& row : rows) {
        EXPECT_EQ(row.goal, std::nullopt);
        EXPECT_EQ(row.cost, kInf);
    }
}

// Change rows recomputed from the rows with their names, the plain way.
TEST(Sweep, ChangesAreWhereGoalOrRouteDiffersFromTheStepBefore) {
    const auto steps = series_steps();
    const auto rows = rows_of(satroute::sweep(steps, BestGateway{}, {.routes = true}));
    // Points into rows, which must not grow or move while the map is in use.
    std::map<std::pair<std::size_t, std::string>, const SweepRow*> by_key;
    for (const SweepRow& row : rows)
        by_key[{row.step, row.start}] = &row;
    std::vector<SweepChange> expected;
    for (const SweepRow& row : rows) {
        // The first step has nothing before it to differ from.
        if (row.step == 0) continue;
        // at() throws if the start had no row one step earlier, so this plain way needs the same
        // users at each step. Starts that come and go are covered by ChangeRulesByCase.
        const SweepRow& then = *by_key.at({row.step - 1, row.start});
        if (then.goal != row.goal || then.route != row.route) {
            // The path is the route without its last node, the goal: u,s,g to u,s,h changes the
            // goal but not the path, since both are u,s without the end. Taking end() - 1 needs
            // both routes to be non-empty, so this holds only for a series where the users keep a
            // route.
            const bool path_changed = !std::equal(then.route.begin(), then.route.end() - 1,
                                                  row.route.begin(), row.route.end() - 1);
            // The first flag, route_changed, is true for any row made here: a new goal means
            // another last node, and so another route.
            expected.push_back(SweepChange{row.step, row.start, then.goal, row.goal, then.cost,
                                           row.cost, true, then.goal != row.goal, path_changed,
                                           then.length_km, row.length_km, then.delay_ms,
                                           row.delay_ms});
        }
    }
    // Without at least one change the comparisons below would hold for a sweep that finds nothing.
    ASSERT_FALSE(expected.empty()) << "the series should move some user's route";
    // A pair's route and the same best-gateway route have the same digest.
    Pairs pairs;
    // Asks again for each user's best gateway of step 0, now as a pair. The rows of step 0 come
    // first in rows, so paired[i] and rows[i] are about the same user.
    for (const SweepRow& row : rows)
        if (row.step == 0) pairs.pairs.emplace_back(row.start, *row.goal);
    const auto paired = rows_of(satroute::sweep_step(0, steps[0], pairs, {.routes = true}));
    for (std::size_t i = 0; i < paired.size(); ++i) {
        // Two searches may settle on different routes of equal cost. The digest has to agree only
        // where the nodes do.
        if (paired[i].route == rows[i].route) {
            EXPECT_EQ(paired[i].route_key, rows[i].route_key);
        }
    }
    EXPECT_EQ(satroute::sweep_changes(rows), expected);
    // Rows without the names give the same changes: their routes are walked in their steps'
    // tables.
    EXPECT_EQ(satroute::sweep_changes(rows_of(satroute::sweep(steps, BestGateway{}, {}))),
              expected);
}

// A hand-made row without node names, where the digest alone tells routes apart. row(1, "u") with
// no goal is a row without a route.
SweepRow row(std::size_t step, std::string start, std::optional<std::string> goal = {},
             std::uint64_t key = 0, double cost = 0) {
    SweepRow made;
    made.step = step;
    made.start = std::move(start);
    made.goal = std::move(goal);
    // Without a goal the row takes the same values as a sweep's row without a route, whatever cost
    // or key was passed: infinite cost and lengths, digest 0.
    made.cost = made.goal ? cost : kInf;
    made.route_key = made.goal ? key : 0;
    made.length_km = made.goal ? 0.0 : kInf;
    // Length and delay are both 0 or both infinite here, so no conversion between them is needed.
    made.delay_ms = made.length_km;
    return made;
}

// The change rows of row()'s rows, their lengths and delays 0 (inf for no route) as those rows'.
std::vector<SweepChange> with_lengths(std::vector<SweepChange> changes) {
    // Lets the cases below list the first nine fields only. The four lengths and delays follow
    // from whether each side has a goal, by the same rule as in row().
    for (SweepChange& change : changes) {
        change.old_length_km = change.old_delay_ms = change.old_goal ? 0.0 : kInf;
        change.new_length_km = change.new_delay_ms = change.new_goal ? 0.0 : kInf;
    }
    return changes;
}

// Each case goes through three ways of finding changes: sweep_changes() of the rows,
// change_columns() of tables made from them, and step_change_places() for neighbouring steps.
TEST(Sweep, ChangeRulesByCase) {
    struct Case {
        const char* what;
        std::vector<SweepRow> rows;
        // The three flags at the end of each change are route_changed, goal_changed and
        // path_changed, in that order.
        std::vector<SweepChange> changes;
    };
    // Starts are matched by name and by their turn among the rows with that name. For the pairs of
    // one start, g keeps digest 1 and gives nothing though its cost goes from 1.0 to 1.5, while h
    // goes from digest 2 to 3 and is a change. Starts of the new step come before the vanished
    // ones. After a skipped step the start counts as found at step 2, with no row for its loss at
    // step 1.
    const std::vector<Case> cases = {
        {"same goal and route at another cost: no change",
         {row(0, "u", "g", 7, 1.0), row(1, "u", "g", 7, 2.0)},
         {}},
        {"same goal, another route",
         {row(0, "u", "g", 7, 1.0), row(1, "u", "g", 8, 2.0)},
         {{1, "u", "g", "g", 1.0, 2.0, true, false, true}}},
        {"another goal",
         {row(0, "u", "g", 7, 1.0), row(1, "u", "h", 9, 2.0)},
         {{1, "u", "g", "h", 1.0, 2.0, true, true, true}}},
        {"route lost, then found",
         {row(0, "u", "g", 7, 1.0), row(1, "u"), row(2, "u", "g", 7, 3.0)},
         {{1, "u", "g", std::nullopt, 1.0, kInf, true, true, true},
          {2, "u", std::nullopt, "g", kInf, 3.0, true, true, true}}},
        {"no route twice: no change", {row(0, "u"), row(1, "u")}, {}},
        {"a start that appears, one that vanishes, one without route that vanishes",
         {row(0, "old", "g", 1, 1.0), row(0, "none"), row(1, "new", "g", 2, 2.0)},
         {{1, "new", std::nullopt, "g", kInf, 2.0, true, true, true},
          {1, "old", "g", std::nullopt, 1.0, kInf, true, true, true}}},
        {"a start's rows matched in order (pairs of one start)",
         {row(0, "u", "g", 1, 1.0), row(0, "u", "h", 2, 2.0), row(1, "u", "g", 1, 1.5),
          row(1, "u", "h", 3, 2.5)},
         {{1, "u", "h", "h", 2.0, 2.5, true, false, true}}},
        {"rows out of step order",
         {row(1, "u", "h", 2, 2.0), row(0, "u", "g", 1, 1.0)},
         {{1, "u", "g", "h", 1.0, 2.0, true, true, true}}},
        {"a skipped step has no starts",
         {row(0, "u", "g", 1, 1.0), row(2, "u", "g", 1, 1.0)},
         {{2, "u", std::nullopt, "g", kInf, 1.0, true, true, true}}},
        {"rows that begin at a later step: none for it",
         {row(5, "u", "g", 1, 1.0), row(6, "u", "g", 1, 1.0)},
         {}},
    };
    for (const Case& c : cases) {
        // Compared in order, so the place of each change row in the result is part of the rule.
        EXPECT_EQ(satroute::sweep_changes(c.rows), with_lengths(c.changes)) << c.what;
        // Tables of the same rows find the same changes, step by step.
        std::map<std::size_t, std::vector<SweepRow>> by_step;
        // The map sorts the steps, which the case with rows out of step order needs, and keeps the
        // order of rows within a step, which the matching of repeated starts needs.
        for (const SweepRow& r : c.rows)
            by_step[r.step].push_back(r);
        // change_columns() of the tables in step order: the same change rows, a skipped step's
        // table compared with none.
        std::vector<satroute::StepTable> tables;
        for (const auto& [step, rows] : by_step)
            tables.push_back(satroute::make_step_table(step, rows, false));
        // The addresses are taken after the last table has been added, because a growing vector
        // would move the tables and leave the pointers dangling.
        std::vector<const satroute::StepTable*> listed;
        for (const satroute::StepTable& table : tables)
            listed.push_back(&table);
        EXPECT_EQ(changes_of(listed), with_lengths(c.changes)) << c.what;
        // Walks neighbouring entries of the map, so for the skipped step it compares step 0 with
        // step 2 directly. That differs from sweep_changes(), and so the check here is that tables
        // and rows agree with each other, not with the case's change rows.
        for (auto then = by_step.begin(), now = std::next(then); now != by_step.end();
             then = now++) {
            EXPECT_EQ(satroute::step_change_places(
                          satroute::make_step_table(then->first, then->second, false),
                          satroute::make_step_table(now->first, now->second, false)),
                      satroute::step_change_places(then->second, now->second))
                << c.what;
        }
    }
    // Names, when both rows keep them, decide over the digests.
    SweepRow a = row(0, "u", "g", 1, 1.0);
    // Digest 2 against a's 1, yet both get the same three names below: the rows differ by digest
    // and agree by name.
    SweepRow b = row(1, "u", "g", 2, 1.0);
    a.route = b.route = {"u", "s", "g"};
    EXPECT_TRUE(satroute::step_changes(1, std::vector{a}, std::vector{b}).empty());
    // A one-row table that keeps the node names of the row. The span points at the row itself, so
    // r has to live through the call.
    const auto kept = [](const SweepRow& r) {
        return satroute::make_step_table(r.step, {&r, 1}, true);
    };
    EXPECT_TRUE(satroute::step_change_places(kept(a), kept(b)).empty());
    // Now the names differ in the middle node, while start and goal stay the same.
    b.route = {"u", "t", "g"};
    EXPECT_EQ(satroute::step_change_places(kept(a), kept(b)).size(), 1u);
    EXPECT_EQ(
        satroute::step_change_places(satroute::make_step_table(0, {&a, 1}, false), kept(b)).size(),
        1u);  // by digest when one side keeps no names
}

// Asks each step twice, once for its rows and once for its table, then makes a table again from
// the rows. All three must hold the same rows, with and without node names, and find the same
// changes.
TEST(Sweep, StepTablesHoldEachStepsRows) {
    const auto steps = series_steps();
    // The pairs hold one start twice, with an unknown start between them, so the tables carry
    // repeated starts and rows without a route.
    const std::vector<satroute::SweepQuestion> questions = {
        BestGateway{}, Pairs{{{"UT_Wellington", "GW_Madrid"},
                              {"UT_Nobody", "GW_Madrid"},
                              {"UT_Wellington", "GW_London"}}}};
    for (const auto& question : questions) {
        for (const bool routes : {false, true}) {
            std::vector<satroute::StepTable> tables;
            std::vector<std::vector<SweepRow>> rows;
            for (std::size_t step = 0; step < steps.size(); ++step) {
                rows.push_back(
                    rows_of(satroute::sweep_step(step, steps[step], question, {.routes = routes})));
                auto table = satroute::sweep_step(step, steps[step], question, {.routes = routes});
                ASSERT_TRUE(std::holds_alternative<satroute::StepTable>(table));
                tables.push_back(std::get<satroute::StepTable>(std::move(table)));
                // Valid until the next push_back to tables, which comes only in the next round of
                // the loop.
                const satroute::StepTable& t = tables.back();
                ASSERT_EQ(t.size(), rows.back().size());
                for (std::size_t i = 0; i < t.size(); ++i)
                    EXPECT_EQ(t.row(i), rows.back()[i]) << step << " " << i;
                // The last argument says whether the table keeps names, so it has to match how the
                // rows were asked for.
                const auto again = satroute::make_step_table(step, rows.back(), routes);
                ASSERT_EQ(again.size(), t.size());
                for (std::size_t i = 0; i < again.size(); ++i)
                    EXPECT_EQ(again.row(i), rows.back()[i]);
                // Compares this step with the one before through both overloads, on tables and on
                // rows. Step 0 has no step before it.
                if (step > 0) {
                    EXPECT_EQ(satroute::step_change_places(tables[step - 1], t),
                              satroute::step_change_places(rows[step - 1], rows.back()));
                }
            }
        }
    }
}

// sweep/collision: UT_Base's route is UT_Base, SAT_c6e1261cc4600b0c0, GW_Alpha at step 0 and
// UT_Base, SAT_e04577d674e58e2a0, GW_Alpha at step 1, at the same cost. The two satellites' names
// have the same 64-bit FNV-1a hash (tools/fnv_collision.cpp found them), so both routes have one
// digest. At step 2 the route goes on from the second satellite to GW_Beta instead.
TEST(Sweep, RoutesWithOneDigestAreStillTwoRoutes) {
    const fs::path dir = fs::path(SATROUTE_FIXTURES) / "sweep" / "collision";
    const std::vector<fs::path> steps = {dir / "step-00000", dir / "step-00001",
                                         dir / "step-00002"};
    using Place = satroute::SweepChangePlace;
    struct Case {
        const char* what;
        satroute::SweepQuestion question;
        // The places expected between steps 0 and 1, and below them those between steps 1 and 2.
        // The last three values of a place are route_changed, goal_changed and path_changed.
        std::vector<Place> step1;
        std::vector<Place> step2;
    };
    // At step 2 the best gateway's route still runs through the same satellite and ends at
    // GW_Beta: the goal changes and the path before it does not. The pair asks for GW_Alpha, so it
    // loses its route, and then the path counts as changed too.
    const std::vector<Case> cases = {
        {"best gateway", BestGateway{}, {{0, 0, true, false, true}}, {{0, 0, true, true, false}}},
        {"pairs",
         Pairs{{{"UT_Base", "GW_Alpha"}}},
         {{0, 0, true, false, true}},
         {{0, 0, true, true, true}}},  // GW_Alpha is gone at step 2
    };
    for (const Case& c : cases) {
        for (const bool routes : {false, true}) {
            std::vector<satroute::StepTable> tables;
            for (std::size_t step = 0; step < steps.size(); ++step) {
                auto table =
                    satroute::sweep_step(step, steps[step], c.question, {.routes = routes});
                ASSERT_TRUE(std::holds_alternative<satroute::StepTable>(table)) << c.what;
                tables.push_back(std::get<satroute::StepTable>(std::move(table)));
            }
            ASSERT_EQ(tables[0].size(), 1u);
            // The test rests on this. If the fixture's digests differed, a comparison of digests
            // alone would find the change and the checks below would prove nothing.
            EXPECT_EQ(tables[0].route_key(0), tables[1].route_key(0))
                << "the fixture's two routes should share a digest";
            // Has to hold without kept names too. As the digests are equal, the change can then be
            // found only by comparing the routes' nodes as the tables hold them.
            EXPECT_EQ(satroute::step_change_places(tables[0], tables[1]), c.step1)
                << c.what << " routes " << routes;
            EXPECT_EQ(satroute::step_change_places(tables[1], tables[2]), c.step2)
                << c.what << " routes " << routes;
        }
        // SweepRows, with their names or without, find the same, and so do tables made of them.
        for (const bool routes : {false, true}) {
            const auto rows = rows_of(satroute::sweep(steps, c.question, {.routes = routes}));
            // Three steps with one row each, so rows[i] is the row of step i.
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[0].route_key, rows[1].route_key);
            const auto changes = satroute::sweep_changes(rows);
            ASSERT_EQ(changes.size(), 2u) << c.what;
            // Digest, goal and cost are the same in both rows, and still the whole change row must
            // be there, with route and path changed and the goal not.
            EXPECT_EQ(changes[0],
                      (SweepChange{1, "UT_Base", "GW_Alpha", "GW_Alpha", rows[0].cost, rows[1].cost,
                                   true, false, true, rows[0].length_km, rows[1].length_km,
                                   rows[0].delay_ms, rows[1].delay_ms}));
            EXPECT_EQ(changes[1].goal_changed, c.step2[0].goal_changed);
            EXPECT_EQ(changes[1].path_changed, c.step2[0].path_changed);
            // Makes a table of the single row i without keeping its names. The span refers to
            // rows, which outlives the call.
            const auto table = [&](std::size_t i) {
                return satroute::make_step_table(i, std::span(rows).subspan(i, 1), false);
            };
            EXPECT_EQ(satroute::step_change_places(table(0), table(1)), c.step1);
        }
    }
}

// Pairs leave out what their Avoid lists in every pair's search: each row is the route
// Network::route() gives with that Avoid, or none where it gives a failure.
TEST(Sweep, PairsAvoidInEverySearch) {
    const auto steps = series_steps();
    const Network network = load(steps[0]);
    const auto plain = std::get<Route>(network.route("UT_Wellington", "GW_Madrid"));
    // With three nodes or more, nodes[1] is a relay between start and goal. In a route of two
    // nodes it would be the goal, and the relay case would repeat the goal case.
    ASSERT_GE(plain.nodes.size(), 3u);
    const std::string& relay = plain.nodes[1];
    struct Case {
        const char* what;
        satroute::Avoid avoid;
    };
    // An Avoid lists nodes first and links second. Each entry but the first takes something out of
    // the plain route of the first pair, which the last check in the loop relies on.
    const std::vector<Case> cases = {
        {"nothing", {}},
        {"the first relay of the route", {{relay}, {}}},
        {"the route's first link", {{}, {{plain.nodes[0], relay}}}},
        {"the start", {{"UT_Wellington"}, {}}},
        {"the goal", {{"GW_Madrid"}, {}}},
    };
    // Both pairs share their goal, so a search that forgot the Avoid for the second pair would
    // show up against route().
    const std::vector<std::pair<std::string, std::string>> pairs = {{"UT_Wellington", "GW_Madrid"},
                                                                    {"UT_Stockholm", "GW_Madrid"}};
    for (const Case& c : cases) {
        const auto rows =
            rows_of(satroute::sweep_step(0, steps[0], Pairs{pairs, c.avoid}, {.routes = true}));
        ASSERT_EQ(rows.size(), pairs.size()) << c.what;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // The expected answer is a single search with the same Avoid on the same step's
            // network.
            const auto found = network.route(pairs[i].first, pairs[i].second, c.avoid);
            if (const auto* route = std::get_if<Route>(&found)) {
                EXPECT_EQ(rows[i].route, route->nodes) << c.what;
                EXPECT_EQ(rows[i].cost, route->cost) << c.what;
            } else {
                EXPECT_EQ(rows[i].goal, std::nullopt) << c.what;
            }
        }
        if (!c.avoid.empty()) {
            // Guards against an Avoid that both sides ignore: the sweep and route() would then
            // agree on the plain route. Where the start or the goal is avoided the row has no
            // nodes, which differs from the plain route as well.
            EXPECT_NE(rows[0].route, plain.nodes) << c.what;
        }
    }
}

// A step's table travels as bytes and comes back the same table, with the same changes.
TEST(Sweep, StepTablesReadBackFromTheirBytes) {
    const auto steps = series_steps();
    const std::vector<satroute::SweepQuestion> questions = {
        BestGateway{}, Pairs{{{"UT_Wellington", "GW_Madrid"}, {"UT_Nobody", "GW_Madrid"}}}};
    for (const auto& question : questions) {
        for (const bool routes : {false, true}) {
            std::vector<satroute::StepTable> sent;
            std::vector<satroute::StepTable> received;
            for (std::size_t step = 0; step < steps.size(); ++step) {
                auto answered =
                    satroute::sweep_step(step, steps[step], question, {.routes = routes});
                ASSERT_TRUE(std::holds_alternative<satroute::StepTable>(answered));
                sent.push_back(std::get<satroute::StepTable>(std::move(answered)));
                auto decoded =
                    satroute::decode_step_table(satroute::encode_step_table(sent.back()));
                ASSERT_TRUE(std::holds_alternative<satroute::StepTable>(decoded));
                received.push_back(std::get<satroute::StepTable>(std::move(decoded)));
                // Equality of the tables is checked apart from equality of their rows, so that
                // both what a table stores and what row() reads from it must survive the bytes.
                EXPECT_EQ(received.back(), sent.back());
                EXPECT_EQ(rows_of(received.back()), rows_of(sent.back()));
            }
            std::vector<const satroute::StepTable*> before;
            std::vector<const satroute::StepTable*> after;
            // The pointers are collected in a loop of their own, after both vectors have stopped
            // growing.
            for (std::size_t step = 0; step < steps.size(); ++step) {
                before.push_back(&sent[step]);
                after.push_back(&received[step]);
            }
            EXPECT_EQ(changes_of(after), changes_of(before));
        }
    }
    // A table without any rows or names must come back as an empty table and not be refused as cut
    // short.
    const auto empty = satroute::decode_step_table(satroute::encode_step_table({}));
    ASSERT_TRUE(std::holds_alternative<satroute::StepTable>(empty));
    EXPECT_EQ(std::get<satroute::StepTable>(empty), satroute::StepTable());
}

// Damaged bytes are refused as a value naming what is wrong and where.
TEST(Sweep, DamagedStepBytesAreRefusedWithTheirPlace) {
    using Kind = satroute::StepDecodeFailure::Kind;
    const fs::path dir = fs::path(SATROUTE_FIXTURES) / "sweep" / "collision" / "step-00000";
    auto answered = satroute::sweep_step(0, dir, BestGateway{});
    ASSERT_TRUE(std::holds_alternative<satroute::StepTable>(answered));
    const satroute::StepTable& table = std::get<satroute::StepTable>(answered);
    const std::string bytes = satroute::encode_step_table(table);
    const std::size_t names = table.names().size();
    // The tag is 20 bytes long, the length of "satroute-step-rows-2". Three fields of 8 bytes
    // follow, the last of them the count of names at tag + 16, so the names begin at 44. Each name
    // takes 8 bytes for its size and then its own: a name of 7 bytes adds 15.
    const std::size_t tag = 20;
    // The first row begins after the names, each its size and bytes.
    std::size_t rows_at = tag + 24;
    for (const std::string& name : table.names())
        rows_at += 8 + name.size();
    // The bytes end with one next hop of 4 bytes for each name. With 3 names the list would start
    // 12 bytes before the end, and its count lies in the 8 bytes before that.
    const std::size_t next_at = bytes.size() - 4 * names;
    // Gives a copy of the bytes with four of them overwritten, lowest byte first: 0x7FFFFFFF is
    // written as FF FF FF 7F. In a field of 8 bytes the upper four stay as they were.
    const auto with = [&](std::size_t at, std::uint32_t value) {
        std::string changed = bytes;
        for (int i = 0; i < 4; ++i)
            changed[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
        return changed;
    };
    struct Case {
        const char* what;
        std::string bytes;
        Kind kind;
        std::size_t offset;
    };
    // Names are numbered from 0, so the number of names is the first index that is out of range.
    // The entry at next_at belongs to name 0, and a 0 there makes that name its own next hop, a
    // route that would never end. For a cut the offset is that of the count which promises too
    // much, not the place where the bytes stop.
    const std::vector<Case> cases = {
        {"empty", "", Kind::Truncated, 0},
        {"another tag", "satroute-step-rows-2" + bytes.substr(tag), Kind::NotStepRows, 0},
        // The count of next hops says more than the bytes left can hold.
        {"cut in the last next hop", bytes.substr(0, bytes.size() - 1), Kind::Truncated,
         next_at - 8},
        {"a count of names past the bytes", with(tag + 16, 0x7FFFFFFF), Kind::Truncated, tag + 16},
        {"a start past the names", with(rows_at + 8, static_cast<std::uint32_t>(names)),
         Kind::Damaged, rows_at + 8},
        {"a next hop past the names", with(next_at, static_cast<std::uint32_t>(names)),
         Kind::Damaged, next_at},
        {"a next hop that leads back to itself", with(next_at, 0), Kind::Damaged, next_at},
        {"a byte after the table", bytes + '\0', Kind::TrailingBytes, bytes.size()},
    };
    for (const Case& c : cases) {
        const auto decoded = satroute::decode_step_table(c.bytes);
        ASSERT_TRUE(std::holds_alternative<satroute::StepDecodeFailure>(decoded)) << c.what;
        const auto& failure = std::get<satroute::StepDecodeFailure>(decoded);
        EXPECT_EQ(failure.kind, c.kind) << c.what << ": " << failure.describe();
        EXPECT_EQ(failure.offset, c.offset) << c.what << ": " << failure.describe();
    }
    // Every cut of the bytes is refused.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        EXPECT_TRUE(std::holds_alternative<satroute::StepDecodeFailure>(
            satroute::decode_step_table(std::string_view(bytes).substr(0, size))))
            << size;
    }
}

// Takes the result of sweep() as well as that of sweep_step(), which differ in their first
// alternative. A sweep that did not fail gives a text that matches no expected message, so the
// check fails with something readable.
template <typename Rows>
std::string message_of(const std::variant<Rows, SweepFailure>& swept) {
    const auto* failure = std::get_if<SweepFailure>(&swept);
    return failure ? failure->describe() : "no failure";
}

TEST(Sweep, FailuresNameTheStepAndFile) {
    const fs::path scratch = fs::path(testing::TempDir()) / "sweep_failures";
    // Clears what an earlier run may have left, as a test that stops at an ASSERT does not reach
    // the removal at its end.
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path good = kSeries / "step-00000";
    const fs::path bad = scratch / "bad";
    fs::copy(good, bad);
    // Adds a line of two fields to the copy of a good file. The stream is a temporary, so it is
    // closed at the end of this statement and the line is in the file before the sweep reads it.
    std::ofstream(bad / "satellites.csv", std::ios::app) << "SAT1-00-00,SAT1-00-01\n";
    const fs::path missing = scratch / "missing";

    // Steps 1 and 2 are both unusable. The sweep must report the earlier one, so the missing
    // folder must not come up in the failure.
    const std::vector<fs::path> with_bad = {good, bad, missing};
    const auto swept = satroute::sweep(with_bad, BestGateway{});
    ASSERT_TRUE(std::holds_alternative<SweepFailure>(swept));
    const SweepFailure& failure = std::get<SweepFailure>(swept);
    EXPECT_EQ(failure.step, 1u);
    EXPECT_EQ(failure.folder, bad);
    const auto& load = std::get<satroute::LoadFailure>(failure.failure);
    EXPECT_EQ(load.role, satroute::FileRole::Satellite);
    EXPECT_EQ(load.kind, satroute::LoadFailure::Kind::FieldCount);
    EXPECT_EQ(load.path, bad / "satellites.csv");
    // The detail is taken from the failure itself: this pins how step, folder, role and path are
    // put around it, not the wording of the detail.
    EXPECT_EQ(message_of(swept), "step 1 (\"" + bad.string() + "\"): satellite file \"" +
                                     (bad / "satellites.csv").string() + "\": " + load.detail);

    // The step number in the message is the one the caller gave, here 7. In a folder that does not
    // exist, the gateway file is the one reported.
    const auto absent = satroute::sweep_step(7, missing, Pairs{{{"a", "b"}}});
    EXPECT_EQ(message_of(absent), "step 7 (\"" + missing.string() + "\"): gateway file \"" +
                                      (missing / "gateways.csv").string() +
                                      "\": No such file or directory (os error 2)");
    fs::remove_all(scratch);
}

// An empty folder name is refused, even where the working directory holds a step's files.
TEST(Sweep, EmptyFolderNameIsAFailureNotTheWorkingDirectory) {
    const fs::path before = fs::current_path();
    // The working directory now holds the files of a good step, so reading an empty name as the
    // current folder would succeed and be noticed. It belongs to the whole process, and is
    // therefore put back before the first ASSERT can leave the test.
    fs::current_path(kSeries / "step-00000");
    const auto loaded = satroute::load_step("");
    const auto answered = satroute::sweep_step(2, "", BestGateway{});
    // Built while the working directory is changed, so kSeries has to be an absolute path for the
    // first folder to be found.
    const std::vector<fs::path> folders = {kSeries / "step-00000", ""};
    const auto swept = satroute::sweep(folders, BestGateway{});
    fs::current_path(before);

    ASSERT_TRUE(std::holds_alternative<satroute::LoadFailure>(loaded));
    const auto& load = std::get<satroute::LoadFailure>(loaded);
    EXPECT_EQ(load.kind, satroute::LoadFailure::Kind::Open);
    // The code of a missing file, although no file was looked for under a name: the failure
    // carries its own detail in place of the system's text.
    EXPECT_EQ(load.os_error, ENOENT);
    EXPECT_EQ(load.path, fs::path());
    const std::string detail =
        "the step folder's name is empty: name the folder (\".\" for the working directory)";
    EXPECT_EQ(load.detail, detail);
    EXPECT_EQ(message_of(answered), "step 2 (\"\"): gateway file \"\": " + detail);
    ASSERT_TRUE(std::holds_alternative<SweepFailure>(swept));
    // The good folder at step 0 is no obstacle: the failure names the empty one behind it.
    EXPECT_EQ(std::get<SweepFailure>(swept).step, 1u);
}

}  // namespace
