// satroute: cheapest relay routes through a satellite network, as a library.
//
// Load the three link files of a network once with load_network(), then ask for as many routes
// as you like: Network::route() for one start and goal, Network::routes_from() for one start and
// every node it reaches (or a list of goals) in a single search, Network::routes_to() for every
// node's cheapest route to the nearest of a set of goals (every user's best gateway, a forwarding
// table) in a single search. Any query can leave out nodes and links (Avoid). Failures are values,
// never exceptions or an ended process: load_network() gives a LoadFailure, a route a RouteFailure,
// and each says in one line what went wrong (describe()).
//
//     auto loaded = satroute::load_network("gateways.csv", "satellites.csv", "users.csv");
//     if (auto* failure = std::get_if<satroute::LoadFailure>(&loaded)) { ... }
//     const auto& network = std::get<satroute::Network>(loaded);
//     auto found = network.route("UT_Wellington", "GW_Madrid");
//     if (auto* route = std::get_if<satroute::Route>(&found)) { route->nodes, route->cost }
//
// The loading rules are those of the satroute command: the gateway file is loaded first with
// each row read backwards (a row "GW,SAT,range" gives the link SAT -> GW), then the satellite
// file, then the user file; every row adds a link, also a repeated one; a link costs its range
// times the weight of its target's class (2.718, 3.141 or 4.04 for a name ending in a digit
// 0/3/6/9, 1/4/7 or 2/5/8; 1999.9 for any other name). Routes are the command's routes, byte for
// byte: the same search, the same choice among routes of equal cost.
//
// Threads: a loaded Network never changes. route(), routes_from() and every other const member
// may be called from any number of threads at once on the same Network. Networks are independent
// of each other and of the command line's own state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "satroute/version.h"

// Everything declared here is the library's interface: exported from the shared library, which
// is built with hidden visibility so that nothing else of it is.
#pragma GCC visibility push(default)

namespace satroute {

// A node of the network and its outgoing links (target name, link cost) in load order.
struct Node {
    std::string node_name;
    std::vector<std::pair<std::string, double>> node_neighbours;

    // Equal names and equal link lists; costs compare as numbers, except that NaN equals NaN.
    friend bool operator==(const Node& a, const Node& b) noexcept;
};

// A route: the names of its nodes from the start to the goal, both included, and its total cost
// (the link costs added in route order, as the search added them).
struct Route {
    std::vector<std::string> nodes;
    double cost = 0.0;
};

// Which of the three link files.
enum class FileRole { Gateway, Satellite, User };

// "gateway", "satellite" or "user".
[[nodiscard]] std::string_view role_name(FileRole role) noexcept;

// Why a network could not be loaded: the first failure met, in load order.
struct LoadFailure {
    enum class Kind {
        Open,          // the file could not be opened; os_error is set
        Read,          // reading the file failed; os_error is set
        InvalidUtf8,   // a row is not valid UTF-8; field is set
        FieldCount,    // a row has another number of fields than the header row
        Decode,        // a row does not decode: a missing or repeated column, a bad Range
        TooManyNodes,  // the network has more names than a node id can hold
        TooManyLinks,  // the network has more links than a link index can hold
        OutOfMemory,   // no memory was left to load the row
    };

    FileRole role = FileRole::Gateway;
    std::filesystem::path path;
    Kind kind = Kind::Open;
    int os_error = 0;                     // errno, for Open and Read; 0 otherwise
    std::optional<std::uint64_t> line;    // the row's first line, from 1
    std::optional<std::uint64_t> byte;    // the row's first byte in the file, from 0
    std::optional<std::uint64_t> record;  // the row's record number; the header row is 0
    std::optional<std::size_t> field;     // the field at fault, from 0, where one is
    std::string detail;  // what the command line prints after its "Error Parsing ... Data.: ",
                         // e.g. "field count error at line 4 (byte 42, record 3): expected 3
                         // fields, found 2"; for Open, the system's message, e.g. "No such file
                         // or directory (os error 2)"

