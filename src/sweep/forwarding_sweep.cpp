// A sweep's forwarding states: the first step's entries and each later step's differences.
#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <utility>

#include "satroute/forwarding.h"

namespace satroute {
namespace {

constexpr double kNoCost = std::numeric_limits<double>::infinity();
constexpr double kNoLength = std::numeric_limits<double>::quiet_NaN();

// Comparing bits makes a NaN equal to an identical NaN, which == would not, so an unknown length
// that stays unknown is no difference. It also tells 0.0 from -0.0.
bool same_bits(double a, double b) noexcept {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

template <typename T>
void append(std::vector<T>& to, const std::vector<T>& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Columns a source leaves empty, as append_rows() leaves old_next_hop and gone, simply add
// nothing. A new column must be added here too, or joined results would come out with uneven
// lengths.
void append_columns(ForwardingColumns& to, const ForwardingColumns& from) {
    append(to.step, from.step);
    append(to.node, from.node);
    append(to.goal, from.goal);
    append(to.old_next_hop, from.old_next_hop);
    append(to.next_hop, from.next_hop);
    append(to.hops, from.hops);
    append(to.cost, from.cost);
    append(to.length_km, from.length_km);
    append(to.delay_ms, from.delay_ms);
    append(to.gone, from.gone);
}

}  // namespace

std::string ForwardingAddFailure::describe() const {
    const std::string where = "forwarding state of step " + std::to_string(step);
    switch (kind) {
        case Kind::StepOrder:
            return where + ": not after the last step added: add the steps in increasing order";
        case Kind::BadIndex:
            return where + ": entry " + std::to_string(entry) +
                   " names an index past the state's names";
        case Kind::DuplicateEntry:
            return where + ": entry " + std::to_string(entry) +
                   " repeats an earlier entry's node and goal";
        case Kind::OutOfMemory:
            break;
    }
    return where + ": out of memory";
}

// Leaves out the key and the gone flag: add() calls this only for two entries already matched by
// key.
bool ForwardingSweep::same_value(const Kept& a, const Kept& b) noexcept {
    return a.next_hop == b.next_hop && a.hops == b.hops && same_bits(a.cost, b.cost) &&
           same_bits(a.length_km, b.length_km) && same_bits(a.delay_ms, b.delay_ms);
}

// An index is the name's place in names_. A name met in an earlier step gets its old index again,
// which is what lets keys from different steps be compared.
std::uint32_t ForwardingSweep::intern(std::string_view name) {
    const auto [at, added] =
        index_.try_emplace(std::string(name), static_cast<std::uint32_t>(names_.size()));
    if (added) names_.emplace_back(name);
    return at->second;
}

// A key holds the goal's index in its high half and the node's in its low half; replacing both by
// ranks makes plain integer comparison sort by goal name, then node name. If b has index 0 and a
// index 1, their ranks are 1 and 0, so goal b with node a turns from (0, 1) into (1, 0).
std::uint64_t ForwardingSweep::order(std::uint64_t key) const noexcept {
    return std::uint64_t{rank_[static_cast<std::uint32_t>(key >> 32)]} << 32 |
           rank_[static_cast<std::uint32_t>(key)];
}

bool ForwardingSweep::before(std::uint64_t a, std::uint64_t b) const noexcept {
    return order(a) < order(b);
}

void ForwardingSweep::rank_names() {
    // Every name's place in byte order. A name added later moves the ranks of the names after
    // it, never their order among themselves: the entries kept stay in order.
    std::vector<std::uint32_t> by_name(names_.size());
    for (std::uint32_t i = 0; i < by_name.size(); ++i)
        by_name[i] = i;
    std::sort(by_name.begin(), by_name.end(),
              [&](std::uint32_t a, std::uint32_t b) { return names_[a] < names_[b]; });
    // Inverts by_name, which lists indices by place, into places by index. Names x, c, m give
    // by_name 1, 2, 0 and ranks 2, 0, 1.
    rank_.assign(names_.size(), 0);
    for (std::uint32_t place = 0; place < by_name.size(); ++place)
        rank_[by_name[place]] = place;
}

// Merges a state with the next step's differences in one pass. Both lists must be sorted by
// before(), and the result is sorted too. State A, B, C with a delta of B gone and D new gives A,
// C, D.
std::vector<ForwardingSweep::Kept> ForwardingSweep::apply(const std::vector<Kept>& state,
                                                          const std::vector<Kept>& delta) const {
    std::vector<Kept> out;
    out.reserve(state.size() + delta.size());
    auto a = state.begin();
    auto d = delta.begin();
    while (a != state.end() || d != delta.end()) {
        // Entries that sort ahead of the next difference did not change and pass straight through.
        if (d == delta.end() || (a != state.end() && before(a->key, d->key))) {
            out.push_back(*a++);
            continue;
        }
        if (a != state.end() && a->key == d->key) ++a;  // replaced or gone
        if (!d->gone) out.push_back(*d);
        ++d;
    }
    return out;
}

void ForwardingSweep::append_rows(ForwardingColumns& out, std::size_t step,
                                  const std::vector<Kept>& state) {
    for (const Kept& kept : state) {
        out.step.push_back(step);
        out.goal.push_back(static_cast<std::uint32_t>(kept.key >> 32));
        out.node.push_back(static_cast<std::uint32_t>(kept.key));
        out.next_hop.push_back(kept.next_hop);
        out.hops.push_back(kept.hops);
        out.cost.push_back(kept.cost);
        out.length_km.push_back(kept.length_km);
        out.delay_ms.push_back(kept.delay_ms);
    }
}

// Checks the state, turns its entries into sorted Kept records under the sweep's own name indices,
// and merges them with last_ to find what changed. Only after that are the step's results stored.
// An empty return means the step was accepted.
std::optional<ForwardingAddFailure> ForwardingSweep::add(const ForwardingState& state) {
    using Kind = ForwardingAddFailure::Kind;
    if (!steps_.empty() && state.step <= steps_.back()) {
        return ForwardingAddFailure{Kind::StepOrder, state.step, 0};
    }
    const std::size_t names = state.names.size();
    // All indices are checked before any name is interned, so this refusal has nothing to take
    // back; the later code can then index ids and state.names without tests.
    for (std::size_t i = 0; i < state.entries.size(); ++i) {
        const ForwardingEntry& entry = state.entries[i];
        if (entry.node >= names || entry.goal >= names ||
            (entry.next_hop != kNoForwardingName && entry.next_hop >= names)) {
            return ForwardingAddFailure{Kind::BadIndex, state.step, i};
        }
    }
    // Names added here are taken back if the state is refused, so that a refusal adds nothing.
    const std::size_t names_before = names_.size();
    const auto take_back = [&] {
        // Interned names sit at the end of names_, so popping down to the old size removes just
        // the new ones. The map entry goes first because its key is read from names_.back().
        while (names_.size() > names_before) {
            index_.erase(names_.back());
            names_.pop_back();
        }
        // The ranks of the names left keep their order (no allocation: it may be out of memory).
        if (rank_.size() > names_.size()) rank_.resize(names_.size());
    };
    try {
        // The state's names as the sweep's, made when first used.
        std::vector<std::uint32_t> ids(names, kNoForwardingName);
        const auto id = [&](std::uint32_t local) {
            std::uint32_t& at = ids[local];
            if (at == kNoForwardingName) at = intern(state.names[local]);
            return at;
        };
        std::vector<Kept> keyed;
        keyed.reserve(state.entries.size());
        for (std::size_t i = 0; i < state.entries.size(); ++i) {
            const ForwardingEntry& entry = state.entries[i];
            Kept kept;
            const std::uint64_t goal = id(entry.goal);
            // The goal is held in 64 bits so that the shift keeps it: goal 2 and node 5 make 2 *
            // 2^32 + 5.
            kept.key = goal << 32 | id(entry.node);
            kept.next_hop =
                entry.next_hop == kNoForwardingName ? kNoForwardingName : id(entry.next_hop);
            kept.hops = entry.hops;
            kept.cost = entry.cost;
            kept.length_km = entry.length_km;
            kept.delay_ms = entry.delay_ms;
            keyed.push_back(kept);
        }
        // intern() adds names at the end and take_back() cuts both lists, so equal sizes mean
        // every name already has a rank and the sort can be skipped.
        if (rank_.size() != names_.size()) rank_names();
        // The entries in order, by (order, place in the state): the first of two entries of one
        // node and goal comes first.
        std::vector<std::pair<std::uint64_t, std::size_t>> sorted;
        sorted.reserve(keyed.size());
        for (std::size_t i = 0; i < keyed.size(); ++i)
            sorted.emplace_back(order(keyed[i].key), i);
        std::sort(sorted.begin(), sorted.end());
        std::vector<Kept> now;
        now.reserve(keyed.size());
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            // Ranks are distinct, so equal orders mean the same goal and node. The pair's second
            // part is the later entry's place: if entries 1 and 4 clash, 4 is reported.
            if (k > 0 && sorted[k].first == sorted[k - 1].first) {
                take_back();
                return ForwardingAddFailure{Kind::DuplicateEntry, state.step, sorted[k].second};
            }
            now.push_back(keyed[sorted[k].second]);
        }

        // The differences from the step before, and the change rows among them.
        std::vector<Kept> delta;
        ForwardingColumns changes;
        const bool after_one = !steps_.empty();
        // Where links move, nearly every cost changes at every step: the delta is about a
        // whole state.
        if (after_one && history_) delta.reserve(now.size());
        // A null `before` is an entry that appeared and a null `after` one that went; at least one
        // must be given, as the key is read from it. A vanished entry gets hops 0, infinite cost
        // and NaN length and delay.
        const auto change = [&](const Kept* before, const Kept* after) {
            const std::uint64_t key = after != nullptr ? after->key : before->key;
            const std::uint32_t old_next = before != nullptr ? before->next_hop : kNoForwardingName;
            changes.step.push_back(state.step);
            changes.goal.push_back(static_cast<std::uint32_t>(key >> 32));
            changes.node.push_back(static_cast<std::uint32_t>(key));
            changes.old_next_hop.push_back(old_next);
            changes.next_hop.push_back(after != nullptr ? after->next_hop : kNoForwardingName);
            changes.hops.push_back(after != nullptr ? after->hops : 0);
            changes.cost.push_back(after != nullptr ? after->cost : kNoCost);
            changes.length_km.push_back(after != nullptr ? after->length_km : kNoLength);
            changes.delay_ms.push_back(after != nullptr ? after->delay_ms : kNoLength);
            changes.gone.push_back(after == nullptr ? 1 : 0);
        };
        // Walks last_ and now side by side, both sorted by the same ranks. A key found on one side
        // only is a vanished or a new entry, and equal keys are compared by value.
        if (after_one) {
            auto b = last_.begin();
            auto a = now.begin();
            while (b != last_.end() || a != now.end()) {
                if (a == now.end() || (b != last_.end() && before(b->key, a->key))) {
                    if (history_) {
                        // The copy is just a marker: apply() reads its key and its flag and
                        // ignores the old values.
                        Kept gone = *b;
                        gone.gone = true;
                        delta.push_back(gone);
                    }
                    change(&*b, nullptr);
                    ++b;
                } else if (b == last_.end() || before(a->key, b->key)) {
                    if (history_) delta.push_back(*a);
                    change(nullptr, &*a);
                    ++a;
                } else {
                    // The delta must catch any altered value for rows() to rebuild the step
                    // exactly, while a change row needs a new next hop. A cost going from 10 to 11
                    // over the same hop gives the first but not the second.
                    if (history_ && !same_value(*a, *b)) delta.push_back(*a);
                    if (a->next_hop != b->next_hop) change(&*b, &*a);
                    ++a;
                    ++b;
                }
            }
        }

        // Taken for the first step, and for every step when no history is kept; the new step then
        // replaces the one before. With history, deltas_[i] leads from the step at place i to the
        // one at i + 1.
        if (!history_ || !after_one) {
            if (history_) first_ = now;
            deltas_.clear();
            steps_.clear();
            changes_ = std::move(changes);
        } else {
            deltas_.push_back(std::move(delta));
            append_columns(changes_, changes);
        }
        steps_.push_back(state.step);
        last_ = std::move(now);
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        take_back();
        return ForwardingAddFailure{Kind::OutOfMemory, state.step, 0};
    }
}

// Returns the rows of the steps asked for, in the order asked and repeated if asked twice; steps
// not kept are left out. With 3, 5, 8 kept, asking for 8, 3, 8, 4 gives places 2, 0, 2, of which 0
// and 2 are built once each.
ForwardingColumns ForwardingSweep::rows(std::optional<std::span<const std::size_t>> steps) const {
    const std::span<const std::size_t> asked = steps ? *steps : std::span(steps_);
    // The places of the steps asked for among those kept, each rebuilt once, in step order, by
    // applying the deltas from the first step on.
    std::vector<std::size_t> places;
    for (const std::size_t step : asked) {
        const auto at = std::lower_bound(steps_.begin(), steps_.end(), step);
        if (at != steps_.end() && *at == step)
            places.push_back(static_cast<std::size_t>(at - steps_.begin()));
    }
    std::vector<std::size_t> wanted = places;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    std::vector<ForwardingColumns> built(wanted.size());
    std::vector<Kept> state;
    bool started = false;
    std::size_t at = 0;  // the place `state` is of
    for (std::size_t w = 0; w < wanted.size(); ++w) {
        const std::size_t k = wanted[w];
        // The latest step is held whole, so it needs no replay. Without history this is the only
        // branch that can serve, since first_ and the deltas are not filled then.
        if (k + 1 == steps_.size()) {
            append_rows(built[w], steps_[k], last_);
            continue;
        }
        if (!started) {
            state = first_;
            started = true;
        }
        // Because wanted ascends, the state only moves forward and no delta is applied twice: for
        // places 1 and 3 of a longer list, delta 0 is applied first, then 1 and 2.
        for (; at < k; ++at)
            state = apply(state, deltas_[at]);
        append_rows(built[w], steps_[k], state);
    }
    // A single step is moved out whole, which saves copying its columns.
    if (built.size() == 1 && places.size() == 1) return std::move(built[0]);
    ForwardingColumns out;
    for (const std::size_t k : places) {
        const auto w = std::lower_bound(wanted.begin(), wanted.end(), k) - wanted.begin();
        append_columns(out, built[static_cast<std::size_t>(w)]);
    }
    return out;
}

// Counts what the history holds, the first state plus the deltas; last_ is not included.
std::size_t ForwardingSweep::kept_entries() const noexcept {
    std::size_t kept = first_.size();
    for (const std::vector<Kept>& delta : deltas_)
        kept += delta.size();
    return kept;
}

}  // namespace satroute
