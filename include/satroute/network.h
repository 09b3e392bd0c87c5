// A loaded network and its queries, and load_network(), which loads one from its three link files.
#pragma once

#include "satroute/standard.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "satroute/avoid.h"
#include "satroute/cost_rule.h"
#include "satroute/failures.h"
#include "satroute/node.h"
#include "satroute/route.h"
#include "satroute/trees.h"

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

class NetworkBuilder;

// How load_network() loads.
struct LoadOptions {
    // How many threads may load a large link file (a regular file of 8 MiB or more), each a part
    // of it: 0 takes the default, the cores the process may run on, at most 8; 1 loads on the
    // calling thread alone. The network, or the failure, is the same whatever the count (memory
    // that runs out while threads load ends them, and the load goes on, or starts again, on one
    // thread); under an address-space or data limit too tight for the threads' reserves, fewer
    // threads load.
    unsigned threads = 0;
    // What a link costs (cost_rule.h): the same rule for every query on the network.
    CostRule cost = {};
    // Whether the network keeps each link's Range beside its cost, for the lengths and delays of
    // routes (Route::length_km): 8 bytes a link more, but none under CostRule::range(), whose
    // costs are the Ranges. Without them lengths and delays are NaN.
    bool lengths = true;
};

// What the routes disjoint_routes() gives may not share: a link (Links), or a node other than the
// start and the goal (Nodes, which also keeps them from sharing a link).
enum class Disjoint { Links, Nodes };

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

    // The rule its links' costs were given by, and whether it kept their Ranges
    // (LoadOptions::lengths): without them, every length and delay it gives is NaN.
    [[nodiscard]] CostRule cost_rule() const;
    [[nodiscard]] bool has_lengths() const noexcept;

    // Whether a node has this name (byte for byte).
    [[nodiscard]] bool contains(std::string_view name) const noexcept;

    // The node of that name with its outgoing links in load order, or nothing.
    [[nodiscard]] std::optional<Node> node(std::string_view name) const;

    // Names of all nodes, in the order they were first met while loading.
    [[nodiscard]] std::vector<std::string> names() const;
    // The old name of names().
    [[nodiscard, deprecated("use names()")]] std::vector<std::string> node_names() const {
        return names();
    }

    // A walk of the graph without copies, for users who export it. Nodes are numbered from 0 in
    // names() order; names are views of the network's own text, valid while it lives.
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

    // At most `most` names of nodes a few edits from `name` (a letter added, dropped, changed,
    // or two neighbours swapped; ASCII letters compared without case), those of the least
    // distance, in node order: what a typo most likely meant. None when none is within 1 edit
    // (names up to 4 bytes), 2 (up to 8) or 3. The suggestions of UnknownStart and UnknownGoal.
    [[nodiscard]] std::vector<std::string> closest_names(std::string_view name,
                                                         std::size_t most = 3) const;

    // The names of the gateways (the Source names of the gateway file) and of the users (the
    // Source names of the user file), each in the order of names().
    [[nodiscard]] std::vector<std::string> gateways() const;
    [[nodiscard]] std::vector<std::string> users() const;

    // The cheapest route from `start` to `goal`: the command line's route for the same files,
    // without what `avoid` leaves out (an avoided start is UnknownStart).
    [[nodiscard]] std::variant<Route, RouteFailure> route(std::string_view start,
                                                          std::string_view goal,
                                                          const Avoid& avoid = {}) const;

    // The cost and hops of that route, without making its names.
    [[nodiscard]] std::variant<RouteCost, RouteFailure> route_cost(std::string_view start,
                                                                   std::string_view goal,
                                                                   const Avoid& avoid = {}) const;

    // The `k` cheapest loopless routes from `start` to `goal` (fewer when fewer exist), cheapest
    // first, without what `avoid` leaves out; the first is route()'s cost. A route is a sequence
    // of nodes, none twice; of parallel links (several from one node to the same other) it takes
    // the cheapest, as route() does, so no two routes have the same nodes. Routes of equal cost
    // come in the order of their node indices (load order), compared from the start; when more
    // routes share the k-th route's cost than fit, the first of them are given as long as at
    // most 64 more share it (so even k = 1 searches on from the first route, for ties). Fails as
    // route() does, also for a negative link only a later search meets, and with InvalidCount
    // when k is 0. Yen's algorithm: about k times the route's length searches like route()'s.
    [[nodiscard]] std::variant<std::vector<Route>, RouteFailure> routes(
        std::string_view start, std::string_view goal, std::size_t k = 3,
        const Avoid& avoid = {}) const;

    // Up to `k` routes from `start` to `goal` that share no link (Disjoint::Links) or no node but
    // the two ends (Disjoint::Nodes), without what `avoid` leaves out: as many as can be found,
    // up to k, and of the sets of that many, one of least total cost; each route loopless,
    // cheapest first. Found as a minimum-cost flow by successive shortest paths, which may
    // reroute earlier routes: not the greedy removal of each route's links, which can find fewer
    // routes or dearer ones. Parallel links are distinct links: two link-disjoint routes may each
    // take one of two links from A to B (node-disjoint ones only when A and B are the start and
    // the goal), and each route's cost is that of the links it takes. Links of infinite or NaN
    // cost are not taken. A start that is the goal gives the one route of that node. Fails as
    // route() does, also for a negative link only a later search meets, and with InvalidCount
    // when k is 0.
    [[nodiscard]] std::variant<std::vector<Route>, RouteFailure> disjoint_routes(
        std::string_view start, std::string_view goal, std::size_t k = 2,
        Disjoint disjoint = Disjoint::Links, const Avoid& avoid = {}) const;

    // One search from `start` to every node it reaches. Fails only when `start` is not a node or
    // the search meets a negative link.
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(std::string_view start,
                                                                    const Avoid& avoid = {}) const;

    // The same, but the search ends once every one of `goals` is settled, and the tree holds
    // routes to those goals only (a goal that cannot be reached, or that names no node, is
    // left out; one listed twice appears once). The search runs even when no goal names a
    // node, so it fails where route(start, goal) fails: an unknown start, a negative link met.
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(
        std::string_view start, std::span<const std::string> goals, const Avoid& avoid = {}) const;
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(
        std::string_view start, std::span<const std::string_view> goals,
        const Avoid& avoid = {}) const;
    // routes_from(start, {"GW_A", "GW_B"})
    [[nodiscard]] std::variant<RouteTree, RouteFailure> routes_from(
        std::string_view start, std::initializer_list<std::string_view> goals,
        const Avoid& avoid = {}) const {
        return routes_from(start, std::span<const std::string_view>(goals.begin(), goals.size()),
                           avoid);
    }

    // For every node, its cheapest route to the nearest of `goals` (see GoalTree), in one
    // search over the links turned around. Avoided goals are left out. Fails with UnknownGoal
    // (naming the first, with the closest names of the network) when a goal names no node,
    // when the search meets a negative link, or when memory runs out. The first call on a
    // network builds its links turned around, once: 12 bytes a link and 8 a node, kept for
    // the network's life.
    [[nodiscard]] std::variant<GoalTree, RouteFailure> routes_to(std::span<const std::string> goals,
                                                                 const Avoid& avoid = {}) const;

  private:
    struct Impl;  // the loaded graph and the search's reusable work space
    explicit Network(std::unique_ptr<Impl> impl) noexcept;
    friend class NetworkBuilder;
    friend struct NetworkAccess;  // the library's other ways of making one (src/query/)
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

// Opens the three files (all before reading any), then loads them: gateway, satellite, users.
[[nodiscard]] std::variant<Network, LoadFailure> load_network(
    const std::filesystem::path& gateway_file, const std::filesystem::path& satellite_file,
    const std::filesystem::path& users_file);
[[nodiscard]] std::variant<Network, LoadFailure> load_network(
    const std::filesystem::path& gateway_file, const std::filesystem::path& satellite_file,
    const std::filesystem::path& users_file, const LoadOptions& options);

}  // namespace satroute

#pragma GCC visibility pop
