// Taking fresh memory on several threads (src/base/populate.h): the pages of every range, and
// only those, are taken, their values still zero and writable, whatever the ranges' sizes,
// alignment and the number of threads.
#include "base/populate.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/mapped_array.h"

namespace satroute {
namespace {

// How many of the pages of [start, start + bytes) are resident.
std::size_t resident_pages(const void* start, std::size_t bytes) {
    const auto page = static_cast<std::size_t>(::getpagesize());
    std::vector<unsigned char> flags((bytes + page - 1) / page);
    EXPECT_EQ(::mincore(const_cast<void*>(start), bytes, flags.data()), 0);
    std::size_t count = 0;
    for (const unsigned char flag : flags)
        count += flag & 1;
    return count;
}

bool kernel_populates() {
#ifdef MADV_POPULATE_WRITE
    void* probe = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool works = ::madvise(probe, 4096, MADV_POPULATE_WRITE) == 0;
    ::munmap(probe, 4096);
    return works;
#else
    return false;
#endif
}

TEST(Populate, TakesThePagesOfEveryRangeOnAnyNumberOfThreads) {
    const std::size_t page = static_cast<std::size_t>(::getpagesize());
    struct Case {
        const char* name;
        std::size_t from;   // values (8 bytes) of the array
        std::size_t count;  // values taken
        unsigned threads;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 4},
        {"one value", 3, 1, 8},
        {"one thread", 0, 1 << 20, 1},
        {"more threads than pieces", 512, 300'000, 64},
        {"an unaligned start", 1, (3 << 20) / 8, 3},
        {"many pieces", 0, (40 << 20) / 8, 8},
    };
    const bool populates = kernel_populates();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MappedArray<std::uint64_t> array(false);  // small pages: residency is counted by page
        ASSERT_TRUE(array.grow_zeroed((48 << 20) / 8));
        const MemoryRange ranges[] = {
            array.values(c.from, c.from + c.count),
            array.values(c.from + c.count + 2 * page, c.from + c.count + 2 * page + 5)};
        populate(ranges, c.threads);
        // The whole pages inside the first range are taken, and none past it but the second's.
        if (populates && c.count * 8 >= 2 * page) {
            const auto* start = reinterpret_cast<const char*>(array.data() + c.from);
            const auto* aligned = reinterpret_cast<const char*>(
                (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page);
            const std::size_t inside = (start + c.count * 8 - aligned) / page;
            EXPECT_EQ(resident_pages(aligned, inside * page), inside);
            EXPECT_EQ(resident_pages(array.data() + (40 << 20) / 8 + 4 * page, page), 0u);
        }
        for (std::size_t i = c.from; i < c.from + c.count; ++i)
            ASSERT_EQ(array[i], 0u) << i;
        for (std::size_t i = c.from; i < c.from + c.count; i += 997)
            array[i] = i;
        for (std::size_t i = c.from; i < c.from + c.count; i += 997)
            ASSERT_EQ(array[i], i);
    }
}

}  // namespace
}  // namespace satroute
