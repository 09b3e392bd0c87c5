// Forwarding states through the public headers: each entry against one routes_to({goal}) per
// goal, on the example series and on random networks and series; a sweep's rows and deltas
// against the states it was given, compared the plain way; and the states a sweep refuses.
#include <gtest/gtest.h>
#include <satroute/forwarding.h>
#include <satroute/satroute.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using satroute::Forwarding;
using satroute::ForwardingColumns;
using satroute::ForwardingEntry;
using satroute::ForwardingState;
using satroute::ForwardingSweep;
using satroute::kNoForwardingName;
using satroute::Network;

// Every answer, whether a state, a sweep's columns or a routes_to tree, is turned into a map keyed
// by goal and node names before it is compared, because an index means something only beside its
// own name list. Those maps compare cost and length by exact equality, so the two sides must agree
// to the last bit. Random networks come from fixed seeds, and a sweep is checked by feeding it
// states in step order and reading back its rows and changes.
const fs::path kSeries = fs::path(SATROUTE_FIXTURES) / "series";

// Kept in step order: the sweep test numbers each folder by its position here.
std::vector<fs::path> series_steps() {
    return {kSeries / "step-00000", kSeries / "step-00001", kSeries / "step-00002"};
}

// A random network: `satellites` satellites with random links among them, a few gateways and
// users on random satellites. Names end in a digit (satellite) or a letter (station). Moving
// `seed` on by one moves some links, as a next step would.
Network random_network(unsigned seed, int satellites) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pick(0, satellites - 1);
    std::uniform_real_distribution<double> range(100.0, 3000.0);
    satroute::NetworkBuilder builder;
    // The appended 0 is what makes the name end in a digit: index 3 gives SAT-30 and index 30
    // gives SAT-300, so different indices never share a name.
    const auto sat = [](int i) { return "SAT-" + std::to_string(i) + "0"; };
    // Only satellites that get drawn enter the network. With 12 satellites there are 36 links, and
    // one that no link picks has no node at all, which lets names come and go between seeds.
    for (int i = 0; i < satellites * 3; ++i) {
        const std::string a = sat(pick(random));
        const std::string b = sat(pick(random));
        // Both ends are drawn independently, so a link may join a satellite to itself or repeat an
        // earlier pair; the builder is expected to accept these too.
        EXPECT_EQ(builder.add(satroute::FileRole::Satellite, a, b, range(random)), std::nullopt);
    }
    for (const char* gateway : {"GW_A", "GW_B", "GW_C"}) {
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(
                builder.add(satroute::FileRole::Gateway, gateway, sat(pick(random)), range(random)),
                std::nullopt);
        }
    }
    for (int u = 0; u < 5; ++u) {
        EXPECT_EQ(builder.add(satroute::FileRole::User, "UT_" + std::string(1, char('a' + u)),
                              sat(pick(random)), range(random)),
                  std::nullopt);
    }
    auto built = std::move(builder).build();
    // std::get throws if the build gave anything but a network, which ends the test there.
    return std::get<Network>(std::move(built));
}

// A failure is recorded without stopping the test, since gtest's fatal assertions need a function
// returning void. The caller then goes on with an empty state.
ForwardingState state_of(std::size_t step, const Network& network, const Forwarding& question) {
    auto answered = satroute::forwarding_state(step, network, question);
    if (auto* failure = std::get_if<satroute::RouteFailure>(&answered)) {
        ADD_FAILURE() << failure->describe();
        return {};
    }
    return std::get<ForwardingState>(std::move(answered));
}

// An entry by names: (goal, node) -> (next hop, hops, cost, length).
using Named = std::map<std::pair<std::string, std::string>,
                       std::tuple<std::string, std::size_t, double, double>>;

