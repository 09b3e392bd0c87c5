// The network model: nodes, the process-wide node registry, the classes of nodes and the cost
// of a link, and the loading of a link file into the registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "csv_reader.h"
#include "link_file.h"

namespace satroute {

// A link cost: a double under a total order in which NaN is above every number and equal to
// itself, and -0 equals 0. Sums are plain double additions.
using Cost = double;

[[nodiscard]] bool cost_equal(Cost a, Cost b) noexcept;
[[nodiscard]] bool cost_less(Cost a, Cost b) noexcept;

// A named node and its outgoing links (neighbour name, link cost), in load order.
struct Node {
    std::string node_name;
    std::vector<std::pair<std::string, Cost>> node_neighbours;

    Node() = default;
    Node(std::string n_name, std::vector<std::pair<std::string, Cost>> n_neighbours)
        : node_name(std::move(n_name)), node_neighbours(std::move(n_neighbours)) {}

    // Equal names and equal link lists, costs compared under cost_equal.
    friend bool operator==(const Node& a, const Node& b) noexcept;
};

// Agrees with Node equality: both zeros hash alike, and so does every NaN.
struct NodeHash {
    std::size_t operator()(const Node& node) const noexcept;
};

// The class of a node, read off the last character of its name.
enum class TargetType : std::uint8_t {
    Starmander = 0,
    Starmeleon = 1,
    Starzard = 2,
    UserOrGatewayStation = 3,
};

// The last character of the name decides: a digit gives its class by the digit modulo 3;
// anything else (a letter, sign, space, a character of several bytes, or no character at all)
// gives UserOrGatewayStation.
[[nodiscard]] TargetType determine_target_type(std::string_view target_name) noexcept;

// 2.718, 3.141, 4.04 and 1999.9 for the four classes, in enumeration order.
[[nodiscard]] double determine_type_weight(const TargetType& t_type) noexcept;

// The range times the class weight: one IEEE multiplication, signs and infinities untested.
[[nodiscard]] Cost get_target_traversal_cost(Cost t_distance, TargetType t_type) noexcept;

// Index of a node in the registry.
using NodeId = std::uint32_t;

// The node registry's contents: one node per name, links in load order, only ever added to.
// Names are kept once each, links as compact 16-byte index-and-cost records chained per node; a
// Node value is made on request (copy_node).
class Network {
  public:
    Network() = default;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    [[nodiscard]] std::size_t size() const { return nodes_.size(); }
    [[nodiscard]] std::uint64_t link_count() const { return link_count_; }

    // The node of that name, if registered.
    [[nodiscard]] std::optional<NodeId> find(std::string_view name) const;
    // The node of that name, registering it with no links if new.
    NodeId intern(std::string_view name);
    // Appends a link at the end of `from`'s link list.
    void add_link(NodeId from, NodeId to, Cost cost);

    [[nodiscard]] std::string_view name(NodeId id) const { return nodes_[id].name; }

    // Calls f(NodeId target, Cost cost) for each link of `id`, in load order.
    template <class F>
    void for_each_link(NodeId id, F&& f) const {
        for (std::uint32_t at = nodes_[id].head; at != kNoLink; at = slot(at).next) {
            const LinkSlot& link = slot(at);
            f(link.target, link.cost);
        }
    }

    // A full copy of the node: its name and whole link list.
    [[nodiscard]] Node copy_node(NodeId id) const;

  private:
    static constexpr std::uint32_t kNoLink = std::numeric_limits<std::uint32_t>::max();
    static constexpr unsigned kChunkBits = 16;
    static constexpr std::uint32_t kChunkMask = (std::uint32_t{1} << kChunkBits) - 1;

    struct NodeRecord {
        std::string_view name;  // into the name arena
        std::uint32_t head = kNoLink;
        std::uint32_t tail = kNoLink;
    };
    struct LinkSlot {
        Cost cost;
        NodeId target;
        std::uint32_t next;  // the node's next link, or kNoLink
    };

    [[nodiscard]] const LinkSlot& slot(std::uint32_t at) const {
        return link_chunks_[at >> kChunkBits][at & kChunkMask];
    }
    [[nodiscard]] LinkSlot& slot(std::uint32_t at) {
        return link_chunks_[at >> kChunkBits][at & kChunkMask];
    }
    // The hash tag under which a name is filed.
    [[nodiscard]] static std::uint32_t tag_of(std::string_view name);
    // The table slot holding the name, or the empty slot where it would go.
    [[nodiscard]] std::size_t probe(std::string_view name, std::uint32_t tag) const;
    NodeId intern(std::string_view name, std::uint32_t tag);
    NodeId intern_in_table(std::string_view name, std::uint32_t tag);
    std::string_view store_name(std::string_view name);
    void grow_table();

    std::vector<NodeRecord> nodes_;
    // A small direct-mapped cache of recent look-ups in front of the table: a few thousand
    // names (the satellites) take most look-ups, and this keeps them within a few pages instead
    // of spread over the whole table. Each entry holds a tag and a node id + 1 (0 when empty).
    static constexpr std::size_t kRecentBits = 14;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> recent_;  // made on the first look-up
    // Open addressing with linear probing: a slot holds a node id + 1 (0 when empty) and the
    // low 32 bits of the name's hash.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table_;
    std::vector<std::unique_ptr<char[]>> name_chunks_;
    std::size_t name_chunk_used_ = 0;
    std::size_t name_chunk_size_ = 0;
    std::vector<std::unique_ptr<LinkSlot[]>> link_chunks_;
    std::uint64_t link_count_ = 0;
};

// The registry behind its lock. The lock is not re-entrant: never take it while holding it.
class NodeRegistry {
  public:
    // Holds the lock for as long as it lives.
    class Guard {
      public:
        explicit Guard(NodeRegistry& registry)
            : lock_(registry.mutex_), network_(registry.network_) {}
        Network* operator->() const { return &network_; }
        Network& operator*() const { return network_; }

      private:
        std::unique_lock<std::mutex> lock_;
        Network& network_;
    };

    [[nodiscard]] Guard lock() { return Guard(*this); }

  private:
    std::mutex mutex_;
    Network network_;
};

// The process-wide registry, created empty on first use and alive until the process ends.
[[nodiscard]] NodeRegistry& NODES();

// Loads one link file into `registry`: the header row, then each data row in file order, up to
// the end of the file or the first row that fails. Each row registers its source and target if
// new and appends the link source -> target with its cost; `reverse` swaps the roles of "Source"
// and "Dest". Returns the first failure; the rows before it stay loaded.
[[nodiscard]] std::optional<LoadError> parse_reader_file(LinkReader& rdr, bool reverse,
                                                         NodeRegistry& registry);
[[nodiscard]] std::optional<LoadError> parse_reader_file(LinkReader& rdr, bool reverse);

}  // namespace satroute
