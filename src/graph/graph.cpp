#include "graph/graph.h"

#include <algorithm>
#include <cassert>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace satroute {

namespace {
thread_local Capacity current_capacity;
}  // namespace

Capacity Capacity::current() noexcept {
    return current_capacity;
}

ScopedCapacity::ScopedCapacity(Capacity capacity) noexcept : previous_(current_capacity) {
    current_capacity = capacity;
}

ScopedCapacity::~ScopedCapacity() {
    current_capacity = previous_;
}

GraphStatus Graph::add_any_link(NodeId from, NodeId to, Cost cost, Cost range) {
    assert(!frozen_);
    if (link_count_ >= max_links_) return GraphStatus::TooManyLinks;
    const std::uint64_t at = targets_.size();
    NodeLinks& node = nodes_[from];

    // Does the link go on the node's last run, or start a new one?
    const bool first = node.length == 0;
    const bool continues = node.last_run == kNoRun
                               ? node.start + node.length == at
                               : runs_[node.last_run].start + runs_[node.last_run].length == at;
    std::uint64_t to_move = to_move_;
    if (!first) {
        // A node with several runs has all its links copied by freeze().
        if (node.last_run == kNoRun && !continues) to_move += node.length + 1;
        if (node.last_run != kNoRun) to_move += 1;
    }
    // Room for this link and for every copy freeze() will make, so that freeze() cannot fail.
    if (!targets_.reserve(at + 1 + to_move) || !costs_.reserve(at + 1 + to_move) ||
        (stores_ranges_ && !ranges_.reserve(at + 1 + to_move))) {
        return GraphStatus::OutOfMemory;
    }
    if (!first && !continues && !runs_.push_back(Run{at, 0, node.last_run})) {
        return GraphStatus::OutOfMemory;
    }

    targets_.push_back_streamed(to);  // room was made above
    costs_.push_back_streamed(cost);
    if (stores_ranges_) append_range(range);
    if (first) {
        node.start = at;
        node.length = 1;
    } else if (continues && node.last_run == kNoRun) {
        ++node.length;
    } else {
        if (!continues) node.last_run = static_cast<std::uint32_t>(runs_.size() - 1);
        ++runs_[node.last_run].length;
    }
    to_move_ = to_move;
    count_link(to, cost);
    set_tail(node.last_run == kNoRun ? from : kNoTail);
    return GraphStatus::Ok;
}

void Graph::flush_range_stage() {
    if (!stores_ranges_) return;
    const std::uint64_t size = ranges_.size();
    constexpr std::uint64_t kLast = RangeLine{}.size() - 1;
    for (std::uint64_t at = size & ~kLast; at < size; ++at)
        ranges_[at] = range_stage_[at & kLast];
}

void Graph::load_range_stage() {
    if (!stores_ranges_) return;
    const std::uint64_t size = ranges_.size();
    constexpr std::uint64_t kLast = RangeLine{}.size() - 1;
    for (std::uint64_t at = size & ~kLast; at < size; ++at)
        range_stage_[at & kLast] = ranges_[at];
}

void Graph::set_tail(NodeId node) {
    tail_node_ = node;
    const std::uint64_t at = targets_.size();
    std::uint64_t room = std::min(targets_.capacity(), costs_.capacity());
    if (stores_ranges_) room = std::min<std::uint64_t>(room, ranges_.capacity());
    // A link fits while at + 1 + to_move_ <= room and link_count_ < max_links_; the usual link
    // moves both `at` and link_count_ on by one.
    const std::uint64_t by_room = room > to_move_ ? room - to_move_ : 0;
    tail_end_ = std::min(by_room, at + (max_links_ - link_count_));
}

namespace {

// How many steps of a loop over names or links go by between two questions to an
// `interrupted` function (which keeps its own pace, about every 50 ms).
constexpr std::uint64_t kCheckEvery = std::uint64_t{1} << 14;

// An append's links are renumbered on several threads only in shares of at least this many.
constexpr std::uint64_t kLinksAShare = std::uint64_t{1} << 19;

}  // namespace

namespace {

// Link arrays' values whose place is a multiple of this start a page of both.
constexpr std::uint64_t kLinkStep =
    std::max(MappedArray<NodeId>::kPageValues, MappedArray<Cost>::kPageValues);

// Where the links of a part go when appended after `end` links: from the next page's start, so
// that its pages are moved, not copied.
std::uint64_t link_base(std::uint64_t end) {
    return (end + kLinkStep - 1) / kLinkStep * kLinkStep;
}

}  // namespace

