// A sweep's steps: loading a step's folder and answering the question there.
#include <cmath>
#include <limits>
#include <new>
#include <string_view>

#include "quote.h"
#include "route_digest.h"
#include "satroute/sweep.h"
#include "trees.h"

namespace satroute {
namespace {

// Loads the network of each folder in a sweep, answers one question on it and joins the answers
// into a single list of rows. sweep() calls sweep_step() per folder, which runs load_step() and
// then answer_step(); that one chooses between best_gateways() and pair_routes(). Both produce
// SweepRows, with the names along the route included only on request. A failure is returned as a
// value, gets its step and folder in sweep_step() or sweep(), and stops the sweep.
constexpr double kNoCost = std::numeric_limits<double>::infinity();

// A row whose goal stays unset has no route; its infinite cost keeps it from looking like a free
// one.
SweepRow row_without_route(std::size_t step, std::string start) {
    SweepRow row;
    row.step = step;
    row.start = std::move(start);
    row.cost = kNoCost;
    return row;
}

// Needs at least one name, as the number of hops is one less than the number of names: 4 names
// give 3 hops.
void set_route(SweepRow& row, std::string_view goal, std::vector<std::string> names, double cost,
               bool keep_names) {
    row.goal = std::string(goal);
    row.cost = cost;
    row.hops = names.size() - 1;
    // Computed while `names` is still intact, and stored whether or not the names are kept, so
    // that rows without names can be compared too.
    row.route_key = route_digest(names);
    if (keep_names) row.route = std::move(names);
}

// Gives one row per user, in order of node id, whether or not the user reaches a gateway. All of
// them are read from one tree towards the gateways.
std::variant<std::vector<SweepRow>, RouteFailure> best_gateways(std::size_t step,
                                                                const Network& network,
                                                                const BestGateway& question,
                                                                bool routes) {
    auto found = network.routes_to(network.gateways(), question.avoid);
    if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
    const GoalTree& tree = std::get<GoalTree>(found);
    std::vector<SweepRow> rows;
    const detail::GoalTreeData* data = detail::GoalTreeAccess::data(tree);
    if (data == nullptr) return rows;  // a network moved from: no users
    const Graph& graph = data->core->graph();
    const GoalTable& table = data->table;
    // Every route's digest, by node id: the table's order puts each node's next hop before it.
    std::vector<std::uint64_t> digests(graph.size(), 0);
    // The next hop's digest is ready when a node's turn comes, so each node costs one step however
    // long its route is. A goal, having no next hop, starts from 0.
    for (const NodeId id : table.order) {
        const NodeId next = table.next[id];
        digests[id] = route_digest_step(graph.name(id), next == kNone ? 0 : digests[next]);
    }
    // The users in the order of Network::users().
    std::size_t users = 0;
    // A first pass over the nodes finds the exact number of rows to reserve.
    for (NodeId id = 0; id < graph.size(); ++id)
        users += graph.has_role(id, Graph::kUser) ? 1 : 0;
    rows.reserve(users);
    for (NodeId id = 0; id < graph.size(); ++id) {
        if (!graph.has_role(id, Graph::kUser)) continue;
        if (!table.reaches(id)) {
            rows.push_back(row_without_route(step, std::string(graph.name(id))));
            continue;
        }
        SweepRow& row = rows.emplace_back();
        row.step = step;
        row.start = graph.name(id);
        row.goal = std::string(graph.name(table.goal[id]));
        row.cost = table.cost[id];
        row.hops = table.hops[id];
        row.route_key = route_key(digests[id]);
        // The tree is asked by name, so the start must be set before this. If it gives no route,
        // the list of names is left empty.
        if (routes) row.route = tree.route(row.start).value_or(Route{}).nodes;
    }
    return rows;
}

// Answers the pairs one by one and keeps their order, so row i belongs to pair i.
std::variant<std::vector<SweepRow>, RouteFailure> pair_routes(std::size_t step,
                                                              const Network& network,
                                                              const Pairs& question, bool routes) {
    std::vector<SweepRow> rows;
    rows.reserve(question.pairs.size());
    for (const auto& [start, goal] : question.pairs) {
        auto found = network.route(start, goal);
        if (auto* failure = std::get_if<RouteFailure>(&found)) {
            using Kind = RouteFailure::Kind;
            // These three kinds concern only the pair at hand, which gets a row without a route.
            // Any other kind gives up the step, and the rows made so far are dropped.
            if (failure->kind != Kind::NoRoute && failure->kind != Kind::UnknownStart &&
                failure->kind != Kind::UnknownGoal) {
                return std::move(*failure);
            }
            rows.push_back(row_without_route(step, start));
            continue;
        }
        Route& route = std::get<Route>(found);
        SweepRow& row = rows.emplace_back();
        row.step = step;
        row.start = start;
        set_route(row, goal, std::move(route.nodes), route.cost, routes);
    }
    return rows;
}

// Leaves `from` empty, which is how describe() recognises a failure that belongs to no particular
// route.
RouteFailure out_of_memory() {
    RouteFailure failure;
    failure.kind = RouteFailure::Kind::OutOfMemory;
    return failure;
}

}  // namespace

std::string SweepFailure::describe() const {
    std::string text = "step " + std::to_string(step) + " (" +
                       quoted_for_message(folder.string(), kShownPathBytes) + "): ";
    if (const auto* load = std::get_if<LoadFailure>(&failure)) return text + load->describe();
    const auto& route = std::get<RouteFailure>(failure);
    // A failure that does name its start falls through to the route's own description below.
    if (route.kind == RouteFailure::Kind::OutOfMemory && route.from.empty()) {
        return text + "out of memory while answering the step";
    }
    return text + route.describe();
}

std::variant<Network, LoadFailure> load_step(const std::filesystem::path& folder) {
    return load_network(folder / kStepGatewayFile, folder / kStepSatelliteFile,
                        folder / kStepUserFile);
}

std::variant<std::vector<SweepRow>, RouteFailure> answer_step(std::size_t step,
                                                              const Network& network,
                                                              const SweepQuestion& question,
                                                              bool routes) {
    // Memory running out in either kind of answer is returned as a failure. Other exceptions are
    // not caught here.
    try {
        if (const auto* best = std::get_if<BestGateway>(&question)) {
            return best_gateways(step, network, *best, routes);
        }
        return pair_routes(step, network, std::get<Pairs>(question), routes);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

// Loads and answers a single step. The network is released on return, before the next folder is
// loaded.
std::variant<std::vector<SweepRow>, SweepFailure> sweep_step(std::size_t step,
                                                             const std::filesystem::path& folder,
                                                             const SweepQuestion& question,
                                                             bool routes) {
    auto loaded = load_step(folder);
    if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
        return SweepFailure{step, folder, std::move(*failure)};
    }
    auto answered = answer_step(step, std::get<Network>(loaded), question, routes);
    if (auto* failure = std::get_if<RouteFailure>(&answered)) {
        return SweepFailure{step, folder, std::move(*failure)};
    }
    // Taking the rows from an rvalue moves them out of the variant instead of copying them.
    return std::get<std::vector<SweepRow>>(std::move(answered));
}

// Steps are numbered from 0 by the position of their folder, and the rows are appended step by
// step, so the result is already sorted by step.
std::variant<std::vector<SweepRow>, SweepFailure> sweep(
    std::span<const std::filesystem::path> folders, const SweepQuestion& question, bool routes) {
    std::vector<SweepRow> rows;
    for (std::size_t step = 0; step < folders.size(); ++step) {
        auto answered = sweep_step(step, folders[step], question, routes);
        if (auto* failure = std::get_if<SweepFailure>(&answered)) return std::move(*failure);
        // Not const, so that the rows can be moved into the common list below.
        auto& step_rows = std::get<std::vector<SweepRow>>(answered);
        try {
            rows.insert(rows.end(), std::make_move_iterator(step_rows.begin()),
                        std::make_move_iterator(step_rows.end()));
        } catch (const std::bad_alloc&) {
            // This failure arises outside answer_step(), so the step and folder are attached here.
            return SweepFailure{step, folders[step], out_of_memory()};
        }
    }
    return rows;
}

}  // namespace satroute
