// Taking fresh memory on several threads at once.
#pragma once

#include <cstddef>
#include <span>

namespace satroute {

// A stretch of a mapping, not yet written.
struct MemoryRange {
    void* start = nullptr;
    std::size_t bytes = 0;
};

// Has the kernel map and clear the pages of `ranges`, writable, on up to `threads` threads at
// once (this one among them): the clearing of fresh pages is most of the cost of filling a large
// array for the first time, and one thread that takes them one fault at a time cannot spread it.
// The values read as they did (zeros, for fresh memory); the pages a range shares with
// memory beside it are taken too. Only advice: on a kernel without it, or when no thread
// can be started, the pages are taken when first written, as usual.
void populate(std::span<const MemoryRange> ranges, unsigned threads) noexcept;

}  // namespace satroute