bool Graph::reserve_nodes_for_appends(std::span<const Graph* const> parts,
                                      std::uint64_t later_nodes, unsigned threads) {
    assert(!frozen_);
    // How many of the parts' names are new here is told from a sample of each: a file whose
    // chunks name the same nodes over and over (links among a fixed set) would otherwise have
    // memory taken for every chunk's names, most of it for nothing.
    constexpr std::uint64_t kSample = 256;
    std::uint64_t names = 0;
    std::uint64_t sampled = 0;
    std::uint64_t new_ones = 0;
    for (const Graph* part : parts) {
        const std::uint64_t count = part->size();
        names += count;
        const std::uint64_t step = std::max<std::uint64_t>(count / kSample, 1);
        for (std::uint64_t id = 0; id < count; id += step, ++sampled)
            new_ones += !names_.find(part->name(static_cast<NodeId>(id))).has_value();
    }
    const double new_share = sampled == 0 ? 1.0 : static_cast<double>(new_ones) / sampled;
    std::uint64_t most =
        size() + static_cast<std::uint64_t>(new_share * static_cast<double>(names + later_nodes));
    most = std::min<std::uint64_t>(most, names_.max_names());
    const std::size_t from = size();
    if (!names_.reserve(most, threads) || !nodes_.reserve_exact(most) ||
        !in_floors_.reserve_exact(most) || !roles_.reserve_exact(most)) {
        return false;
    }
    const MemoryRange ranges[] = {nodes_.values(from, most), in_floors_.values(from, most),
                                  roles_.values(from, most)};
    populate(ranges, threads);
    return true;
}

bool Graph::has_room_for_append(const Graph& part) const {
    if (part.targets_.size() == 0) return true;
    const std::uint64_t base = link_base(targets_.size());
    const std::uint64_t end = base + part.targets_.size() + to_move_;
    return targets_.capacity() >= std::max<std::uint64_t>(end, base + part.targets_.capacity()) &&
           costs_.capacity() >= std::max<std::uint64_t>(end, base + part.costs_.capacity()) &&
           (!stores_ranges_ ||
            ranges_.capacity() >= std::max<std::uint64_t>(end, base + part.ranges_.capacity()));
}

bool Graph::reserve_for_appends(std::span<const Graph* const> parts, std::uint64_t later_links) {
    assert(!frozen_);
    // Where each part's links will go, as append() places them, and how far its moved pages
    // reach.
    std::uint64_t end = targets_.size();
    std::uint64_t targets_reach = 0;
    std::uint64_t costs_reach = 0;
    std::uint64_t ranges_reach = 0;
    for (const Graph* part : parts) {
        if (part->targets_.size() == 0) continue;
        const std::uint64_t base = link_base(end);
        targets_reach = std::max<std::uint64_t>(targets_reach, base + part->targets_.capacity());
        costs_reach = std::max<std::uint64_t>(costs_reach, base + part->costs_.capacity());
        ranges_reach = std::max<std::uint64_t>(ranges_reach, base + part->ranges_.capacity());
        end = base + part->targets_.size();
    }
    end += later_links + to_move_;
    return targets_.reserve_exact(std::max(end, targets_reach)) &&
           costs_.reserve_exact(std::max(end, costs_reach)) &&
           (!stores_ranges_ || ranges_.reserve_exact(std::max(end, ranges_reach)));
}

