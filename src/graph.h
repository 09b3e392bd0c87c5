// The graph of a loaded network: named nodes and their outgoing links in load order.
//
// A graph is built in two phases. While loading, names are registered and links appended as
// they come (add_link). freeze() then lays each node's links out side by side, in load order,
// for the search, and the graph is read-only from then on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "link_cost.h"
#include "name_table.h"
#include "satroute/satroute.h"

namespace satroute {

// The outgoing links of one node, in load order: targets()[i] with costs()[i].
struct LinkList {
    std::span<const NodeId> targets;
    std::span<const Cost> costs;

    [[nodiscard]] std::size_t size() const { return targets.size(); }
};

class Graph {
  public:
    // More links than this cannot be held (link positions are 32-bit).
    static constexpr std::uint64_t kMaxLinks = 0xFFFFFFFFu;

    Graph() = default;
    Graph(Graph&&) noexcept = default;
    Graph& operator=(Graph&&) noexcept = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    [[nodiscard]] std::size_t size() const { return names_.size(); }
    [[nodiscard]] std::uint64_t link_count() const { return link_count_; }

    // The node of that name, if registered.
    [[nodiscard]] std::optional<NodeId> find(std::string_view name) const {
        return names_.find(name);
    }
    [[nodiscard]] std::string_view name(NodeId id) const { return names_.name(id); }

    // While loading: the node of that name, registering it with no links if new; nothing when
    // no more names fit (NameTable::kMaxNames).
    [[nodiscard]] std::optional<NodeId> intern(std::string_view name);
    // While loading: appends a link at the end of `from`'s links; false when no more fit.
    [[nodiscard]] bool add_link(NodeId from, NodeId to, Cost cost);

    // Ends loading: lays the links out node by node. Does nothing when already frozen.
    void freeze();
    [[nodiscard]] bool frozen() const { return frozen_; }

    // Once frozen: the links of `id` in load order.
    [[nodiscard]] LinkList links(NodeId id) const {
        const std::uint32_t begin = first_link_[id];
        const std::uint32_t count = first_link_[id + 1] - begin;
        return LinkList{{targets_.data() + begin, count}, {costs_.data() + begin, count}};
    }

    // Once frozen: a full copy of the node, its name and whole link list.
    [[nodiscard]] Node copy_node(NodeId id) const;

  private:
    // A link as loaded, before freeze() files it under its source.
    struct PendingLink {
        Cost cost;
        NodeId from;
        NodeId to;
    };
    static constexpr unsigned kChunkBits = 16;

    NameTable names_;
    std::uint64_t link_count_ = 0;
    bool frozen_ = false;
    // Loading: links in load order, in chunks so that growing never copies them, and the
    // number of links of each node.
    std::vector<std::unique_ptr<PendingLink[]>> pending_;
    std::vector<std::uint32_t> link_counts_;
    // Frozen: node i's links are [first_link_[i], first_link_[i + 1]) of targets_ and costs_.
    std::vector<std::uint32_t> first_link_;
    std::vector<NodeId> targets_;
    std::vector<Cost> costs_;
};

}  // namespace satroute
