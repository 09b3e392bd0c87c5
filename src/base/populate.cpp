#include "base/populate.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace satroute {
namespace {

// Pieces smaller than this are not handed to a thread of their own.
constexpr std::size_t kPieceBytes = std::size_t{2} << 20;

void populate_one(const MemoryRange& range) noexcept {
    if (range.bytes == 0) return;
#ifdef MADV_POPULATE_WRITE
    const auto page = static_cast<std::uintptr_t>(::getpagesize());
    // The pages the range touches, those it shares with the next range too: a page taken twice
    // is taken once, and taking it leaves its bytes as they are.
    const auto from = reinterpret_cast<std::uintptr_t>(range.start) / page * page;
    const auto to =
        (reinterpret_cast<std::uintptr_t>(range.start) + range.bytes + page - 1) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)range;
#endif
}

}  // namespace

void populate(std::span<const MemoryRange> ranges, unsigned threads) noexcept {
    std::size_t total = 0;
    for (const MemoryRange& range : ranges)
        total += range.bytes;
    threads = static_cast<unsigned>(
        std::clamp<std::size_t>(total / kPieceBytes, 1, std::max(threads, 1u)));
    // Each thread takes an equal share of the bytes, across ranges.
    std::vector<std::vector<MemoryRange>> shares;
    try {
        shares.resize(threads);
        const std::size_t share = (total + threads - 1) / threads;
        std::size_t k = 0;
        std::size_t left = share;
        for (const MemoryRange& range : ranges) {
            auto* at = static_cast<char*>(range.start);
            std::size_t bytes = range.bytes;
            while (bytes > 0) {
                const std::size_t piece = std::min(bytes, left);
                shares[k].push_back(MemoryRange{at, piece});
                at += piece;
                bytes -= piece;
                left -= piece;
                if (left == 0) {
                    if (k + 1 < threads) {
                        ++k;
                        left = share;
                    } else {
                        left = ~std::size_t{0};  // the last share takes what rounding left over
                    }
                }
            }
        }
    } catch (const std::bad_alloc&) {
        for (const MemoryRange& range : ranges)
            populate_one(range);
        return;
    }
    std::vector<std::thread> crew;
    std::size_t next = 1;
    try {
        crew.reserve(threads - 1);
        for (; next < shares.size(); ++next) {
            crew.emplace_back([&share = shares[next]] {
                for (const MemoryRange& range : share)
                    populate_one(range);
            });
        }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    for (std::size_t k = next; k < shares.size(); ++k)  // those no thread was started for
        for (const MemoryRange& range : shares[k])
            populate_one(range);
    for (const MemoryRange& range : shares[0])
        populate_one(range);
    for (std::thread& thread : crew)
        thread.join();
}

}  // namespace satroute
