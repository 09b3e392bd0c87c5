// A sweep's steps: loading a step's folder and answering the question there.
#include <cerrno>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string_view>

#include "base/quote.h"
#include "query/network_core.h"
#include "satroute/sweep.h"
#include "sweep/route_digest.h"
#include "sweep/step_table.h"

namespace satroute {
namespace {

using detail::StepTableData;

// Turns the folders of a sweep into rows that say, for each start asked about, which goal it
// reaches and at what cost. Control runs from sweep() through sweep_step() to load_step() and then
// answer_step(), which picks best_gateways() or pair_routes() by the kind of question. The first
// fills a StepTableData directly from the network's goal tree, while the second builds SweepRows
// that are then made into a table. Failures come back as values in variants, and the first one
// ends the sweep without returning the rows gathered so far.
constexpr double kNoCost = std::numeric_limits<double>::infinity();

// The goal stays unset, which marks the row as having no route. The infinite measures keep it from
// reading as a free route of zero length.
SweepRow row_without_route(std::size_t step, std::string start) {
    SweepRow row;
    row.step = step;
    row.start = std::move(start);
    row.cost = kNoCost;
    row.length_km = kNoCost;
    row.delay_ms = kNoCost;
    return row;
}

// `names` runs from start to goal, both included, and must not be empty, because the hop count
// below would wrap around.
void set_route(SweepRow& row, std::string_view goal, std::vector<std::string> names, double cost,
               double length_km, bool keep_names) {
    row.goal = std::string(goal);
    row.cost = cost;
    row.length_km = length_km;
    row.delay_ms = propagation_delay_ms(length_km);
    // Three names, such as A, B, C, make 2 hops; a start that is its own goal makes 0.
    row.hops = names.size() - 1;
    // The digest has to be taken before the names are moved away below. It is kept even without
    // the names, so routes can still be compared.
    row.route_key = route_digest(names);
    if (keep_names) row.route = std::move(names);
}

// The names of a table made from a network, numbered in order of first use, by node id; each
// with its next hop in the table's tree (none until route() sets it).
class TableNames {
  public:
    // One slot per graph node, with kNoName meaning that the node has no number yet.
    TableNames(const Graph& graph, StepTableData& table)
        : graph_(graph), table_(table), index_(graph.size(), StepTableData::kNoName) {}
    // Returns the node's number in the table and gives it the next free one on first use: the
    // first node asked for gets 0, the next new one 1, and asking again returns the same number.
    std::uint32_t operator()(NodeId id) {
        std::uint32_t& at = index_[id];
        if (at == StepTableData::kNoName) {
            at = static_cast<std::uint32_t>(table_.names.size());
            table_.names.emplace_back(graph_.name(id));
            // `names` and `next` grow together, so an index into one is valid in the other.
            table_.next.push_back(StepTableData::kNoName);
        }
        return at;
    }
    // Names every node of the route from `id` (which reaches a goal) and links each to the
    // next, up to the first already linked: the index of `id`.
    std::uint32_t route(NodeId id, const GoalTable& goals) {
        const std::uint32_t first = (*this)(id);
        std::uint32_t at = first;
        // Stopping at a linked node is enough, as the call that linked it went on until the goal
        // or another linked node. Say A, S, T, G were linked as 0, 1, 2, 3 and B's route is B, T,
        // G: B becomes 4, next[4] is set to 2, and the loop ends because T already has its link.
        // The goal has no next hop, so its own link stays kNoName.
        for (NodeId node = id;
             goals.next[node] != kNone && table_.next[at] == StepTableData::kNoName;
             node = goals.next[node]) {
            const std::uint32_t next = (*this)(goals.next[node]);
            table_.next[at] = next;
            at = next;
        }
        return first;
    }

