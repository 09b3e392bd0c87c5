// The search's queue: a 4-ary heap of positions (0, 1, 2, ... in the order they were first
// queued) keyed by unsigned integers, each position held at most once, whose key can be lowered
// in place. Entries leave in order of key; among equal keys, the least position first.
//
// It is a monotone queue, as a shortest-path search needs: no key pushed or lowered is below the
// key of the entry that left last, and a lowered key is strictly lower. The key ~0 is reserved
// (the padding's).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace satroute {

class IndexedHeap {
  public:
    // Above every key an entry may have.
    static constexpr std::uint64_t kNoKey = ~std::uint64_t{0};

    // Empties the queue; memory is kept for the next use.
    void clear() {
        queued_ = 0;
        if (heap_.size() < kPadding) heap_.resize(kPadding);
        std::fill_n(heap_.begin(), kPadding, kPad);
        ties_.clear();
    }

    // Room for the positions below `positions`, so that push() and lower() need not check.
    void reserve(std::size_t positions) {
        if (slots_.size() >= positions) return;
        slots_.resize(positions);
        heap_.resize(positions + kPadding, kPad);
    }

    [[nodiscard]] bool empty() const { return queued_ == 0 && ties_.empty(); }

    // Queues `position`, which is not queued.
    void push(std::uint32_t position, std::uint64_t key) {
        const std::size_t slot = queued_++;
        heap_[slot + kPadding] = kPad;  // the padding after the new entry
        sift_up(slot, Entry{key, position});
    }

    // Lowers the key of `position`, or queues it again when it has left the queue.
    void lower(std::uint32_t position, std::uint64_t key) {
        const std::uint32_t slot = slots_[position];
        if (slot == kNotQueued) {
            push(position, key);
        } else {
            sift_up(slot, Entry{key, position});
        }
    }

    // Takes the entry of least key (the least position among equal keys) from the queue.
    std::uint32_t pop() {
        if (ties_.empty()) [[likely]] {
            if (queued_ < 2) return pop_top();
            std::uint64_t least = 0;
            const std::size_t child = 1 + least_of_four(heap_.data() + 1, least);
            if (least != heap_[0].key) [[likely]]
                return pop_top(child, least);
            tie_key_ = least;
        }
        return pop_tied();
    }

  private:
    // The heap is ordered by key alone, so that a step down picks the least of four plain
    // integers; entries of equal key lie in no particular order among themselves. When the
    // top's key is shared, every entry of that key is moved to ties_, a heap of positions, and
    // the queue serves from there until it is empty: each entry moves once, and a pop costs
    // O(log n) however many keys are equal. While ties_ holds entries of some key, no entry of a
    // smaller key can arrive (the queue is monotone), and any of the same key that arrives in
    // the heap joins them before the next pop; an entry in ties_ is never lowered, since nothing
    // may go below its key. The queued_ entries at the front of heap_ are followed by kPadding
    // entries of key kNoKey, so that a parent's four children can be read even when it has
    // fewer.
    struct Entry {
        std::uint64_t key;
        std::uint32_t position;
    };
    static constexpr std::size_t kPadding = 3;
    static constexpr Entry kPad{kNoKey, 0};
    static constexpr std::uint32_t kNotQueued = 0xFFFFFFFFu;

    // pop() when the top's key is shared: kept out of line, as real networks seldom need it.
    [[gnu::noinline]] std::uint32_t pop_tied() {
        while (queued_ != 0 && heap_[0].key == tie_key_) {
            ties_.push_back(pop_top());
            std::push_heap(ties_.begin(), ties_.end(), std::greater<>());
        }
        std::pop_heap(ties_.begin(), ties_.end(), std::greater<>());
        const std::uint32_t position = ties_.back();
        ties_.pop_back();
        return position;
    }

    std::uint32_t pop_top() {
        const std::uint32_t position = heap_[0].position;
        slots_[position] = kNotQueued;
        const Entry last = heap_[--queued_];
        heap_[queued_] = kPad;
        if (queued_ != 0) sift_down(0, last);
        return position;
    }

    // pop_top() when the top has children, the least of them at `child` with key `least`: the
    // first step down is known already.
    std::uint32_t pop_top(std::size_t child, std::uint64_t least) {
        Entry* const heap = heap_.data();
        const std::uint32_t position = heap[0].position;
        slots_[position] = kNotQueued;
        const Entry last = heap[--queued_];
        heap[queued_] = kPad;
        if (least < last.key) {  // then `child` is not the last entry, which moved
            heap[0] = heap[child];
            slots_[heap[0].position] = 0;
            sift_down(child, last);
        } else {
            heap[0] = last;
            slots_[last.position] = 0;
        }
        return position;
    }

    // Which of four consecutive entries has the least key (0 to 3; the first of equal ones), and
    // that key, found without branches.
    static std::size_t least_of_four(const Entry* entries, std::uint64_t& least) {
        const std::uint64_t k0 = entries[0].key;
        const std::uint64_t k1 = entries[1].key;
        const std::uint64_t k2 = entries[2].key;
        const std::uint64_t k3 = entries[3].key;
        const std::size_t i01 = k1 < k0 ? 1 : 0;
        const std::uint64_t m01 = k1 < k0 ? k1 : k0;
        const std::size_t i23 = k3 < k2 ? 3 : 2;
        const std::uint64_t m23 = k3 < k2 ? k3 : k2;
        const std::size_t high = m23 < m01;  // 0 or 1: selects by arithmetic, not a branch
        least = high ? m23 : m01;
        return i01 + high * (i23 - i01);
    }

    void sift_up(std::size_t slot, const Entry& entry) {
        Entry* const heap = heap_.data();
        std::uint32_t* const slots = slots_.data();
        while (slot > 0) {
            const std::size_t parent = (slot - 1) / 4;
            if (!(entry.key < heap[parent].key)) break;
            heap[slot] = heap[parent];
            slots[heap[slot].position] = static_cast<std::uint32_t>(slot);
            slot = parent;
        }
        heap[slot] = entry;
        slots[entry.position] = static_cast<std::uint32_t>(slot);
    }

    void sift_down(std::size_t slot, const Entry& entry) {
        Entry* const heap = heap_.data();
        std::uint32_t* const slots = slots_.data();
        const std::size_t queued = queued_;
        for (;;) {
            const std::size_t first = slot * 4 + 1;
            if (first >= queued) break;
            std::uint64_t least = 0;
            const std::size_t best = first + least_of_four(heap + first, least);
            if (!(least < entry.key)) break;
            heap[slot] = heap[best];
            slots[heap[slot].position] = static_cast<std::uint32_t>(slot);
            slot = best;
        }
        heap[slot] = entry;
        slots[entry.position] = static_cast<std::uint32_t>(slot);
    }

    std::vector<Entry> heap_;           // queued_ entries, then the padding
    std::vector<std::uint32_t> slots_;  // by position: its slot in heap_, or kNotQueued
    std::size_t queued_ = 0;
    std::vector<std::uint32_t> ties_;  // positions of key tie_key_, least on top (pop_tied())
    std::uint64_t tie_key_ = kNoKey;
};

}  // namespace satroute