GraphStatus Graph::append(Graph&& part, bool (*interrupted)(), unsigned threads) {
    assert(!frozen_ && !part.frozen_ && part.stores_ranges_ == stores_ranges_);
    // The Ranges staged here and in the part go to their arrays before the part's pages move.
    flush_range_stage();
    part.flush_range_stage();
    // Asked after every kCheckEvery steps of a loop over the part's names or links.
    const auto stop_at = [interrupted](std::uint64_t step) {
        return interrupted != nullptr && step % kCheckEvery == kCheckEvery - 1 && interrupted();
    };
    if (part.link_count_ > max_links_ - link_count_) return GraphStatus::TooManyLinks;
    const std::size_t count = part.size();
    MappedArray<NodeId> ids(false);  // by the part's ids: the ids here
    if (!ids.grow_zeroed(count)) return GraphStatus::OutOfMemory;
    // Room for every name of the part, as if all were new, so that none of the look-ups below
    // grows a table; each look-up's slot is asked for a few names ahead, since the names land
    // anywhere in the table.
    const std::size_t most = std::min(size() + count, names_.max_names());
    if (!names_.reserve(most) || !nodes_.reserve(most) || !in_floors_.reserve(most) ||
        !roles_.reserve(most)) {
        return GraphStatus::OutOfMemory;
    }
    // The part's names keep their bytes where they are, and the tags its thread noted.
    if (!names_.take_bytes_of(part.names_)) return GraphStatus::OutOfMemory;
    constexpr NodeId kAhead = 32;
    for (NodeId id = 0; id < count; ++id) {
        if (id + kAhead < count) names_.prefetch_taken(part.names_, id + kAhead);
        if (stop_at(id)) return GraphStatus::Interrupted;
        if (auto status = register_node(names_.intern_taken(part.names_, id), ids[id]);
            status != GraphStatus::Ok) {
            return status;
        }
    }

    // The part's links go after those here, from the next page's start: their pages are moved,
    // not copied (the values between are in no node's runs). Room for them, the runs they add,
    // and the links freeze() will copy: those of nodes that now have several runs.
    const std::uint64_t base =
        part.targets_.size() == 0 ? targets_.size() : link_base(targets_.size());
    const auto run_base = static_cast<std::uint32_t>(runs_.size());
    std::uint64_t to_move = to_move_;
    std::uint64_t new_runs = part.runs_.size();
    for (NodeId id = 0; id < count; ++id) {
        if (stop_at(id)) return GraphStatus::Interrupted;
        const NodeLinks& from = part.nodes_[id];
        if (from.length == 0) continue;
        std::uint64_t length = from.length;
        for (std::uint32_t at = from.last_run; at != kNoRun; at = part.runs_[at].previous)
            length += part.runs_[at].length;
        const NodeLinks& here = nodes_[ids[id]];
        if (here.length == 0) {
            if (from.last_run != kNoRun) to_move += length;
        } else {
            ++new_runs;
            to_move += here.last_run == kNoRun ? here.length + length : length;
        }
    }
    // The part's targets become ids here while still the part's: stopping part-way leaves this
    // graph as it was. The links are shared between `threads` threads, this one taking the first
    // share and asking `interrupted`.
    const std::uint64_t link_count = part.targets_.size();
    const unsigned shares = static_cast<unsigned>(
        std::clamp<std::uint64_t>(link_count / kLinksAShare, 1, std::max(threads, 1u)));
    NodeId* const targets = part.targets_.data();
    const NodeId* const new_ids = ids.data();
    const auto renumber = [=](std::uint64_t from, std::uint64_t to) {
        for (std::uint64_t i = from; i < to; ++i)
            targets[i] = new_ids[targets[i]];
    };
    const auto share_end = [&](unsigned k) { return link_count / shares * k; };
    std::vector<std::thread> helpers;
    unsigned helped = 1;  // the shares from here on are this thread's
    try {
        helpers.reserve(shares - 1);
        for (; helped < shares; ++helped) {
            helpers.emplace_back(renumber, share_end(helped),
                                 helped + 1 == shares ? link_count : share_end(helped + 1));
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    const std::uint64_t mine_end = helped == shares ? share_end(1) : link_count;
    bool stopped = false;
    for (std::uint64_t i = 0; i < mine_end && !stopped; i += kCheckEvery) {
        if (stop_at(kCheckEvery - 1)) stopped = true;
        renumber(i, std::min(i + kCheckEvery, mine_end));
    }
    if (helped != shares && !stopped) renumber(share_end(helped), link_count);
    for (std::thread& helper : helpers)
        helper.join();
    if (stopped) return GraphStatus::Interrupted;
    const std::uint64_t links = base + part.targets_.size();
    if (runs_.size() + new_runs >= kNoRun ||
        !targets_.reserve_to_adopt(base, part.targets_, links + to_move) ||
        !costs_.reserve_to_adopt(base, part.costs_, links + to_move) ||
        (stores_ranges_ && !ranges_.reserve_to_adopt(base, part.ranges_, links + to_move)) ||
        !runs_.reserve(runs_.size() + new_runs)) {
        return GraphStatus::OutOfMemory;
    }

    // Nothing fails from here on.
    targets_.adopt(base, std::move(part.targets_));
    costs_.adopt(base, std::move(part.costs_));
    if (stores_ranges_) {
        ranges_.adopt(base, std::move(part.ranges_));
        load_range_stage();  // the line the next Range goes into holds the part's last ones
    }
    for (std::size_t i = 0; i < part.runs_.size(); ++i) {
        const Run& run = part.runs_[i];
        (void)runs_.push_back(Run{run.start + base, run.length,
                                  run.previous == kNoRun ? kNoRun : run.previous + run_base});
    }
    for (NodeId id = 0; id < count; ++id) {
        if (stop_at(id)) return GraphStatus::Interrupted;  // this graph is to be dropped
        const NodeId to = ids[id];
        const NodeLinks& from = part.nodes_[id];
        NodeLinks& here = nodes_[to];
        roles_[to] |= part.roles_[id];
        // The floor of the links before and of the part's as count_link() keeps them: the first
        // of the least.
        const std::uint64_t kept = part.in_floors_[id];
        const auto floor = std::bit_cast<Cost>(in_floors_[to] ^ kNoLinkIn);
        const auto cost = std::bit_cast<Cost>(kept ^ kNoLinkIn);
        if (cost_less(cost, floor)) in_floors_[to] = kept;
        if (from.length == 0) continue;
        const std::uint32_t last = from.last_run == kNoRun ? kNoRun : from.last_run + run_base;
        if (here.length == 0) {
            here = NodeLinks{from.start + base, from.length, last};
            continue;
        }
        // The part's first run follows the node's runs here, and its further runs follow that.
        const auto first = static_cast<std::uint32_t>(runs_.size());
        (void)runs_.push_back(Run{from.start + base, from.length, here.last_run});
        if (last == kNoRun) {
            here.last_run = first;
            continue;
        }
        std::uint32_t at = last;
        while (runs_[at].previous != kNoRun)
            at = runs_[at].previous;
        runs_[at].previous = first;
        here.last_run = last;
    }
    link_count_ += part.link_count_;
    has_negative_link_ |= part.has_negative_link_;
    to_move_ = to_move;
    set_tail(kNoTail);
    part = Graph(part.capacity(), part.link_costs_);
    return GraphStatus::Ok;
}

bool Graph::freeze(bool (*interrupted)()) {
    if (frozen_) return true;
    frozen_ = true;
    flush_range_stage();      // every Range in its place, to be read and copied from here on
    std::uint64_t steps = 0;  // nodes gone over and links copied since the last question
    set_tail(kNoTail);
    end_streaming();
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        if (++steps >= kCheckEvery) {
            steps = 0;
            if (interrupted != nullptr && interrupted()) return false;
        }
        NodeLinks& node = nodes_[id];
        if (node.last_run == kNoRun) continue;
        // The further runs are linked last to first: turn the list around, then copy the first
        // run and the further ones in load order to the end of the arrays.
        std::uint32_t previous = kNoRun;
        for (std::uint32_t at = node.last_run; at != kNoRun;) {
            const std::uint32_t next = runs_[at].previous;
            runs_[at].previous = previous;
            previous = at;
            at = next;
        }
        const std::uint64_t start = targets_.size();
        const auto copy = [&](std::uint64_t from, std::uint32_t length) {
            for (std::uint32_t i = 0; i < length; ++i) {
                const NodeId target = targets_[from + i];
                const Cost cost = costs_[from + i];
                (void)targets_.push_back(target);  // room was kept by add_link
                (void)costs_.push_back(cost);
                if (stores_ranges_) {
                    const Cost range = ranges_[from + i];
                    (void)ranges_.push_back(range);
                }
            }
        };
        copy(node.start, node.length);
        std::uint64_t length = node.length;
        for (std::uint32_t at = previous; at != kNoRun; at = runs_[at].previous) {
            copy(runs_[at].start, runs_[at].length);
            length += runs_[at].length;
        }
        node.start = start;
        node.length = static_cast<std::uint32_t>(length);
        node.last_run = kNoRun;
        steps += length;
    }
    runs_ = MappedArray<Run>();
    return true;
}

}  // namespace satroute
