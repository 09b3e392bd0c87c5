// The graph of a loaded network: named nodes and their outgoing links in load order.
//
// A graph is built in two phases. While loading, names are registered and links appended as they
// come (intern, add_link). Links are kept in load order in two flat arrays (targets and costs,
// 12 bytes a link); a node whose links all came in one run (a user's rows, one after another) has
// them side by side already. freeze() then copies the links of every other node (satellites,
// whose links come from two files) to the end of the arrays, side by side in load order, and the
// graph is read-only from then on. For each node the graph also keeps the cost of the cheapest
// link into it, which lets a route search end early.
//
// The graph's LinkCosts say which rule gave the costs, and whether the Range of each link is kept
// too (8 bytes a link more, in a third array laid out as the costs), for the lengths of routes.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

#include "base/mapped_array.h"
#include "graph/link_cost.h"
#include "graph/name_table.h"

namespace satroute {

// The outgoing links of one node, in load order: targets[i] with costs[i], and the Range of each
// in ranges[i] when the graph keeps them (Graph::keeps_ranges(); empty otherwise).
struct LinkList {
    std::span<const NodeId> targets;
    std::span<const Cost> costs;
    std::span<const Cost> ranges = {};

    [[nodiscard]] std::size_t size() const { return targets.size(); }
};

enum class GraphStatus {
    Ok,
    TooManyNodes,  // no more names fit (Capacity::nodes)
    TooManyLinks,  // no more links fit (Capacity::links)
    OutOfMemory,
    Interrupted,  // append()'s `interrupted` said to stop
};

// How many nodes and links a graph can hold. The largest capacity is what node ids and link
// counts can address; a test lowers it to reach the limits with a few rows (ScopedCapacity).
struct Capacity {
    std::uint64_t nodes = NameTable::kMaxNames;
    std::uint64_t links = 0xFFFFFFFFu;  // a node's link count is 32-bit

    // The capacity of a graph made now on this thread: that of the newest ScopedCapacity alive
    // on it, or the largest.
    [[nodiscard]] static Capacity current() noexcept;
};

// While it lives, graphs made on its thread (every load's) get `capacity`, at most the largest.
class ScopedCapacity {
  public:
    explicit ScopedCapacity(Capacity capacity) noexcept;
    ScopedCapacity(const ScopedCapacity&) = delete;
    ScopedCapacity& operator=(const ScopedCapacity&) = delete;
    ~ScopedCapacity();

  private:
    Capacity previous_;
};

class Graph {
  public:
    // More links than this cannot be held (a node's link count is 32-bit).
    static constexpr std::uint64_t kMaxLinks = Capacity{}.links;

    // An empty graph of the thread's current capacity (Capacity::current()).
    Graph() : Graph(Capacity::current()) {}
    explicit Graph(Capacity capacity, LinkCosts costs = {}) noexcept
        : names_(static_cast<std::size_t>(capacity.nodes)),
          max_links_(capacity.links < kMaxLinks ? capacity.links : kMaxLinks),
          link_costs_(std::move(costs)),
          stores_ranges_(link_costs_.stores_ranges()) {}
    Graph(Graph&&) noexcept = default;
    Graph& operator=(Graph&&) noexcept = default;
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;

    [[nodiscard]] std::size_t size() const { return names_.size(); }
    [[nodiscard]] std::uint64_t link_count() const { return link_count_; }
    // How many nodes and links it can hold.
    [[nodiscard]] Capacity capacity() const { return Capacity{names_.max_names(), max_links_}; }
    // The cost of the cheapest link into `id` (by cost_less; NaN when it has none).
    [[nodiscard]] Cost cheapest_link_into(NodeId id) const {
        return std::bit_cast<Cost>(in_floors_[id] ^ kNoLinkIn);
    }

    // The rule of the links' costs, and whether their Ranges are kept.
    [[nodiscard]] const LinkCosts& link_costs() const { return link_costs_; }
    // Whether links(id).ranges holds the Range of each link: kept beside the costs, or the costs
    // themselves under CostRuleKind::Range.
    [[nodiscard]] bool keeps_ranges() const { return link_costs_.keep_ranges; }

    // Whether any link costs less than zero (-0 and NaN do not).
    [[nodiscard]] bool has_negative_link() const { return has_negative_link_; }

    // The roles a node's name had in the files: a Source of the gateway file (a gateway), a
    // Source of the user file (a user). A name may have both, or neither.
    enum Role : std::uint8_t { kGateway = 1, kUser = 2 };
    [[nodiscard]] bool has_role(NodeId id, Role role) const { return (roles_[id] & role) != 0; }
    // While loading: gives `id` the role.
    void mark(NodeId id, Role role) { roles_[id] |= role; }

