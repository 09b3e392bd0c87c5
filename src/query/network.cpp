// The library's face: load_network() and the queries of a loaded Network.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <new>

#include "base/interrupt.h"
#include "base/quote.h"
#include "csv/csv_reader.h"
#include "graph/graph.h"
#include "load/loader.h"
#include "load/split_load.h"
#include "query/avoid_exclusions.h"
#include "query/closest_names.h"
#include "query/failure_kinds.h"
#include "query/file_role.h"
#include "query/header_hint.h"
#include "query/link_costs_of.h"
#include "query/network_core.h"
#include "query/network_impl.h"
#include "query/node_copy.h"
#include "query/route.h"
#include "satroute/satroute.h"
#include "search/search.h"

namespace satroute {

namespace {

Route named(const Graph& graph, const IdRoute& route) {
    Route named_route;
    named_route.nodes.reserve(route.nodes.size());
    for (const NodeId id : route.nodes)
        named_route.nodes.emplace_back(graph.name(id));
    named_route.cost = route.cost;
    named_route.length_km = route.length;
    // The delay is derived from the length, not from the cost, so it does not change its meaning
    // with the cost rule.
    named_route.delay_ms = propagation_delay_ms(route.length);
    return named_route;
}

// The failure of a file that could not be opened. No row was read, so the position fields keep
// their defaults and no hint is sought.
LoadFailure open_failure(FileRole role, const std::filesystem::path& path, const OsError& error) {
    LoadFailure failure;
    failure.role = role;
    failure.path = path;
    failure.kind = LoadFailure::Kind::Open;
    failure.os_error = error.code;
    failure.detail = error.describe();
    return failure;
}

// Turns a load error into the public failure. The kind decides how much is filled in: a read
// failure has only its system error, memory that ran out also has a position, and the other kinds
// get a hint as well.
LoadFailure load_failure(FileRole role, const std::filesystem::path& path, const LoadError& error) {
    LoadFailure failure;
    failure.role = role;
    failure.path = path;
    failure.detail = error.describe();
    failure.kind = load_failure_kind(error.kind);
    if (error.kind == LoadErrorKind::ReadFailure) {
        failure.os_error = error.os_error.code;
        return failure;  // no row to point at
    }
    failure.line = error.position.line;
    failure.byte = error.position.byte;
    failure.record = error.position.record;
    failure.field = error.field;
    // The hint opens the file again and allocates a buffer, which is no use when memory has just
    // run out.
    if (error.kind != LoadErrorKind::OutOfMemory) {
        // A missing cost column's message shows the header row already, and the header's fault
        // is not in Source, Dest or Range.
        const bool missing_column = error.kind == LoadErrorKind::DecodeFailure &&
                                    error.cause == DecodeCause::Message &&
                                    error.message.starts_with("missing field") &&
                                    error.message.find(", the cost column;") == std::string::npos;
        // Asked for with `missing_column` false too, because a UTF-16 file is recognised whatever
        // the failure was.
        failure.hint = header_hint(path, missing_column);
    }
    return failure;
}

}  // namespace

// Neighbours are compared position by position, so the same links in another order make the nodes
// unequal. Costs go through cost_equal() and not through the == of the number.
bool operator==(const Node& a, const Node& b) noexcept {
    if (a.node_name != b.node_name) return false;
    if (a.node_neighbours.size() != b.node_neighbours.size()) return false;
    for (std::size_t i = 0; i < a.node_neighbours.size(); ++i) {
        if (a.node_neighbours[i].first != b.node_neighbours[i].first) return false;
        if (!cost_equal(a.node_neighbours[i].second, b.node_neighbours[i].second)) return false;
    }
    return true;
}

std::string_view role_name(FileRole role) noexcept {
    switch (role) {
        case FileRole::Gateway:
            return "gateway";
        case FileRole::Satellite:
            return "satellite";
        case FileRole::User:
            return "user";
    }
    // Reached only by a value outside the enum; the word still reads well before "file" in a
    // message.
    return "link";
}

// Gives, for example, the words "gateway file", the quoted path, a colon and the detail, then "; "
// and the hint when there is one.
std::string LoadFailure::describe() const {
    std::string text = std::string(role_name(role)) + " file " +
                       quoted_for_message(path.string(), kShownPathBytes) + ": " + detail;
    if (!hint.empty()) text += "; " + hint;
    return text;
}

// The constructor, moves and destructor are defined here, where Impl is a complete type, because
// unique_ptr needs that to delete it. A move leaves `impl_` null, which is the state the queries
// below test for.
Network::Network(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
Network::Network(Network&&) noexcept = default;
Network& Network::operator=(Network&&) noexcept = default;
Network::~Network() = default;

std::size_t Network::node_count() const noexcept {
    if (!impl_) return 0;  // moved from
    return impl_->graph.size();
}

// A moved-from network has no graph to ask and answers with the weighted rule.
CostRule Network::cost_rule() const {
    if (!impl_) return CostRule::weighted();
    return cost_rule_of(impl_->graph.link_costs());
}

bool Network::has_lengths() const noexcept {
    return impl_ && impl_->graph.keeps_ranges();
}

std::uint64_t Network::link_count() const noexcept {
    if (!impl_) return 0;
    return impl_->graph.link_count();
}

bool Network::contains(std::string_view name) const noexcept {
    return impl_ && impl_->graph.find(name).has_value();
}

// A name that is not a node gives nullopt, as a moved-from network does.
std::optional<Node> Network::node(std::string_view name) const {
    if (!impl_) return std::nullopt;
    const std::optional<NodeId> id = impl_->graph.find(name);
    if (!id) return std::nullopt;
    return copy_node(impl_->graph, *id);
}

// The names are in id order, so names()[i] is the name that node_name(i) gives.
std::vector<std::string> Network::names() const {
    std::vector<std::string> names;
    if (!impl_) return names;
    names.reserve(impl_->graph.size());
    for (NodeId id = 0; id < impl_->graph.size(); ++id)
        names.emplace_back(impl_->graph.name(id));
    return names;
}

// There is no test for a moved-from network here: `index` must be below node_count(), which is 0
// for one, so no index is valid then.
std::string_view Network::node_name(std::size_t index) const noexcept {
    return impl_->graph.name(static_cast<NodeId>(index));
}

// The same precondition as node_name(): an index below node_count().
Network::LinkSpan Network::links_of(std::size_t index) const noexcept {
    const LinkList links = impl_->graph.links(static_cast<NodeId>(index));
    return LinkSpan{links.targets, links.costs};
}

// The index is the node's id, so it can be passed straight to node_name() and links_of().
std::optional<std::size_t> Network::node_index(std::string_view name) const noexcept {
    if (!impl_) return std::nullopt;
    return impl_->graph.find(name);
}

namespace {

// What `avoid` leaves out of `graph`; nothing to look up when it is empty, as it usually is.
Exclusions exclusions_of(const Graph& graph, const Avoid& avoid) {
    if (avoid.empty()) return {};
    return resolve(graph, avoid);
}

// The failure of a search that ran out of memory. The names are given if there is room for them.
RouteFailure out_of_memory(std::string_view start, std::string_view goal) noexcept {
    RouteFailure failure{.kind = RouteFailure::Kind::OutOfMemory};
    // The function is noexcept and runs when memory is already short, so a copy that throws must
    // be caught here or the program would terminate. If only the second copy fails, `start` is
    // still given.
    try {
        failure.start = std::string(start);
        failure.goal = std::string(goal);
    } catch (const std::bad_alloc&) {
        // Left empty.
    }
    return failure;
}

// What a moved-from network, which has no nodes, says of any route.
RouteFailure moved_from(std::string_view start, std::string_view goal) {
    return RouteFailure{.kind = RouteFailure::Kind::UnknownStart,
                        .start = std::string(start),
                        .goal = std::string(goal)};
}

// `failure` with the names closest to an unknown start or goal: a name that is a node (an
// avoided one) gets none, for it is spelt right.
RouteFailure with_suggestions(RouteFailure failure, const Graph& graph) {
    // Points into the parameter `failure`, so it is used before that is returned. Other kinds of
    // failure leave it null and pass through unchanged.
    const std::string* asked = failure.kind == RouteFailure::Kind::UnknownStart  ? &failure.start
                               : failure.kind == RouteFailure::Kind::UnknownGoal ? &failure.goal
                                                                                 : nullptr;
    // The search for names allocates too. Callers run this inside their try blocks, so running out
    // here turns the answer into an OutOfMemory failure.
    if (asked != nullptr && !graph.find(*asked)) failure.suggestions = closest_names(graph, *asked);
    return failure;
}

}  // namespace

std::vector<std::string> Network::closest_names(std::string_view name, std::size_t most) const {
    if (!impl_) return {};
    // The qualifier is needed: inside the class the plain name finds this member, which hides the
    // free function.
    return satroute::closest_names(impl_->graph, name, most);
}

// Looks at each node's marks, so the cost grows with the whole network, not with the number of
// gateways. The result is in node order.
std::vector<std::string> Network::gateways() const {
    std::vector<std::string> names;
    if (!impl_) return names;
    for (NodeId id = 0; id < impl_->graph.size(); ++id) {
        if (impl_->graph.has_role(id, Graph::kGateway)) names.emplace_back(impl_->graph.name(id));
    }
    return names;
}

std::vector<std::string> Network::users() const {
    std::vector<std::string> names;
    if (!impl_) return names;
    for (NodeId id = 0; id < impl_->graph.size(); ++id) {
        if (impl_->graph.has_role(id, Graph::kUser)) names.emplace_back(impl_->graph.name(id));
    }
    return names;
}

// Searches by id and turns the ids into names only for a route that was found. Failures come back
// as values: an unknown name gets suggestions, and memory that runs out is caught here.
std::variant<Route, RouteFailure> Network::route(std::string_view start, std::string_view goal,
                                                 const Avoid& avoid) const {
    if (!impl_) return moved_from(start, goal);
    try {
        // Declared inside the try block, so a failure to make it is caught as well, and it is
        // destroyed before the handler runs.
        const Impl::Lease workspace(*impl_);
        auto found =
            find_route(impl_->graph, start, goal, *workspace, exclusions_of(impl_->graph, avoid));
        if (auto* failure = std::get_if<RouteFailure>(&found))
            return with_suggestions(std::move(*failure), impl_->graph);
        return named(impl_->graph, std::get<IdRoute>(found));
    } catch (const std::bad_alloc&) {
        return out_of_memory(start, goal);
    }
}

// The same search as route(), but the names along the way are not collected, which suits callers
// that need only the numbers.
std::variant<RouteCost, RouteFailure> Network::route_cost(std::string_view start,
                                                          std::string_view goal,
                                                          const Avoid& avoid) const {
    if (!impl_) return moved_from(start, goal);
    try {
        const Impl::Lease workspace(*impl_);
        auto found =
            find_route(impl_->graph, start, goal, *workspace, exclusions_of(impl_->graph, avoid));
        if (auto* failure = std::get_if<RouteFailure>(&found))
            return with_suggestions(std::move(*failure), impl_->graph);
        const IdRoute& route = std::get<IdRoute>(found);
        // A route over n nodes has n - 1 links: three nodes give 2. This relies on a found route
        // having at least one node, since 0 - 1 would wrap round.
        return RouteCost{route.cost, route.nodes.size() - 1, route.length,
                         propagation_delay_ms(route.length)};
    } catch (const std::bad_alloc&) {
        return out_of_memory(start, goal);
    }
}

namespace {

using TreeData = std::shared_ptr<const detail::RouteTreeData>;

// Packs a finished search into the shared, read-only data behind a RouteTree. A failure is passed
// on as it is, and the callers add the suggestions.
std::variant<TreeData, RouteFailure> tree_of(std::shared_ptr<const NetworkCore> core,
                                             std::string_view start,
                                             std::variant<SearchTree, RouteFailure> found) {
    if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
    auto data = std::make_shared<detail::RouteTreeData>();
    // Shares ownership of the core, so the core lives as long as the tree does, even if the
    // Network is destroyed first.
    data->core = std::move(core);
    data->start = std::string(start);
    data->tree = std::move(std::get<SearchTree>(found));
    // Refers to the tree in its final place; `found` has been moved from by now and must not be
    // read.
    const SearchTree& tree = data->tree;
    data->by_node.reserve(tree.routes.size());
    for (std::uint32_t i = 0; i < tree.routes.size(); ++i)
        data->by_node.emplace_back(tree.entries[tree.routes[i]].node, i);
    // Orders the routes by node while keeping each one's position in `routes`. Routes ending at
    // nodes 7, 2 and 5 are stored as (7,0), (2,1), (5,2) and become (2,1), (5,2), (7,0).
    std::sort(data->by_node.begin(), data->by_node.end());
    return data;
}

}  // namespace

std::variant<RouteTree, RouteFailure> Network::routes_from(std::string_view start,
                                                           const Avoid& avoid) const {
    // A tree has no single goal, so the goal in its failures is left empty.
    if (!impl_) return moved_from(start, {});
    try {
        const Impl::Lease workspace(*impl_);
        // The null pointer means that no list of goals was given. The overload with goals passes a
        // pointer even when its list is empty, so the two calls stay distinct.
        auto made = tree_of(impl_->core, start,
                            find_routes_from(impl_->graph, start, nullptr, *workspace,
                                             exclusions_of(impl_->graph, avoid)));
        if (auto* failure = std::get_if<RouteFailure>(&made))
            return with_suggestions(std::move(*failure), impl_->graph);
        return RouteTree(std::move(std::get<TreeData>(made)));
    } catch (const std::bad_alloc&) {
        return out_of_memory(start, {});
    }
}

std::variant<RouteTree, RouteFailure> Network::routes_from(std::string_view start,
                                                           std::span<const std::string> goals,
                                                           const Avoid& avoid) const {
    if (!impl_) return moved_from(start, {});
    try {
        const std::vector<std::string_view> goal_views(goals.begin(), goals.end());
        // The explicit span type selects the overload below, which does the search. The views
        // point into the caller's strings, which outlive this call.
        return routes_from(start, std::span<const std::string_view>(goal_views), avoid);
    } catch (const std::bad_alloc&) {
        return out_of_memory(start, {});
    }
}

std::variant<RouteTree, RouteFailure> Network::routes_from(std::string_view start,
                                                           std::span<const std::string_view> goals,
                                                           const Avoid& avoid) const {
    if (!impl_) return moved_from(start, {});
    try {
        // The search takes a pointer to a vector, so the span's views are copied into one; the
        // characters themselves are not copied.
        const std::vector<std::string_view> goal_views(goals.begin(), goals.end());
        const Impl::Lease workspace(*impl_);
        auto made = tree_of(impl_->core, start,
                            find_routes_from(impl_->graph, start, &goal_views, *workspace,
                                             exclusions_of(impl_->graph, avoid)));
        if (auto* failure = std::get_if<RouteFailure>(&made))
            return with_suggestions(std::move(*failure), impl_->graph);
        return RouteTree(std::move(std::get<TreeData>(made)));
    } catch (const std::bad_alloc&) {
        return out_of_memory(start, {});
    }
}

// Finds routes from the nodes to the given goals by searching over reversed links. The goals are
// resolved first, so a misspelt one is reported before the reverse links are asked for.
std::variant<GoalTree, RouteFailure> Network::routes_to(std::span<const std::string> goals,
                                                        const Avoid& avoid) const {
    if (!impl_) return GoalTree();  // no nodes, so none reaches a goal
    try {
        std::vector<NodeId> goal_ids;
        // Stops at the first goal that is not a node. Order and duplicates are kept in `goal_ids`
        // as given.
        for (const std::string& goal : goals) {
            const auto id = impl_->graph.find(goal);
            if (!id) {
                return with_suggestions(
                    RouteFailure{.kind = RouteFailure::Kind::UnknownGoal, .goal = goal},
                    impl_->graph);
            }
            goal_ids.push_back(*id);
        }
        const ReverseLinks* reverse = nullptr;
        // Only an interruption is handled here, as its own kind of failure. A bad_alloc from the
        // same call passes on to the outer handler.
        try {
            reverse = &impl_->core->reverse_links();
        } catch (const SearchInterrupted&) {
            // Built again by the next call: an unfinished build is not kept.
            return RouteFailure{RouteFailure::Kind::Interrupted, {}, {}, {}, {}, 0.0};
        }
        // Taken after the reverse links are ready, so no workspace is held while they are being
        // built.
        const Impl::Lease workspace(*impl_);
        auto found = find_routes_to(impl_->graph, *reverse, goal_ids, *workspace,
                                    exclusions_of(impl_->graph, avoid));
        // No suggestions are added: the goals were all found in the graph above, so none of them
        // is misspelt.
        if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
        // Holds the core as well as the table, so the result can outlive this Network.
        auto data = std::make_shared<detail::GoalTreeData>();
        data->core = impl_->core;
        data->table = std::move(std::get<GoalTable>(found));
        return GoalTree(std::move(data));
    } catch (const std::bad_alloc&) {
        // With several goals there is no one name to report, so both are left empty.
        return out_of_memory({}, {});
    }
}

std::variant<Network, LoadFailure> load_network(const std::filesystem::path& gateway_file,
                                                const std::filesystem::path& satellite_file,
                                                const std::filesystem::path& users_file) {
    return load_network(gateway_file, satellite_file, users_file, LoadOptions{});
}

std::variant<Network, LoadFailure> load_network(const std::filesystem::path& gateway_file,
                                                const std::filesystem::path& satellite_file,
                                                const std::filesystem::path& users_file,
                                                const LoadOptions& options) {
    return Network::load_files(gateway_file, satellite_file, users_file, options);
}

std::variant<Network, LoadFailure> Network::load_files(const std::filesystem::path& gateway_file,
                                                       const std::filesystem::path& satellite_file,
                                                       const std::filesystem::path& users_file,
                                                       const LoadOptions& options) {
    // The explicit return type keeps this a reference. A deduced one would copy the path on each
    // call, and a copy can run out of memory.
    const auto path_of = [&](FileRole role) -> const std::filesystem::path& {
        return role == FileRole::Gateway     ? gateway_file
               : role == FileRole::Satellite ? satellite_file
                                             : users_file;
    };
    // Where the load is, for memory that runs out outside a file's rows (which say where they
    // ran out themselves): opening a file, or making the network once the last row is in.
    FileRole at = FileRole::Gateway;
    // A pointer to a literal, so changing it later takes no memory. It stands outside the try
    // block, as `at` does, so that the handler can read both.
    const char* doing = "out of memory while opening the file";
    try {
        // All three are opened before any is read, as the command line does.
        auto gateway_rdr = CsvReader::open(gateway_file.string());
        if (auto* error = std::get_if<OsError>(&gateway_rdr)) {
            return open_failure(FileRole::Gateway, gateway_file, *error);
        }
        // Moved on before the next open, so that memory running out there is blamed on the right
        // file.
        at = FileRole::Satellite;
        auto sats_rdr = CsvReader::open(satellite_file.string());
        if (auto* error = std::get_if<OsError>(&sats_rdr)) {
            return open_failure(FileRole::Satellite, satellite_file, *error);
        }
        at = FileRole::User;
        auto users_rdr = CsvReader::open(users_file.string());
        if (auto* error = std::get_if<OsError>(&users_rdr)) {
            return open_failure(FileRole::User, users_file, *error);
        }

        // The cost rule and whether Ranges are kept are settled here, before the first row is
        // added. A file that fails to open returns earlier, without a graph having been made.
        Graph graph(Capacity::current(), link_costs_of(options.cost, options.lengths));
        // A thread count of 0 stands for the default number. The failure carries the load layer's
        // own role, which is translated to find the public role and the path.
        if (auto failure =
                load_link_files(std::get<CsvReader>(gateway_rdr), std::get<CsvReader>(sats_rdr),
                                std::get<CsvReader>(users_rdr), graph,
                                options.threads == 0 ? default_load_threads() : options.threads)) {
            const FileRole role = file_role(failure->role);
            return load_failure(role, path_of(role), failure->error);
        }
        // `at` is still the user file here, so memory that runs out from now on is reported
        // against that file with this text.
        doing = "out of memory after the last row, while making the network";
        // freeze() is given the interrupt test and returns false when it stopped early; the
        // unfinished graph is then dropped with this scope.
        if (!graph.freeze(&interrupt_requested)) {
            // Asked to stop while the links were laid out: as a read that was interrupted, the
            // last file's.
            LoadError interrupted;
            interrupted.os_error = OsError::from_errno(EINTR);
            return load_failure(FileRole::User, users_file, interrupted);
        }
        // The graph is moved into the Impl and is not usable here afterwards. Making the Impl
        // allocates, which the handler below covers.
        return Network(std::make_unique<Network::Impl>(std::move(graph)));
    } catch (const std::bad_alloc&) {
        LoadFailure failure;
        failure.kind = LoadFailure::Kind::OutOfMemory;
        failure.role = at;
        // Copying the path or the text can run out of memory again. The kind and role are set
        // before this block because they need none.
        try {
            failure.path = path_of(at);
            failure.detail = doing;
        } catch (const std::bad_alloc&) {
            // Left empty: the kind and role still say what happened.
        }
        return failure;
    }
}

}  // namespace satroute