Named named(const ForwardingState& state) {
    Named out;
    for (const ForwardingEntry& entry : state.entries) {
        // The marker for no next hop must be tested before indexing, as it is not a place in the
        // names. It becomes an empty string, just as expected() writes a missing next hop.
        const std::string next =
            entry.next_hop == kNoForwardingName ? "" : state.names[entry.next_hop];
        // try_emplace keeps the first entry of a key, so a repeated one would vanish from the map
        // unnoticed without the check on its result.
        const bool added = out.try_emplace({state.names[entry.goal], state.names[entry.node]}, next,
                                           entry.hops, entry.cost, entry.length_km)
                               .second;
        EXPECT_TRUE(added) << "two entries of " << state.names[entry.node];
    }
    return out;
}

// Picks one step's rows out of the columns, with names being the sweep's own list and not the
// state's. Repeated rows are not reported here; for the full sweep the row total shows them.
Named named(const ForwardingColumns& columns, std::span<const std::string> names,
            std::size_t step) {
    Named out;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns.step[i] != step) continue;
        const std::string next =
            columns.next_hop[i] == kNoForwardingName ? "" : names[columns.next_hop[i]];
        out.try_emplace({names[columns.goal[i]], names[columns.node[i]]}, next, columns.hops[i],
                        columns.cost[i], columns.length_km[i]);
    }
    return out;
}

// The state as one routes_to({goal}) per goal gives it.
Named expected(const Network& network, const std::vector<std::string>& goals) {
    Named out;
    for (const std::string& goal : goals) {
        const std::string one[] = {goal};
        // Held in a named variable because tree refers into it.
        auto found = network.routes_to(one);
        const auto& tree = std::get<satroute::GoalTree>(found);
        for (const satroute::GoalTree::Row& row : tree) {
            out.try_emplace({std::string(row.goal), std::string(row.node)},
                            std::string(row.next_hop.value_or("")), row.hops, row.cost,
                            row.length_km);
        }
    }
    return out;
}

TEST(Forwarding, EveryEntryIsWhatRoutesToOfItsGoalGives) {
    std::vector<Network> networks;
    for (const fs::path& step : series_steps())
        networks.push_back(std::get<Network>(satroute::load_step(step)));
    // Sizes run from 8 satellites (seed 1) to 65 (seed 20).
    for (unsigned seed = 1; seed <= 20; ++seed)
        networks.push_back(random_network(seed, 5 + static_cast<int>(seed) * 3));
    for (const Network& network : networks) {
        const ForwardingState all = state_of(0, network, Forwarding{});
        // A question that names no goals must answer for all gateways of the network.
        EXPECT_EQ(named(all), expected(network, network.gateways()));
        // Goals named: one listed twice counts once, one that is no node has no entries.
        const std::vector<std::string> goals = {network.gateways().back(), "GW_Nowhere",
                                                network.gateways().back()};
        // The expected side asks for the gateway once; had the repeated goal given its entries
        // twice, named() would report them.
        const ForwardingState some = state_of(0, network, Forwarding{goals});
        EXPECT_EQ(named(some), expected(network, {network.gateways().back()}));
        // A satellite as a goal: every node that reaches it.
        const std::string satellite = network.names().back();
        EXPECT_EQ(named(state_of(0, network, Forwarding{{{satellite}}})),
                  expected(network, {satellite}));
    }
}