    // The node of that name, if registered.
    [[nodiscard]] std::optional<NodeId> find(std::string_view name) const {
        return names_.find(name);
    }
    [[nodiscard]] std::string_view name(NodeId id) const { return names_.name(id); }

    // While loading: sets `id` to the node of that name, registering it with no links if new.
    [[nodiscard, gnu::always_inline]] GraphStatus intern(std::string_view name, NodeId& id) {
        return register_node(names_.intern(name), id);
    }

    // Once its rows are loaded, on the thread that loaded them: readies a graph to be appended
    // to another (append) with less work left for the thread that appends it.
    void ready_to_append() { names_.keep_tags(); }

    // intern()'s step after the name table's: `found`, the name's id or NameTable::kFull,
    // becomes `id`, with a node if new.
    [[nodiscard, gnu::always_inline]] GraphStatus register_node(NodeId found, NodeId& id) {
        if (found == NameTable::kFull) return GraphStatus::TooManyNodes;
        id = found;
        if (id == nodes_.size() &&
            (!in_floors_.grow_written(id + 1) || !roles_.grow_written(id + 1) ||
             !nodes_.push_back(NodeLinks{}))) {
            return GraphStatus::OutOfMemory;
        }
        return GraphStatus::Ok;
    }

    // Whether the graph keeps each link's Range in an array of its own (LinkCosts::stores_ranges).
    [[nodiscard]] bool stores_ranges() const { return stores_ranges_; }

    // While loading: appends a link at the end of `from`'s links, with its Range (kept when the
    // graph keeps Ranges). Inline for the usual link, which continues its node's only run and
    // finds room kept. `kRanges` must be stores_ranges(): a load's loop over its rows is made
    // once for each, so that the usual link tests neither.
    template <bool kRanges>
    [[nodiscard, gnu::always_inline]] GraphStatus add_link(NodeId from, NodeId to, Cost cost,
                                                           Cost range) {
        if (from == tail_node_ && targets_.size() < tail_end_) {
            targets_.push_back_streamed(to);
            costs_.push_back_streamed(cost);
            if constexpr (kRanges) append_range(range);
            ++nodes_[from].length;
            count_link(to, cost);
            return GraphStatus::Ok;
        }
        return add_any_link(from, to, cost, range);
    }
    [[nodiscard]] GraphStatus add_link(NodeId from, NodeId to, Cost cost, Cost range = 0.0) {
        return stores_ranges_ ? add_link<true>(from, to, cost, range)
                              : add_link<false>(from, to, cost, range);
    }

    // While loading: adds what `part`, a graph loaded on its own (of this graph's capacity), holds,
    // as if its rows had been loaded here after those so far: its names are looked up, the new
    // ones registered in its order, its links appended after these in its order, with their
    // roles and floors. `part` is left empty. On a failure (too many nodes or links, no memory)
    // `part` is left unusable, to be dropped, and no link or role of it is added; some of its names
    // may be registered, those it met first, as loading its rows here would have registered them.
    // `interrupted`, when given, is asked every few thousand names and links (it keeps its own
    // pace): when it says to stop, the append ends with Interrupted, as a failure, and `part` is
    // left unusable.
    // An Interrupted once the part's links are in (its last step, which cannot fail for memory)
    // leaves this graph unusable too, to be dropped.
    // `threads`: the part's links are renumbered on that many threads at once (this one asks
    // `interrupted`).
    [[nodiscard]] GraphStatus append(Graph&& part, bool (*interrupted)() = nullptr,
                                     unsigned threads = 1);

    // While loading: makes room in one step for the links of `parts`, to be appended in their
    // order next, so that their appends need not grow the link arrays (each growth of arrays that
    // hold moved-in pages copies them): room enough unless a node of theirs gains a further run,
    // whose links freeze() will copy. False when no memory is left for it; the links and names
    // stay as they are either way.
    // `later_links`: room besides for that many links of parts not yet loaded, appended after
    // these.
    [[nodiscard]] bool reserve_for_appends(std::span<const Graph* const> parts,
                                           std::uint64_t later_links = 0);

    // While loading: makes room in one step for the names and nodes of `parts`, to be appended
    // next, and of `later_nodes` more of parts not yet loaded, as many as are new here by a
    // sample of the parts' names, the memory for them taken on `threads` threads at once
    // (populate()) instead of page by page by the appends (which make room for any more
    // themselves). False when no memory is left for it; the graph is as it was either way.
    [[nodiscard]] bool reserve_nodes_for_appends(std::span<const Graph* const> parts,
                                                 std::uint64_t later_nodes, unsigned threads);

    // Whether the link arrays have room for `part`'s links appended next, as
    // reserve_for_appends() makes it: its append then need not grow them (unless a node of its
    // gains a further run).
    [[nodiscard]] bool has_room_for_append(const Graph& part) const;

