// The forwarding state of a network: for every goal and every node that reaches it, the next hop
// toward that goal and the route's cost, hops, length and delay; and its deltas over a sweep.
//
//     auto state = satroute::forwarding_state(0, network, satroute::Forwarding{});
//     satroute::ForwardingSweep swept;
//     swept.add(std::get<satroute::ForwardingState>(state));  // steps in increasing order
//     const satroute::ForwardingColumns full = swept.rows();  // every step's full state
//     const satroute::ForwardingColumns deltas = swept.changes();
//
// A state has nodes x goals entries, so a sweep keeps the first step's entries and, for each step
// after it, only the entries that differ from the step before; rows() rebuilds the full state of
// any step from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "satroute/satroute.h"
#include "satroute/sweep.h"

// The library's interface, exported from the shared library (see satroute.h).
#pragma GCC visibility push(default)

namespace satroute {

// The question: the forwarding state toward each goal. `goals`: none for every gateway of the
// step's network (in the order of Network::gateways()); a goal listed twice counts once; a goal
// that is not a node of a step has no entries there.
struct Forwarding {
    std::optional<std::vector<std::string>> goals;
    CostRule cost = {};  // forwarding_step(): the cost rule each step's folder is loaded with
};

// The index that stands for no name (a goal's own entry has no next hop).
inline constexpr std::uint32_t kNoForwardingName = 0xFFFFFFFFu;

// One entry of a forwarding state: `node`'s route to `goal` (indices in the state's names).
struct ForwardingEntry {
    std::uint32_t node = 0;
    std::uint32_t goal = 0;
    std::uint32_t next_hop = kNoForwardingName;  // kNoForwardingName for the goal itself
    std::uint32_t hops = 0;
    double cost = 0.0;  // the route's cost, as GoalTree (and Network::route) add it
    // The route's length (its links' Ranges added in route order, as Route::length_km) and the
    // light time along it (propagation_delay_ms), whatever the cost rule.
    double length_km = 0.0;
    double delay_ms = 0.0;

    friend bool operator==(const ForwardingEntry&, const ForwardingEntry&) = default;
};

// One step's forwarding state: by goal in the order asked, then by node in the order of
// Network::routes_to({goal}) (the goal first). Every node that reaches a goal has an entry.
struct ForwardingState {
    std::size_t step = 0;
    std::vector<std::string> names;  // every node of the step's network, by index
    std::vector<ForwardingEntry> entries;
};

// The state of a loaded network (one routes_to() search per goal), or why a search failed.
[[nodiscard]] std::variant<ForwardingState, RouteFailure> forwarding_state(
    std::size_t step, const Network& network, const Forwarding& question);

// Loads a step's folder (as load_step(), by the question's cost rule) and gives its state.
[[nodiscard]] std::variant<ForwardingState, SweepFailure> forwarding_step(
    std::size_t step, const std::filesystem::path& folder, const Forwarding& question);

// Why a state cannot be added to a sweep.
struct ForwardingAddFailure {
    enum class Kind {
        StepOrder,       // its step is not after the last one added
        BadIndex,        // an entry names an index past the state's names
        DuplicateEntry,  // two entries of the same node and goal
        OutOfMemory,
    };
    Kind kind = Kind::BadIndex;
    std::size_t step = 0;
    std::size_t entry = 0;  // the entry at fault (BadIndex, DuplicateEntry)

    // One line: what is wrong, with the step and entry.
    [[nodiscard]] std::string describe() const;
};

// A sweep's forwarding states by column. Names are indices in ForwardingSweep::names();
// kNoForwardingName where there is none. In change columns, `old_next_hop` is the next hop at the
// step before (kNoForwardingName: no entry then, or the goal itself); an entry that is gone has
// `gone` 1, next_hop kNoForwardingName, cost inf, hops 0 and NaN length and delay.
struct ForwardingColumns {
    std::vector<std::size_t> step;
    std::vector<std::uint32_t> node;
    std::vector<std::uint32_t> goal;
    std::vector<std::uint32_t> old_next_hop;  // change columns only
    std::vector<std::uint32_t> next_hop;
    std::vector<std::uint32_t> hops;
    std::vector<double> cost;
    std::vector<double> length_km;
    std::vector<double> delay_ms;
    std::vector<std::uint8_t> gone;  // change columns only: 1 for an entry that is gone