// Rows of every step rebuilt from the first step and the deltas, and the change rows, against
// the states themselves; on the example series and on random series.
TEST(Forwarding, SweepRebuildsEveryStepAndGivesTheNextHopsThatChanged) {
    std::vector<std::vector<ForwardingState>> series;
    // This reference holds only until series grows again, so the example series is filled
    // completely before the random ones are added.
    std::vector<ForwardingState>& example = series.emplace_back();
    for (const fs::path& step : series_steps()) {
        auto answered = satroute::forwarding_step(example.size(), step, Forwarding{});
        ASSERT_TRUE(std::holds_alternative<ForwardingState>(answered));
        example.push_back(std::get<ForwardingState>(std::move(answered)));
    }
    for (unsigned seed = 100; seed < 110; ++seed) {
        std::vector<ForwardingState>& states = series.emplace_back();
        for (std::size_t step = 0; step < 6; ++step) {
            // Random networks of different sizes: names come and go between steps.
            const Network network = random_network(seed * 7 + static_cast<unsigned>(step % 3), 12);
            states.push_back(state_of(step * 2, network, Forwarding{}));  // steps 0, 2, 4, ...
        }
    }
    for (const std::vector<ForwardingState>& states : series) {
        ForwardingSweep swept;
        // Its rows are read right after each add, and only for the state just added.
        ForwardingSweep last_only(false);
        for (const ForwardingState& state : states) {
            ASSERT_EQ(swept.add(state), std::nullopt);
            ASSERT_EQ(last_only.add(state), std::nullopt);
            EXPECT_EQ(named(last_only.rows(), last_only.names(), state.step), named(state));
        }
        const ForwardingColumns rows = swept.rows();
        std::size_t total = 0;
        for (const ForwardingState& state : states) {
            EXPECT_EQ(named(rows, swept.names(), state.step), named(state)) << state.step;
            total += state.entries.size();
        }
        // The maps cannot show a repeated row or a row of a step that was never added; the total
        // can.
        EXPECT_EQ(rows.size(), total);
        // Steps asked for in any order, once or twice, and one never added.
        const std::size_t asked[] = {states.back().step, states.front().step, 999,
                                     states.back().step};
        const ForwardingColumns some = swept.rows(asked);
        // The last step counts twice, the first once, and 999 adds nothing.
        ASSERT_EQ(some.size(), 2 * states.back().entries.size() + states.front().entries.size());
        EXPECT_EQ(some.step.front(), states.back().step);
        EXPECT_EQ(some.step.back(), states.back().step);

        // The change rows: every (goal, node) whose next hop differs, comes or goes.
        std::map<std::tuple<std::size_t, std::string, std::string>,
                 std::pair<std::string, std::string>>
            want, got;
        // Starts at the second state, so no change row is expected for the first. Each state is
        // compared with the one added before it, whatever the gap in step numbers: step 4 against
        // step 2.
        for (std::size_t k = 1; k < states.size(); ++k) {
            const Named before = named(states[k - 1]);
            const Named after = named(states[k]);
            // Kept apart from the empty string, which stands for an entry that exists but has no
            // next hop.
            const std::string gone = "(none)";
            for (const auto& [key, value] : after) {
                const auto then = before.find(key);
                const std::string old = then == before.end() ? gone : std::get<0>(then->second);
                // A pair whose cost alone changed is not wanted here; only the next hop counts.
                if (then == before.end() || old != std::get<0>(value))
                    want[{states[k].step, key.first, key.second}] = {old, std::get<0>(value)};
            }
            for (const auto& [key, value] : before) {
                if (!after.contains(key))
                    want[{states[k].step, key.first, key.second}] = {std::get<0>(value), gone};
            }
        }
        std::map<std::size_t, Named> by_step;
        for (const ForwardingState& state : states)
            by_step[state.step] = named(state);
        const ForwardingColumns& changes = swept.changes();
        const auto names = swept.names();
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const std::string node = names[changes.node[i]];
            const std::string goal = names[changes.goal[i]];
            const std::size_t step = changes.step[i];
            const auto at = by_step.find(step);
            // A change in the first step would have no state before it, and std::prev of begin()
            // is not valid.
            ASSERT_NE(at, by_step.begin());
            const Named& before = std::prev(at)->second;
            const Named& after = at->second;
            // Presence is decided by the state's map, not by the index, so a missing entry and one
            // without a next hop stay distinct.
            const auto name_of = [&](const Named& state, std::uint32_t index) {
                if (!state.contains({goal, node})) return std::string("(none)");
                return index == kNoForwardingName ? std::string() : names[index];
            };
            const bool inserted =
                got.try_emplace({step, goal, node}, name_of(before, changes.old_next_hop[i]),
                                name_of(after, changes.next_hop[i]))
                    .second;
            EXPECT_TRUE(inserted);
            EXPECT_EQ(changes.gone[i] != 0, !after.contains({goal, node}));
            if (changes.gone[i] != 0) {
                EXPECT_TRUE(std::isinf(changes.cost[i]));
            }
        }
        // Equality works both ways: it fails on a change left out as well as on one too many.
        EXPECT_EQ(got, want);
    }
}