    // One line naming the file, its role and the detail, e.g.
    // user file "users.csv": field count error at line 4 (byte 42, record 3): expected 3 ...
    [[nodiscard]] std::string describe() const;
};

// Why a route could not be given.
struct RouteFailure {
    enum class Kind {
        UnknownStart,  // no node has the start's name (or the start is avoided)
        NoRoute,       // the goal is a node, but not reachable from the start
        UnknownGoal,   // no node has the goal's name (or the goal is avoided); described as
                       // NoRoute is, in the command line's words
        NegativeLink,  // the search met a link of negative cost (link_from, link_to, link_cost)
        OutOfMemory,   // no memory was left for the search or its result
        Interrupted,   // the thread's InterruptCheck ended the search
    };

    Kind kind = Kind::NoRoute;
    std::string from;  // the start asked for
    std::string to;    // the goal asked for (empty for routes_from)
    std::string link_from;
    std::string link_to;
    double link_cost = 0.0;

    // The command line's message, e.g. no route from "UT_Wellington" to "GW_Nowhere" (for
    // NoRoute and UnknownGoal alike)
    [[nodiscard]] std::string describe() const;
};

// What a query leaves out, as if those nodes and links were not in the network: every link from
// or to an avoided node, and every link from `first` to `second` of an avoided pair (repeated
// links included). Names the network does not have are ignored. The network itself is not
// changed: other queries, on other threads too, see it whole.
struct Avoid {
    std::vector<std::string> nodes;
    std::vector<std::pair<std::string, std::string>> links;  // (source, target)

    [[nodiscard]] bool empty() const noexcept { return nodes.empty() && links.empty(); }
};

// A route's cost and length without its names: the same numbers as the Route.
struct RouteCost {
    double cost = 0.0;
    std::size_t hops = 0;  // links on the route: its node count less one
};

namespace detail {
struct RouteTreeData;
struct GoalTreeData;
struct GoalTreeAccess;
}  // namespace detail

// One search from a start: the route to each node it settled (or to each goal asked for that it
// settled), in the order it settled them, the start first when it is among them. Each route
// agrees exactly with Network::route(start, that node). The tree keeps each settled node's
// predecessor, cost and hop count, not its route: memory grows with the nodes settled, and a
// route's names are made when asked for. Copies share the same data; a tree keeps what it needs
// of its network alive, so it may outlive the Network.
class RouteTree {
  public:
    RouteTree();  // empty, from no start

    // The start asked for.
    [[nodiscard]] const std::string& start() const noexcept;
    // Number of routes held.
    [[nodiscard]] std::size_t size() const noexcept;
    // The goal of the i-th route (i < size()), by reference to the network's name.
    [[nodiscard]] std::string_view goal(std::size_t i) const noexcept;
    // The i-th route, its names made now (linear in its hops).
    [[nodiscard]] Route route(std::size_t i) const;
    // The i-th route's cost and hops, in constant time.
    [[nodiscard]] RouteCost cost(std::size_t i) const noexcept;
    // Which route leads to `goal`, if the tree holds one.
    [[nodiscard]] std::optional<std::size_t> index(std::string_view goal) const noexcept;
    // The route to `goal`, or nothing when the tree holds none.
    [[nodiscard]] std::optional<Route> find(std::string_view goal) const;

  private:
    friend class Network;
    explicit RouteTree(std::shared_ptr<const detail::RouteTreeData> data) noexcept;
    std::shared_ptr<const detail::RouteTreeData> data_;
};

// One search toward a set of goals from every node at once: for each node that reaches a goal,
// its cheapest route to the nearest one. The goals are in it too (goal: itself, 0 hops, cost 0).
//
// Costs: a route's cost is its link costs added in route order from its start, as Network::route
// adds them; so where both give the same route, the costs are equal to the bit. (The search
// itself adds them from the goal backwards; the route it picks is the cheapest by those sums,
// which can differ from the forward ones in the last bits.)
//
// Ties: the search starts from the goals in the order given and takes nodes in order of cost;
// among nodes of equal cost, the one it reached first. It follows the links into a node ordered
// by their source (in order of first appearance in the files), then in load order, and a node
// keeps the first next hop that gave it its least cost. Among parallel links the cheapest one
// counts. So a node whose cheapest routes lead to several goals gets the goal the search reached
// it from first, and the result never depends on threads or memory.
//
// Memory: 24 bytes for each node of the network. Copies share the same data, and a tree keeps
// what it needs of its network alive.
class GoalTree {
  public:
    GoalTree();  // empty