    [[nodiscard]] std::size_t size() const noexcept { return node.size(); }
};

// The states of a sweep, added in step order: the first step's entries whole and, for each later
// step, the entries that differ from the step before (next hop, hops, cost, length or delay, or
// the entry coming or going), all by names kept once for the whole sweep. The change rows are
// the entries whose next hop changed (coming and going included): the deltas a simulator
// installs. Rows of a step, and change rows of a step, are ordered by goal name, then node name
// (byte by byte), whichever step the sweep began with.
class ForwardingSweep {
  public:
    // `history`: keep every step (rows() of any step); without, only the last step is kept and
    // rows() and changes() give the last step's alone (what a command streaming its output needs).
    explicit ForwardingSweep(bool history = true) : history_(history) {}

    // Adds the next step's state (a step after the last one added); gives why not, adding
    // nothing.
    [[nodiscard]] std::optional<ForwardingAddFailure> add(const ForwardingState& state);

    // Every name the sweep's entries use, once each.
    [[nodiscard]] std::span<const std::string> names() const noexcept { return names_; }
    // The steps added, in order.
    [[nodiscard]] std::span<const std::size_t> steps() const noexcept { return steps_; }
    // The full state of each step asked for (all kept steps when none), in the order asked; a
    // step that was not added gives no rows. Throws std::bad_alloc when memory runs out.
    [[nodiscard]] ForwardingColumns rows(
        std::optional<std::span<const std::size_t>> steps = {}) const;
    // The change rows of every kept step after the first added, in step order.
    [[nodiscard]] const ForwardingColumns& changes() const noexcept { return changes_; }
    // Entries kept: the first step's and every delta's (a measure of the sweep's memory).
    [[nodiscard]] std::size_t kept_entries() const noexcept;

  private:
    // An entry by the sweep's names, keyed by (goal, node).
    struct Kept {
        std::uint64_t key = 0;  // goal << 32 | node
        std::uint32_t next_hop = kNoForwardingName;
        std::uint32_t hops = 0;
        double cost = 0.0;
        double length_km = 0.0;
        double delay_ms = 0.0;
        bool gone = false;  // in a delta: the entry is no longer there
    };
    static bool same_value(const Kept& a, const Kept& b) noexcept;
    // The order of entries: by goal name, then node name, byte by byte (by rank_).
    [[nodiscard]] std::uint64_t order(std::uint64_t key) const noexcept;
    [[nodiscard]] bool before(std::uint64_t a, std::uint64_t b) const noexcept;
    void rank_names();
    [[nodiscard]] std::vector<Kept> apply(const std::vector<Kept>& state,
                                          const std::vector<Kept>& delta) const;
    static void append_rows(ForwardingColumns& out, std::size_t step,
                            const std::vector<Kept>& state);
    std::uint32_t intern(std::string_view name);

    bool history_ = true;
    std::vector<std::string> names_;
    std::unordered_map<std::string, std::uint32_t> index_;
    std::vector<std::uint32_t> rank_;  // by name index: its place among names_ in byte order
    std::vector<std::size_t> steps_;
    std::vector<Kept> first_;                // the first kept step's entries, by key
    std::vector<std::vector<Kept>> deltas_;  // steps_[k + 1]'s differences from steps_[k]
    std::vector<Kept> last_;                 // the last step's entries, by key
    ForwardingColumns changes_;
};

}  // namespace satroute

#pragma GCC visibility pop