TEST(Forwarding, SweepRefusesAStateItCannotKeepAndKeepsNothingOfIt) {
    ForwardingState first;
    first.step = 3;
    first.names = {"GW_A", "SAT0"};
    // Fields run node, goal, next hop, hops, cost: GW_A reaches itself in 0 hops, and SAT0 reaches
    // it directly at cost 5.
    first.entries = {{0, 0, kNoForwardingName, 0, 0.0, NAN, NAN}, {1, 0, 0, 1, 5.0, NAN, NAN}};
    using Kind = satroute::ForwardingAddFailure::Kind;
    struct Case {
        const char* what;
        ForwardingState state;
        Kind kind;
        // Position in the state's entries of the one refused; 0 when the step itself is refused.
        std::size_t entry;
    };
    // Still step 3, so an equal step is refused, not just a lower one.
    ForwardingState earlier = first;
    ForwardingState bad_node = first;
    // Step 4 follows 3 correctly, which leaves the bad index as the only ground for refusal.
    bad_node.step = 4;
    bad_node.names.push_back("SAT3");
    bad_node.entries.push_back({2, 0, 7, 1, 1.0, NAN, NAN});  // next hop 7 of 3 names
    ForwardingState twice = first;
    twice.step = 4;
    twice.names.push_back("SAT3");
    // This entry is valid and takes position 2, so the repeat after it is reported as 3. The
    // repeat has another next hop, showing that node and goal alone make a duplicate.
    twice.entries.push_back({2, 0, 1, 2, 6.0, NAN, NAN});
    twice.entries.push_back({1, 0, 2, 2, 6.0, NAN, NAN});  // SAT0 toward GW_A again
    const Case cases[] = {
        {"the same step again", earlier, Kind::StepOrder, 0},
        {"a next hop past the names", bad_node, Kind::BadIndex, 2},
        {"one node and goal twice", twice, Kind::DuplicateEntry, 3},
    };
    for (const Case& c : cases) {
        // A fresh sweep for each case, so nothing carries over from the one before.
        ForwardingSweep swept;
        ASSERT_EQ(swept.add(first), std::nullopt);
        const auto refused = swept.add(c.state);
        ASSERT_TRUE(refused.has_value()) << c.what;
        EXPECT_EQ(refused->kind, c.kind) << c.what;
        EXPECT_EQ(refused->entry, c.entry) << c.what;
        EXPECT_NE(refused->describe().find("step " + std::to_string(c.state.step)),
                  std::string::npos)
            << refused->describe();
        // Nothing of it kept: the names, the steps and the rows are the first step's.
        EXPECT_EQ(swept.names().size(), 2u) << c.what;
        EXPECT_EQ(swept.steps().size(), 1u) << c.what;
        EXPECT_EQ(swept.rows().size(), 2u) << c.what;
        EXPECT_EQ(swept.changes().size(), 0u) << c.what;
    }
}

TEST(Forwarding, StepThatCannotBeLoadedIsAFailureNamingIt) {
    auto answered = satroute::forwarding_step(4, kSeries / "step-99999", Forwarding{});
    ASSERT_TRUE(std::holds_alternative<satroute::SweepFailure>(answered));
    const auto& failure = std::get<satroute::SweepFailure>(answered);
    // The step number passed in comes back in the failure; it is not read from the folder name,
    // which says 99999.
    EXPECT_EQ(failure.step, 4u);
    EXPECT_NE(failure.describe().find("step-99999"), std::string::npos) << failure.describe();
}

}  // namespace