  private:
    const Graph& graph_;
    StepTableData& table_;
    std::vector<std::uint32_t> index_;
};

std::variant<StepTableData, RouteFailure> best_gateways(std::size_t step, const Network& network,
                                                        const BestGateway& question, bool routes) {
    // One tree towards the whole set of gateways serves all users, so there is no search per user.
    auto found = network.routes_to(network.gateways(), question.avoid);
    if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
    const GoalTree& tree = std::get<GoalTree>(found);
    StepTableData table;
    table.step = step;
    table.routes = routes;
    const detail::GoalTreeData* data = detail::GoalTreeAccess::data(tree);
    if (data == nullptr) return table;  // a network moved from: no users
    const Graph& graph = data->core->graph();
    const GoalTable& goals = data->table;
    // Every route's digest, by node id: the table's order puts each node's next hop before it.
    std::vector<std::uint64_t> digests(graph.size(), 0);
    // Each digest extends that of the next hop, so a shared tail is digested once. For the route
    // U, S, G the order gives G (from 0), then S (from G's digest), then U (from S's).
    for (const NodeId id : goals.order) {
        const NodeId next = goals.next[id];
        digests[id] = route_digest_step(graph.name(id), next == kNone ? 0 : digests[next]);
    }
    // The users in the order of Network::users().
    std::size_t users = 0;
    // Counted beforehand so that the arrays with one entry per user are allocated once. For the
    // names this is only a starting size, since the other nodes on the routes are named too.
    for (NodeId id = 0; id < graph.size(); ++id)
        users += graph.has_role(id, Graph::kUser) ? 1 : 0;
    table.rows.reserve(users);
    table.names.reserve(users);
    table.next.reserve(users);
    if (routes) table.route_ends.reserve(users);
    TableNames name(graph, table);
    for (NodeId id = 0; id < graph.size(); ++id) {
        if (!graph.has_role(id, Graph::kUser)) continue;
        StepTableData::Row& row = table.rows.emplace_back();
        if (!goals.reaches(id)) {
            row.start = name(id);
            row.cost = kNoCost;
            row.length_km = kNoCost;
        } else {
            // This call numbers the start and the rest of its route, with the links between them.
            row.start = name.route(id, goals);
            row.goal = name(goals.goal[id]);
            row.cost = goals.cost[id];
            row.length_km = goals.length[id];
            row.hops = goals.hops[id];
            row.route_key = route_key(digests[id]);
            if (routes) {
                // Writes the whole route, goal included; the goal is the node without a next hop.
                for (NodeId at = id; at != kNone; at = goals.next[at])
                    table.route_names.push_back(name(at));
            }
        }
        // Pushed for users without a route as well, so that entry i belongs to row i. Routes of 3,
        // 0 and 4 names give the ends 3, 3, 7, and the second user's range is empty.
        if (routes) table.route_ends.push_back(table.route_names.size());
    }
    return table;
}

// Gives one row per pair, in the order of the question, and searches for each pair separately.
// Repeated pairs give repeated rows.
std::variant<std::vector<SweepRow>, RouteFailure> pair_routes(std::size_t step,
                                                              const Network& network,
                                                              const Pairs& question, bool routes) {
    std::vector<SweepRow> rows;
    rows.reserve(question.pairs.size());
    for (const auto& [start, goal] : question.pairs) {
        auto found = network.route(start, goal, question.avoid);
        if (auto* failure = std::get_if<RouteFailure>(&found)) {
            using Kind = RouteFailure::Kind;
            // A missing route or an unknown name is an answer about this pair alone and becomes a
            // row without a route. Another kind of failure ends the whole step.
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
        set_route(row, goal, std::move(route.nodes), route.cost, route.length_km, routes);
    }
    return rows;
}

// Only the kind is set. The start stays empty, and SweepFailure::describe() relies on that.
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
    // An empty start means the memory ran out outside a particular route, as in out_of_memory(),
    // so the message speaks of the step instead.
    if (route.kind == RouteFailure::Kind::OutOfMemory && route.start.empty()) {
        return text + "out of memory while answering the step";
    }
    return text + route.describe();
}

std::variant<Network, LoadFailure> load_step(const std::filesystem::path& folder) {
    return load_step(folder, CostRule{});
}

std::variant<Network, LoadFailure> load_step(const std::filesystem::path& folder,
                                             const CostRule& cost) {
    // An empty name would put the step's files in the working directory.
    if (folder.empty()) {
        LoadFailure failure;
        failure.kind = LoadFailure::Kind::Open;
        // The same error the system reports for opening an empty path.
        failure.os_error = ENOENT;
        failure.detail =
            "the step folder's name is empty: name the folder (\".\" for the working directory)";
        return failure;
    }
    LoadOptions options;
    options.cost = cost;
    return load_network(folder / kStepGatewayFile, folder / kStepSatelliteFile,
                        folder / kStepUserFile, options);
}

std::variant<StepTable, RouteFailure> answer_step(std::size_t step, const Network& network,
                                                  const SweepQuestion& question,
                                                  SweepOptions options) {
    // Running out of memory while answering becomes a returned failure; other exceptions pass
    // through to the caller.
    try {
        // A question that is not a BestGateway has to hold Pairs, or std::get below throws.
        if (const auto* best = std::get_if<BestGateway>(&question)) {
            auto answered = best_gateways(step, network, *best, options.routes);
            if (auto* failure = std::get_if<RouteFailure>(&answered)) return std::move(*failure);
            return detail::StepTableAccess::make(std::get<StepTableData>(std::move(answered)));
        }
        // The names of every route, shown or not, so that the table can compare routes.
        auto answered = pair_routes(step, network, std::get<Pairs>(question), true);
        if (auto* failure = std::get_if<RouteFailure>(&answered)) return std::move(*failure);
        return make_step_table(step, std::get<std::vector<SweepRow>>(answered), options.routes);
    } catch (const std::bad_alloc&) {
        return out_of_memory();
    }
}

// The network lives only for this call, so a sweep holds one loaded network at a time.
std::variant<StepTable, SweepFailure> sweep_step(std::size_t step,
                                                 const std::filesystem::path& folder,
                                                 const SweepQuestion& question,
                                                 SweepOptions options) {
    auto loaded = load_step(folder, options.cost);
    if (auto* failure = std::get_if<LoadFailure>(&loaded)) {
        // The step and folder are added here because neither the load failure nor the route
        // failure is given them; describe() puts them before the message.
        return SweepFailure{step, folder, std::move(*failure)};
    }
    auto answered = answer_step(step, std::get<Network>(loaded), question, options);
    if (auto* failure = std::get_if<RouteFailure>(&answered)) {
        return SweepFailure{step, folder, std::move(*failure)};
    }
    return std::get<StepTable>(std::move(answered));
}

// A step's number is its folder's position, from 0, so the order of the folders decides which
// steps are neighbours. No folders give an empty list.
std::variant<std::vector<SweepRow>, SweepFailure> sweep(
    std::span<const std::filesystem::path> folders, const SweepQuestion& question,
    SweepOptions options) {
    std::vector<SweepRow> rows;
    for (std::size_t step = 0; step < folders.size(); ++step) {
        auto answered = sweep_step(step, folders[step], question, options);
        if (auto* failure = std::get_if<SweepFailure>(&answered)) return std::move(*failure);
        // The rows share the table, where their routes can be walked.
        const auto& table = std::get<StepTable>(answered);
        // The try block in answer_step() does not cover gathering the rows, so memory running out
        // here is turned into a failure of the current step separately.
        try {
            rows.reserve(rows.size() + table.size());
            for (std::size_t i = 0; i < table.size(); ++i)
                rows.push_back(table.row(i));
        } catch (const std::bad_alloc&) {
            return SweepFailure{step, folders[step], out_of_memory()};
        }
    }
    return rows;
}

}  // namespace satroute
