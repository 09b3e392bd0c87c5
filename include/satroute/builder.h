// Networks built from rows in memory instead of files: LinkRow, NetworkBuilder, build_network().
#pragma once

#include "satroute/standard.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "satroute/cost_rule.h"
#include "satroute/failures.h"
#include "satroute/network.h"

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// One link row held in memory, as a row of a link file holds it: Source, Dest and Range, and the
// value of the cost column for a network built by CostRule::cost_column() (unread otherwise).
struct LinkRow {
    std::string_view source;
    std::string_view dest;
    double range = 0.0;
    double value = 0.0;
};

// How a builder builds: as LoadOptions::cost and LoadOptions::lengths.
struct BuildOptions {
    CostRule cost = {};
    bool lengths = true;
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
    explicit NetworkBuilder(BuildOptions options);
    NetworkBuilder(NetworkBuilder&&) noexcept;
    NetworkBuilder& operator=(NetworkBuilder&&) noexcept;
    NetworkBuilder(const NetworkBuilder&) = delete;
    NetworkBuilder& operator=(const NetworkBuilder&) = delete;
    ~NetworkBuilder();

    // Adds one row of `role`: the link source -> dest (dest -> source for a gateway row);
    // `value` is its cost under CostRule::cost_column().
    [[nodiscard]] std::optional<BuildFailure> add(FileRole role, std::string_view source,
                                                  std::string_view dest, double range,
                                                  double value = 0.0);
    // Adds rows of `role` in order, up to the first that fails.
    [[nodiscard]] std::optional<BuildFailure> add(FileRole role, std::span<const LinkRow> rows);

    // Rows added so far as `role`.
    [[nodiscard]] std::uint64_t rows(FileRole role) const noexcept;

    // The network of the rows added; the builder is left empty.
    [[nodiscard]] std::variant<Network, BuildFailure> build() &&;

  private:
    struct Impl;
    BuildOptions options_;
    std::unique_ptr<Impl> impl_;
};

// The network of three sets of rows, added in the files' order: gateways, satellites, users.
[[nodiscard]] std::variant<Network, BuildFailure> build_network(std::span<const LinkRow> gateways,
                                                                std::span<const LinkRow> satellites,
                                                                std::span<const LinkRow> users);
[[nodiscard]] std::variant<Network, BuildFailure> build_network(std::span<const LinkRow> gateways,
                                                                std::span<const LinkRow> satellites,
                                                                std::span<const LinkRow> users,
                                                                const BuildOptions& options);

}  // namespace satroute

#pragma GCC visibility pop
