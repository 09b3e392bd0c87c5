#include "graph/reverse_links.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "base/interrupt.h"

namespace satroute {

namespace {

// The caller's InterruptCheck is asked (about every 50 ms, by interrupt_requested()) once a
// pass has gone over this many links more: a few hundred microseconds of work. The other threads
// look at the stop flag as often.
constexpr std::uint64_t kLinksBetweenChecks = std::uint64_t{1} << 16;

// The counts and places kept by a stretch while it is built are 32-bit: a graph holds at most
// Graph::kMaxLinks links, so no place reaches past that.
static_assert(Graph::kMaxLinks <= 0xFFFFFFFFu);

// Counts the links a pass has gone over. On the calling thread it asks the InterruptCheck, and
// on a stop raises the flag and throws SearchInterrupted; on the others it says to stop when the
// flag is up.
struct Checkpoint {
    std::atomic<bool>& stop;
    bool asks;  // the calling thread's
    std::uint64_t since = 0;

    // False when the pass is to end.
    bool passed(std::uint64_t links) {
        since += links + 1;  // a node with no links is a step too
        if (since < kLinksBetweenChecks) return true;
        since = 0;
        if (asks && interrupt_requested()) {
            stop.store(true);
            throw SearchInterrupted{};
        }
        return !stop.load(std::memory_order_relaxed);
    }
};

// A stretch of source ids [begin, end), and by target id the links of the stretch into it: its
// count in the first pass, then the place of the next one.
struct Stretch {
    NodeId begin = 0;
    NodeId end = 0;
    std::unique_ptr<std::uint32_t[]> into;
};

// Cuts the source ids into up to `count` stretches of about equal links, in id order: one at
// least.
std::vector<Stretch> cut_stretches(const Graph& graph, unsigned count) {
    const std::size_t nodes = graph.size();
    const std::uint64_t links = graph.link_count();
    std::vector<Stretch> stretches;
    stretches.reserve(count);
    NodeId begin = 0;
    std::uint64_t passed = 0;
    for (unsigned k = 1; k <= count && begin < nodes; ++k) {
        const std::uint64_t wanted = links / count * k;
        NodeId end = begin;
        while (end < nodes && (k == count || passed < wanted))
            passed += graph.links(end++).size();
        if (end == begin) continue;  // the stretch before reached past this one's share
        stretches.push_back(Stretch{begin, end, nullptr});
        begin = end;
    }
    if (stretches.empty()) stretches.push_back(Stretch{});  // no nodes
    return stretches;
}

// Runs `pass(stretch, checkpoint)` for every stretch, the first on this thread and each other on
// a thread of its own (on this one after the first when no thread can be started), and waits for
// them while asking this thread's InterruptCheck. A SearchInterrupted from it stops the others
// and leaves once they have ended.
template <class Pass>
void run_stretches(std::vector<Stretch>& stretches, const Pass& pass) {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable finished;
    std::size_t running = 0;
    std::vector<std::thread> threads;
    std::vector<Stretch*> left;  // those no thread was started for
    try {
        threads.reserve(stretches.size());
        left.reserve(stretches.size());
        for (std::size_t k = 1; k < stretches.size(); ++k) {
            Stretch* const stretch = &stretches[k];
            try {
                {
                    const std::lock_guard lock(mutex);
                    ++running;
                }
                threads.emplace_back([&, stretch] {
                    Checkpoint checkpoint{stop, false};
                    pass(*stretch, checkpoint);
                    const std::lock_guard lock(mutex);
                    --running;
                    finished.notify_all();
                });
            } catch (const std::system_error&) {
                // No thread to be had: this one takes the stretch.
                const std::lock_guard lock(mutex);
                --running;
                left.push_back(stretch);
            } catch (const std::bad_alloc&) {
                const std::lock_guard lock(mutex);
                --running;
                left.push_back(stretch);
            }
        }
        Checkpoint checkpoint{stop, true};
        pass(stretches[0], checkpoint);
        for (Stretch* stretch : left)
            pass(*stretch, checkpoint);
        std::unique_lock lock(mutex);
        while (
            !finished.wait_for(lock, std::chrono::milliseconds(5), [&] { return running == 0; })) {
            lock.unlock();
            if (interrupt_requested()) throw SearchInterrupted{};
            lock.lock();
        }
    } catch (...) {
        stop.store(true);
        for (std::thread& thread : threads)
            if (thread.joinable()) thread.join();
        throw;
    }
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace

ReverseLinks::ReverseLinks(const Graph& graph, unsigned threads) {
    const std::size_t nodes = graph.size();
    const std::uint64_t links = graph.link_count();
    // Every entry is written below (starts_ is left uninitialised).
    starts_ = std::make_unique_for_overwrite<std::uint64_t[]>(nodes + 1);
    if (!sources_.grow_zeroed(links) || !costs_.grow_zeroed(links)) throw std::bad_alloc();

    std::vector<Stretch> stretches = cut_stretches(graph, std::max(threads, 1u));
    try {
        for (Stretch& stretch : stretches)
            stretch.into = std::make_unique<std::uint32_t[]>(nodes);  // zeroed
    } catch (const std::bad_alloc&) {
        if (stretches.size() == 1) throw;
        // No room for every thread's counts: one thread's.
        stretches = cut_stretches(graph, 1);
        stretches[0].into = std::make_unique<std::uint32_t[]>(nodes);
    }

    // Count each stretch's links into each node.
    run_stretches(stretches, [&](Stretch& stretch, Checkpoint& checkpoint) {
        std::uint32_t* const into = stretch.into.get();
        for (NodeId from = stretch.begin; from < stretch.end; ++from) {
            const LinkList list = graph.links(from);
            for (const NodeId to : list.targets)
                ++into[to];
            if (!checkpoint.passed(list.size())) return;
        }
    });
    // Each node's run starts where the one before ends; within it the stretches' links come in
    // stretch order, so that with sources in id order within each stretch the run is ordered by
    // source, then by load order.
    std::atomic<bool> no_stop{false};
    Checkpoint checkpoint{no_stop, true};
    std::uint64_t place = 0;
    for (std::size_t id = 0; id < nodes; ++id) {
        starts_[id] = place;
        for (Stretch& stretch : stretches) {
            const std::uint32_t count = stretch.into[id];
            stretch.into[id] = static_cast<std::uint32_t>(place);
            place += count;
        }
        (void)checkpoint.passed(stretches.size());
    }
    starts_[nodes] = place;
    // Fill each node's run: every stretch writes its links at its own places.
    run_stretches(stretches, [&](Stretch& stretch, Checkpoint& checkpoint) {
        std::uint32_t* const into = stretch.into.get();
        for (NodeId from = stretch.begin; from < stretch.end; ++from) {
            const LinkList list = graph.links(from);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::uint32_t at = into[list.targets[i]]++;
                sources_[at] = from;
                costs_[at] = list.costs[i];
            }
            if (!checkpoint.passed(list.size())) return;
        }
    });
    stretches.clear();
    const std::size_t words = nodes / 64 + 1;
    leaves_ = std::make_unique<std::uint64_t[]>(words);  // zeroed
    for (std::size_t id = 0; id < nodes; ++id) {
        if (starts_[id + 1] == starts_[id]) leaves_[id / 64] |= std::uint64_t{1} << (id % 64);
    }
}

}  // namespace satroute
