// The library's face: load_network() and the queries of a loaded Network.
#include <cmath>
#include <mutex>
#include <new>

#include "csv_reader.h"
#include "graph.h"
#include "loader.h"
#include "quote.h"
#include "route.h"
#include "satroute/satroute.h"
#include "search.h"

namespace satroute {

// Joins the library's public calls to the loader, the graph and the searches. Loading fills one
// graph and freezes it before a Network owns it, and the queries then work on that graph. A route
// search leases a work space from a pool shared by threads, runs on node ids, and has its result
// turned into names before it is returned. A moved-from Network has a null impl_, which every
// query checks before it touches the graph.
struct Network::Impl {
    Graph graph;

    // Work spaces of finished searches, for the next ones: a search takes one (or makes one when
    // all are in use by other threads) and gives it back when done. A few are kept; the work
    // spaces of a burst of concurrent searches beyond those are released as the searches end.
    static constexpr std::size_t kSpareWorkspaces = 4;
    // Guards spare alone. It is held just while a lease takes or returns a work space, not during
    // the search, so searches of several threads can run side by side.
    std::mutex spare_mutex;
    std::vector<std::unique_ptr<SearchWorkspace>> spare;

    // Ties a work space to a scope: leaving a search by a return or an exception runs the
    // destructor, which gives it back. The lease keeps a reference to the Impl, which must
    // therefore outlive it.
    class Lease {
      public:
        explicit Lease(Impl& impl) : impl_(impl) {
            {
                const std::lock_guard lock(impl_.spare_mutex);
                if (!impl_.spare.empty()) {
                    workspace_ = std::move(impl_.spare.back());
                    impl_.spare.pop_back();
                }
            }
            // Made after the lock is released, so that the allocation does not hold up other
            // threads. If it throws, no lease exists, the destructor does not run, and the calling
            // query's handler reports the failure.
            if (!workspace_) workspace_ = std::make_unique<SearchWorkspace>();
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() {
            const std::lock_guard lock(impl_.spare_mutex);
            // With the pool full, workspace_ stays in the lease and is freed as a member after
            // this body, when the lock is already released. If six searches end with spare empty
            // and none starts, four work spaces are kept and two are freed.
            if (impl_.spare.size() >= kSpareWorkspaces) return;
            try {
                // A destructor is noexcept by default, so a bad_alloc from growing the vector has
                // to be caught here; letting it out would end the program.
                impl_.spare.push_back(std::move(workspace_));
            } catch (const std::bad_alloc&) {
                // No room to keep it: the work space goes, and a later search makes another.
            }
        }
        SearchWorkspace& operator*() const { return *workspace_; }

      private:
        Impl& impl_;
        std::unique_ptr<SearchWorkspace> workspace_;
    };
};

namespace {

Route named(const Graph& graph, const IdRoute& route) {
    Route named_route;
    named_route.nodes.reserve(route.nodes.size());
    for (const NodeId id : route.nodes)
        named_route.nodes.emplace_back(graph.name(id));
    named_route.cost = route.cost;
    return named_route;
}

LoadFailure open_failure(FileRole role, const std::filesystem::path& path, const OsError& error) {
    LoadFailure failure;
    failure.role = role;
    failure.path = path;
    failure.kind = LoadFailure::Kind::Open;
    failure.os_error = error.code;
    failure.detail = error.describe();
    return failure;
}

LoadFailure load_failure(FileRole role, const std::filesystem::path& path, const LoadError& error) {
    LoadFailure failure;
    failure.role = role;
    failure.path = path;
    failure.detail = error.describe();
    // There is no default case: a new LoadErrorKind without a case here would leave kind as
    // LoadFailure starts it, though detail is already filled.
    switch (error.kind) {
        case LoadErrorKind::ReadFailure:
            failure.kind = LoadFailure::Kind::Read;
            failure.os_error = error.os_error.code;
            return failure;  // no row to point at
        case LoadErrorKind::InvalidUtf8:
            failure.kind = LoadFailure::Kind::InvalidUtf8;
            break;
        case LoadErrorKind::FieldCount:
            failure.kind = LoadFailure::Kind::FieldCount;
            break;
        case LoadErrorKind::DecodeFailure:
            failure.kind = LoadFailure::Kind::Decode;
            break;
        case LoadErrorKind::TooManyNodes:
            failure.kind = LoadFailure::Kind::TooManyNodes;
            break;
        case LoadErrorKind::TooManyLinks:
            failure.kind = LoadFailure::Kind::TooManyLinks;
            break;
        case LoadErrorKind::OutOfMemory:
            failure.kind = LoadFailure::Kind::OutOfMemory;
            break;
    }
    // Reached by every listed kind but ReadFailure, whose early return leaves the position and the
    // field as LoadFailure starts them.
    failure.line = error.position.line;
    failure.byte = error.position.byte;
    failure.record = error.position.record;
    failure.field = error.field;
    return failure;
}

}  // namespace

bool operator==(const Node& a, const Node& b) noexcept {
    if (a.node_name != b.node_name) return false;
    if (a.node_neighbours.size() != b.node_neighbours.size()) return false;
    // Links are compared place by place, so the same links in another order make unequal nodes.
    // The size check above keeps index i valid in both lists.
    for (std::size_t i = 0; i < a.node_neighbours.size(); ++i) {
        if (a.node_neighbours[i].first != b.node_neighbours[i].first) return false;
        // With == instead, a NaN cost would make a node unequal to its own copy.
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
    // Reached just for a value outside the three enumerators, which a cast can produce; describe()
    // then says "link file".
    return "link";
}

std::string LoadFailure::describe() const {
    return std::string(role_name(role)) + " file " +
           quoted_for_message(path.string(), kShownPathBytes) + ": " + detail;
}

const Route* RouteTree::find(std::string_view goal) const noexcept {
    // A linear scan for the first route whose last node is the goal: a route A, B, C answers to
    // "C" but not to "B". Empty routes are skipped because back() needs an element. The pointer
    // returned is into routes and lasts until that vector changes.
    for (const Route& route : routes) {
        if (!route.nodes.empty() && route.nodes.back() == goal) return &route;
    }
    return nullptr;
}

Network::Network(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, because unique_ptr needs the full type to delete it. A
// move leaves the source's impl_ null.
Network::Network(Network&&) noexcept = default;
Network& Network::operator=(Network&&) noexcept = default;
Network::~Network() = default;

std::size_t Network::node_count() const noexcept {
    if (!impl_) return 0;  // moved from
    return impl_->graph.size();
}

std::uint64_t Network::link_count() const noexcept {
    if (!impl_) return 0;
    return impl_->graph.link_count();
}

bool Network::contains(std::string_view name) const noexcept {
    return impl_ && impl_->graph.find(name).has_value();
}

std::optional<Node> Network::node(std::string_view name) const {
    if (!impl_) return std::nullopt;
    const std::optional<NodeId> id = impl_->graph.find(name);
    if (!id) return std::nullopt;
    return impl_->graph.copy_node(*id);
}

std::vector<std::string> Network::node_names() const {
    std::vector<std::string> names;
    if (!impl_) return names;
    names.reserve(impl_->graph.size());
    for (NodeId id = 0; id < impl_->graph.size(); ++id)
        names.emplace_back(impl_->graph.name(id));
    return names;
}

namespace {

// The failure of a search that ran out of memory. The names are given if there is room for them.
RouteFailure out_of_memory(std::string_view from, std::string_view to) noexcept {
    RouteFailure failure;
    // Set before the names are copied, so that it holds even if a copy throws. The function is
    // noexcept, so a bad_alloc escaping it would end the program.
    failure.kind = RouteFailure::Kind::OutOfMemory;
    try {
        failure.from = std::string(from);
        failure.to = std::string(to);
    } catch (const std::bad_alloc&) {
        // Left empty.
    }
    return failure;
}

// What a moved-from network, which has no nodes, says of any route.
RouteFailure moved_from(std::string_view from, std::string_view to) {
    RouteFailure failure;
    failure.kind = RouteFailure::Kind::UnknownStart;
    failure.from = std::string(from);
    failure.to = std::string(to);
    return failure;
}

}  // namespace

std::variant<Route, RouteFailure> Network::route(std::string_view from, std::string_view to) const {
    if (!impl_) return moved_from(from, to);
    try {
        // Declared inside the try, so that unwinding returns the work space before the handler
        // runs and a failure to make one is caught too. This const method can still change the
        // pool, since a const unique_ptr gives access to a non-const Impl.
        const Impl::Lease workspace(*impl_);
        auto found = find_route(impl_->graph, from, to, *workspace);
        if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
        return named(impl_->graph, std::get<IdRoute>(found));
    } catch (const std::bad_alloc&) {
        return out_of_memory(from, to);
    }
}

namespace {

std::variant<RouteTree, RouteFailure> tree_of(
    const Graph& graph, std::string_view from,
    std::variant<std::vector<IdRoute>, RouteFailure> found) {
    if (auto* failure = std::get_if<RouteFailure>(&found)) return std::move(*failure);
    RouteTree tree;
    tree.start = std::string(from);
    const auto& routes = std::get<std::vector<IdRoute>>(found);
    tree.routes.reserve(routes.size());
    for (const IdRoute& route : routes)
        tree.routes.push_back(named(graph, route));
    return tree;
}

}  // namespace

std::variant<RouteTree, RouteFailure> Network::routes_from(std::string_view from) const {
    if (!impl_) return moved_from(from, {});
    try {
        const Impl::Lease workspace(*impl_);
        // The null pointer stands for no goal list. The other overload passes a pointer even when
        // its goals are empty, so the search can tell the two cases apart.
        return tree_of(impl_->graph, from,
                       find_routes_from(impl_->graph, from, nullptr, *workspace));
    } catch (const std::bad_alloc&) {
        return out_of_memory(from, {});
    }
}

std::variant<RouteTree, RouteFailure> Network::routes_from(
    std::string_view from, std::span<const std::string> goals) const {
    if (!impl_) return moved_from(from, {});
    try {
        // Views into the caller's strings, which last for the whole call, so no name is copied.
        // Built inside the try because the vector itself allocates.
        const std::vector<std::string_view> goal_views(goals.begin(), goals.end());
        const Impl::Lease workspace(*impl_);
        return tree_of(impl_->graph, from,
                       find_routes_from(impl_->graph, from, &goal_views, *workspace));
    } catch (const std::bad_alloc&) {
        return out_of_memory(from, {});
    }
}

std::variant<Network, LoadFailure> load_network(const std::filesystem::path& gateway_file,
                                                const std::filesystem::path& satellite_file,
                                                const std::filesystem::path& users_file) {
    try {
        return Network::load_files(gateway_file, satellite_file, users_file);
    } catch (const std::bad_alloc&) {
        // Out of memory outside a file's rows (which say where they ran out themselves).
        LoadFailure failure;
        failure.kind = LoadFailure::Kind::OutOfMemory;
        failure.role = FileRole::Gateway;
        return failure;
    }
}

std::variant<Network, LoadFailure> Network::load_files(const std::filesystem::path& gateway_file,
                                                       const std::filesystem::path& satellite_file,
                                                       const std::filesystem::path& users_file) {
    // All three are opened before any is read, as the command line does.
    auto gateway_rdr = LinkReader::open(gateway_file.string());
    if (auto* error = std::get_if<OsError>(&gateway_rdr)) {
        return open_failure(FileRole::Gateway, gateway_file, *error);
    }
    auto sats_rdr = LinkReader::open(satellite_file.string());
    if (auto* error = std::get_if<OsError>(&sats_rdr)) {
        return open_failure(FileRole::Satellite, satellite_file, *error);
    }
    auto users_rdr = LinkReader::open(users_file.string());
    if (auto* error = std::get_if<OsError>(&users_rdr)) {
        return open_failure(FileRole::User, users_file, *error);
    }

    auto impl = std::make_unique<Network::Impl>();
    // On failure impl is destroyed along with the rows loaded so far, so the caller does not get a
    // half-filled network.
    if (auto failure =
            load_link_files(std::get<LinkReader>(gateway_rdr), std::get<LinkReader>(sats_rdr),
                            std::get<LinkReader>(users_rdr), impl->graph)) {
        const std::filesystem::path& path = failure->role == FileRole::Gateway     ? gateway_file
                                            : failure->role == FileRole::Satellite ? satellite_file
                                                                                   : users_file;
        return load_failure(failure->role, path, failure->error);
    }
    // Comes after the last file and before the Network exists, so no query can meet a graph that
    // is still being filled.
    impl->graph.freeze();
    return Network(std::move(impl));
}

}  // namespace satroute