    // One node's entry. Names are views of the network's names.
    struct Row {
        std::string_view node;
        std::string_view goal;
        std::optional<std::string_view> next_hop;  // none for a goal
        double cost = 0.0;
        std::size_t hops = 0;
    };

    // Number of nodes that reach a goal, goals included.
    [[nodiscard]] std::size_t size() const noexcept;
    // The i-th of them (i < size()): the goals first, then the others in the order the search
    // took them, except the nodes that no link of the network leads into (users, in practice):
    // the search never needs to queue those, and they come last, in the order it reached them.
    [[nodiscard]] Row row(std::size_t i) const noexcept;
    // The entry of the node of that name, or nothing when it reaches no goal or is no node.
    [[nodiscard]] std::optional<Row> find(std::string_view node) const noexcept;
    // Why a node has no entry.
    enum class Missing {
        NotANode,       // no node of the network has that name
        ReachesNoGoal,  // the node is in the network, but no route leads from it to a goal
    };
    // The entry of the node of that name, or why there is none.
    [[nodiscard]] std::variant<Row, Missing> lookup(std::string_view node) const noexcept;
    // The words for it, e.g. node "GW_X" is not in the network, or no route from "UT_Oslo" to
    // any of the goals.
    [[nodiscard]] static std::string describe(Missing why, std::string_view node);
    [[nodiscard]] bool contains(std::string_view node) const noexcept;
    // The route from `node` to its goal (following next hops), or nothing as for find().
    [[nodiscard]] std::optional<Route> route(std::string_view node) const;

  private:
    friend class Network;
    friend struct detail::GoalTreeAccess;  // the library's own sweeps
    explicit GoalTree(std::shared_ptr<const detail::GoalTreeData> data) noexcept;
    [[nodiscard]] Row row_of(std::uint32_t id) const noexcept;
    std::shared_ptr<const detail::GoalTreeData> data_;
};

struct LoadOptions;  // below, with load_network()

// A loaded network. Movable, not copyable; never changed once loaded. A network moved from is
// empty: no nodes, no links, and every route from it fails with UnknownStart.
class Network {
  public:
    Network(Network&&) noexcept;
    Network& operator=(Network&&) noexcept;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;
    ~Network();

    // Number of nodes (distinct names) and of links (rows loaded).
    [[nodiscard]] std::size_t node_count() const noexcept;
    [[nodiscard]] std::uint64_t link_count() const noexcept;

    // Whether a node has this name (byte for byte).
    [[nodiscard]] bool contains(std::string_view name) const noexcept;

    // The node of that name with its outgoing links in load order, or nothing.
    [[nodiscard]] std::optional<Node> node(std::string_view name) const;

    // Names of all nodes, in the order they were first met while loading.
    [[nodiscard]] std::vector<std::string> node_names() const;

    // A walk of the graph without copies, for users who export it. Nodes are numbered from 0 in
    // node_names() order; names are views of the network's own text, valid while it lives.
    //
    //     for (std::size_t i = 0; i < network.node_count(); ++i) {
    //         const auto out = network.links_of(i);
    //         for (std::size_t k = 0; k < out.size(); ++k)
    //             emit(network.node_name(i), network.node_name(out.targets[k]), out.costs[k]);
    //     }
    struct LinkSpan {
        std::span<const std::uint32_t> targets;  // target node indices
        std::span<const double> costs;           // costs[k] is the cost of the link to targets[k]
        [[nodiscard]] std::size_t size() const noexcept { return targets.size(); }
    };
    // The name of node `index` (index < node_count()).
    [[nodiscard]] std::string_view node_name(std::size_t index) const noexcept;
    // The outgoing links of node `index` (index < node_count()), in load order.
    [[nodiscard]] LinkSpan links_of(std::size_t index) const noexcept;
    // The index of the node of that name, if there is one.
    [[nodiscard]] std::optional<std::size_t> node_index(std::string_view name) const noexcept;
    // Calls visit(source, target, cost) with node indices for every link: sources in node
    // order, each source's links in load order.
    template <class Visit>
    void for_each_link(Visit&& visit) const {
        for (std::size_t source = 0; source < node_count(); ++source) {
            const LinkSpan out = links_of(source);
            for (std::size_t k = 0; k < out.size(); ++k)
                visit(source, static_cast<std::size_t>(out.targets[k]), out.costs[k]);
        }
    }

