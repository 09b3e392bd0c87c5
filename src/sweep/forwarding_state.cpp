// One step's forwarding state: one search toward each goal, its table read by node id.
#include <limits>
#include <new>
#include <unordered_set>

#include "query/network_core.h"
#include "satroute/forwarding.h"

namespace satroute {
namespace {

RouteFailure out_of_memory() {
    RouteFailure failure;
    failure.kind = RouteFailure::Kind::OutOfMemory;
    return failure;
}

// The goals asked for, each once, in order.
std::vector<std::string> goals_of(const Network& network, const Forwarding& question) {
    // Without a list in the question the network's gateways serve as goals. An empty list that was
    // given stays empty and does not fall back to them.
    const std::vector<std::string> goals = question.goals ? *question.goals : network.gateways();
    std::unordered_set<std::string_view> seen;  // views of `goals`, which stay put
    std::vector<std::string> once;
    for (const std::string& goal : goals) {
        if (seen.insert(goal).second) once.push_back(goal);
    }
    return once;
}

}  // namespace

// Runs one search per goal and appends its entries to a single state, goal after goal. A failed
// search returns its failure in place of the state, dropping the entries gathered so far, and
// running out of memory is reported the same way instead of thrown.
std::variant<ForwardingState, RouteFailure> forwarding_state(std::size_t step,
                                                             const Network& network,
                                                             const Forwarding& question) {
    try {
        ForwardingState state;
        state.step = step;
        for (const std::string& goal : goals_of(network, question)) {
            // A goal this step's network lacks is passed over, not treated as a failure.
            if (!network.contains(goal)) continue;
            const std::string one[] = {goal};
            auto found = network.routes_to(one);
            if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
            const detail::GoalTreeData* data =
                detail::GoalTreeAccess::data(std::get<GoalTree>(found));
            if (data == nullptr) continue;
            const GoalTable& table = data->table;
            // Filled from the first search that has a table. Names go in by node id, so an id
            // serves unchanged as an index into them for every goal. If no goal yields a table,
            // names and entries both stay empty.
            if (state.names.empty()) {
                const Graph& graph = data->core->graph();
                state.names.reserve(graph.size());
                for (NodeId id = 0; id < graph.size(); ++id)
                    state.names.emplace_back(graph.name(id));
            }
            state.entries.reserve(state.entries.size() + table.order.size());
            // The order holds just the nodes that reach the goal, so cut-off nodes get no entry.
            // The goal itself gets one, without a next hop.
            for (const NodeId id : table.order) {
                ForwardingEntry& entry = state.entries.emplace_back();
                entry.node = id;
                entry.goal = table.goal[id];
                // The search's marker for no node is swapped for the one that readers of a
                // forwarding state test for.
                entry.next_hop = table.next[id] == kNone ? kNoForwardingName : table.next[id];
                entry.hops = table.hops[id];
                entry.cost = table.cost[id];
                entry.length_km = table.length[id];
                entry.delay_ms = propagation_delay_ms(table.length[id]);
            }
        }
        return state;
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

// Loads the step's network and then asks the question of it. A failure of either stage comes back
// with the step and folder attached, so a caller running many steps can tell which one failed.
std::variant<ForwardingState, SweepFailure> forwarding_step(std::size_t step,
                                                            const std::filesystem::path& folder,
                                                            const Forwarding& question) {
    auto loaded = load_step(folder, question.cost);
    if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
        return SweepFailure{step, folder, std::move(*failure)};
    }
    auto answered = forwarding_state(step, std::get<Network>(loaded), question);
    if (auto* failure = std::get_if<RouteFailure>(&answered)) {
        return SweepFailure{step, folder, std::move(*failure)};
    }
    return std::get<ForwardingState>(std::move(answered));
}

}  // namespace satroute