    // Ends loading: lays every node's links side by side. Cannot fail for memory: add_link kept
    // the room it needs. `interrupted`, when given, is asked every few thousand links copied:
    // when it says to stop, freeze() returns false and the graph is unusable, to be dropped.
    // Does nothing when already frozen.
    bool freeze(bool (*interrupted)() = nullptr);

    // Once frozen: the links of `id` in load order.
    [[nodiscard]] LinkList links(NodeId id) const {
        const NodeLinks& node = nodes_[id];
        const std::span<const Cost> costs{costs_.data() + node.start, node.length};
        std::span<const Cost> ranges;
        if (stores_ranges_) {
            ranges = {ranges_.data() + node.start, node.length};
        } else if (link_costs_.keep_ranges) {
            ranges = costs;  // CostRuleKind::Range: the cost is the Range
        }
        return LinkList{{targets_.data() + node.start, node.length}, costs, ranges};
    }

  private:
    static constexpr std::uint32_t kNoRun = 0xFFFFFFFFu;

    // Where a node's links are. While loading: its first run of links [start, start + length),
    // and its last further run in runs_ (kNoRun when it has one run); once frozen: all of them.
    struct NodeLinks {
        std::uint64_t start = 0;
        std::uint32_t length = 0;
        std::uint32_t last_run = kNoRun;
    };
    // A further run of a node's links, linked to the one before it.
    struct Run {
        std::uint64_t start;
        std::uint32_t length;
        std::uint32_t previous;  // kNoRun for the node's second run
    };

    // add_link() of any link: the first of a node, one that starts a further run, one that
    // needs more room.
    GraphStatus add_any_link(NodeId from, NodeId to, Cost cost, Cost range);

    // What lets add_link() take the usual link with two comparisons: the node whose only run
    // ends where the links end, if any (its next link continues that run), and how far the links
    // may then grow with no other check: within the room kept (for the copies freeze() will make
    // too) and within the link limit. Set by add_any_link(), cleared by append() and freeze().
    static constexpr NodeId kNoTail = 0xFFFFFFFFu;
    NodeId tail_node_ = kNoTail;
    std::uint64_t tail_end_ = 0;
    void set_tail(NodeId node);

    // The Ranges are appended through a stage of one cache line: the line's values so far, from
    // the line's start to ranges_.size(), written to ranges_ when the line is full (streamed)
    // or by flush_range_stage() (before any read of them, and before pages are moved in), and
    // read back by load_range_stage() when the size moves by other means. A third stream of
    // values written one by one past the caches makes the processor write many lines out in
    // parts; line by line it costs next to nothing.
    using RangeLine = std::array<Cost, MappedArray<Cost>::kLineValues>;
    void append_range(Cost range) {
        const std::uint64_t at = ranges_.size();
        constexpr std::uint64_t kLast = RangeLine{}.size() - 1;
        range_stage_[at & kLast] = range;
        ranges_.push_back_unwritten();
        if ((at & kLast) == kLast) ranges_.stream_line(at - kLast, range_stage_.data());
    }
    void flush_range_stage();
    void load_range_stage();

    // A floor is kept as its bits exclusive-or those of a NaN, so that a node's zero bytes,
    // which fresh memory gives without being touched, read as NaN: no link in.
    static constexpr std::uint64_t kNoLinkIn =
        std::bit_cast<std::uint64_t>(std::numeric_limits<Cost>::quiet_NaN());
    // What every added link updates besides its node: the count, the negative-link flag and
    // the floor of its target.
    [[gnu::always_inline]] void count_link(NodeId to, Cost cost) {
        ++link_count_;
        has_negative_link_ |= cost < 0.0;
        std::uint64_t& kept = in_floors_[to];
        const auto floor = std::bit_cast<Cost>(kept ^ kNoLinkIn);
        if (cost_less(cost, floor)) {
            kept = std::bit_cast<std::uint64_t>(cost) ^ kNoLinkIn;
        }
    }

    NameTable names_;
    MappedArray<NodeLinks> nodes_;
    MappedArray<NodeId> targets_;
    MappedArray<Cost> costs_;
    MappedArray<Cost> ranges_;  // by link, as costs_, when stores_ranges_
    RangeLine range_stage_{};
    MappedArray<Run> runs_;
    MappedArray<std::uint64_t> in_floors_{false};  // by node id: cheapest_link_into()
    MappedArray<std::uint8_t> roles_{false};       // by node id: Role bits
    std::uint64_t link_count_ = 0;
    std::uint64_t max_links_ = kMaxLinks;
    std::uint64_t to_move_ = 0;  // links freeze() will copy: those of nodes with several runs
    LinkCosts link_costs_;
    bool stores_ranges_ = false;  // link_costs_.stores_ranges()
    bool has_negative_link_ = false;
    bool frozen_ = false;
};

}  // namespace satroute