    // The names of the gateways (the Source names of the gateway file) and of the users (the
    // Source names of the user file), each in the order of node_names().
    [[nodiscard]] std::vector<std::string> gateways() const;
    [[nodiscard]] std::vector<std::string> users() const;

    // The cheapest route from `from` to `to`: the command line's route for the same files,
    // without what `avoid` leaves out (an avoided start is UnknownStart).
    [[nodiscard]] std::variant<Route, RouteFailure> route(std::string_view from,
                                                          std::string_view to,
                                                          const Avoid& avoid = {}) const;

    // The cost and hops of that route, without making its names.
    [[nodiscard]] std::variant<RouteCost, RouteFailure> route_cost(std::string_view from,
                                                                   std::string_view to,
                                                                   const Avoid& avoid = {}) const;

    // One search from `from` to every node it reaches. Fails only when `from` is not a node or
    // the search meets a negative link.
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(std::string_view from,
                                                                    const Avoid& avoid = {}) const;

    // The same, but the search ends once every one of `goals` is settled, and the tree holds
    // routes to those goals only (a goal that cannot be reached, or that names no node, is
    // left out; one listed twice appears once). The search runs even when no goal names a
    // node, so it fails where route(from, goal) fails: an unknown start, a negative link met.
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(
        std::string_view from, std::span<const std::string> goals, const Avoid& avoid = {}) const;
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(
        std::string_view from, std::span<const std::string_view> goals,
        const Avoid& avoid = {}) const;
    // routes_from(start, {"GW_A", "GW_B"})
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(
        std::string_view from, std::initializer_list<std::string_view> goals,
        const Avoid& avoid = {}) const {
        return routes_from(from, std::span<const std::string_view>(goals.begin(), goals.size()),
                           avoid);
    }

    // For every node, its cheapest route to the nearest of `goals` (see GoalTree), in one
    // search over the links turned around. Goals that name no node, or are avoided, are left
    // out. Fails when the search meets a negative link, or memory runs out. The first call on a
    // network builds its links turned around, once: 12 bytes a link and 8 a node, kept for
    // the network's life.
    [[nodiscard]] std::variant<GoalTree, RouteFailure> routes_to(std::span<const std::string> goals,
                                                                 const Avoid& avoid = {}) const;

  private:
    struct Impl;  // the loaded graph and the search's reusable work space
    explicit Network(std::unique_ptr<Impl> impl) noexcept;
    friend class NetworkBuilder;
    static std::variant<Network, LoadFailure> load_files(const std::filesystem::path&,
                                                         const std::filesystem::path&,
                                                         const std::filesystem::path&,
                                                         const LoadOptions&);
    friend std::variant<Network, LoadFailure> load_network(const std::filesystem::path&,
                                                           const std::filesystem::path&,
                                                           const std::filesystem::path&,
                                                           const LoadOptions&);
    std::unique_ptr<Impl> impl_;
};

// One link row held in memory, as a row of a link file holds it: Source, Dest and Range.
struct LinkRow {
    std::string_view source;
    std::string_view dest;
    double range = 0.0;
};

// Why a network could not be built from rows: the first failure met, in the order added.
struct BuildFailure {
    enum class Kind {
        InvalidUtf8,   // a name is not valid UTF-8; field and valid_up_to are set
        TooManyNodes,  // the network would have more names than a node id can hold
        TooManyLinks,  // the network would have more links than a link index can hold
        OutOfMemory,   // no memory was left to add the row, or to make the network
    };

    Kind kind = Kind::OutOfMemory;
    FileRole role = FileRole::Gateway;  // the rows the failing row was added as
    std::uint64_t row = 0;              // its index among those rows, from 0
    std::size_t field = 0;              // InvalidUtf8: 0 for the source, 1 for the dest
    std::size_t valid_up_to = 0;        // InvalidUtf8: the valid bytes at the start of the name

    // One line naming the role, the row and what is wrong, e.g.
    // user row 4: the dest is not valid UTF-8 (valid up to byte 3)
    [[nodiscard]] std::string describe() const;
};

// Builds a network from rows in memory by the rules of the link files: the gateway rows read
// backwards, every row a link, names any UTF-8 text, the same classes and costs. Rows added in
// the files' order (the gateway rows, then the satellite rows, then the user rows) give the
// network load_network() gives for files of those rows: the same node order, links, costs and
// routes. Rows of one role may come in several calls; the roles may also come in another order,
// which orders the nodes as the rows met them.
//
// After a failure nothing more is added: add() and build() give the first failure again. The
// rows before it stay added.
//
//     satroute::NetworkBuilder builder;
//     builder.add(FileRole::Gateway, "GW_A", "SAT3", 500.0);  // the link SAT3 -> GW_A
//     builder.add(FileRole::User, "UT_1", "SAT3", 700.0);
//     auto built = std::move(builder).build();
class NetworkBuilder {
  public:
    NetworkBuilder();
    NetworkBuilder(NetworkBuilder&&) noexcept;
    NetworkBuilder& operator=(NetworkBuilder&&) noexcept;
    NetworkBuilder(const NetworkBuilder&) = delete;
    NetworkBuilder& operator=(const NetworkBuilder&) = delete;
    ~NetworkBuilder();

    // Adds one row of `role`: the link source -> dest (dest -> source for a gateway row).
    [[nodiscard]] std::optional<BuildFailure> add(FileRole role, std::string_view source,
                                                  std::string_view dest, double range);
    // Adds rows of `role` in order, up to the first that fails.
    [[nodiscard]] std::optional<BuildFailure> add(FileRole role, std::span<const LinkRow> rows);

    // Rows added so far as `role`.
    [[nodiscard]] std::uint64_t rows(FileRole role) const noexcept;

    // The network of the rows added; the builder is left empty.
    [[nodiscard]] std::variant<Network, BuildFailure> build() &&;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The network of three sets of rows, added in the files' order: gateways, satellites, users.
[[nodiscard]] std::variant<Network, BuildFailure> build_network(std::span<const LinkRow> gateways,
                                                                std::span<const LinkRow> satellites,
                                                                std::span<const LinkRow> users);

// Lets a caller cut long calls short, e.g. to honour Ctrl-C. While an InterruptCheck lives, the
// calls that load or search on its thread call `poll` about every 50 ms of their work (a load on
// several threads, and the first routes_to()'s build of the reversed links, included), and at
// once when a signal interrupts a system call they wait in (opening a FIFO that has no writer,
// reading a pipe). When it returns true the call ends with a failure: a load with kind Open or
// Read and os_error EINTR, a route or search with kind Interrupted; so does every later call on
// the thread until the check ends. The newest check on a thread is the one asked, until it ends.
// `poll` should not throw: an exception leaves through the call.
class InterruptCheck {
  public:
    explicit InterruptCheck(std::function<bool()> poll);
    InterruptCheck(const InterruptCheck&) = delete;
    InterruptCheck& operator=(const InterruptCheck&) = delete;
    ~InterruptCheck();

    // Asks `poll`.
    [[nodiscard]] bool poll() const;

  private:
    std::function<bool()> poll_;
    InterruptCheck* previous_;
};

// How load_network() loads.
struct LoadOptions {
    // How many threads may load a large link file (a regular file of 8 MiB or more), each a part
    // of it: 0 takes the default, the cores the process may run on, at most 8; 1 loads on the
    // calling thread alone. The network, or the failure, is the same whatever the count (memory
    // that runs out while threads load ends them, and the load goes on, or starts again, on one
    // thread); under an address-space or data limit too tight for the threads' reserves, fewer
    // threads load.
    unsigned threads = 0;
};

// Opens the three files (all before reading any), then loads them: gateway, satellite, users.
[[nodiscard]] std::variant<Network, LoadFailure> load_network(
    const std::filesystem::path& gateway_file, const std::filesystem::path& satellite_file,
    const std::filesystem::path& users_file);
[[nodiscard]] std::variant<Network, LoadFailure> load_network(
    const std::filesystem::path& gateway_file, const std::filesystem::path& satellite_file,
    const std::filesystem::path& users_file, const LoadOptions& options);

}  // namespace satroute

#pragma GCC visibility pop
