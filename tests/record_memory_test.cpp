// One record's memory in a load: a header or data row of a million fields takes about its bytes,
// whatever its fields, counted through this program's allocation functions and the reader's
// buffer; the load reports the same errors as for a narrow file.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "graph/graph.h"
#include "load/loader.h"
#include "replaced_new.h"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* allocate(std::size_t size) noexcept {
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory != nullptr) {
        const std::size_t now = live_bytes += malloc_usable_size(memory);
        std::size_t peak = peak_bytes.load();
        while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
        }
    }
    return memory;
}

void release(void* memory) noexcept {
    if (memory == nullptr) return;
    live_bytes -= malloc_usable_size(memory);
    std::free(memory);
}

}  // namespace

void* test_allocate(std::size_t size) noexcept {
    return allocate(size);
}
void test_release(void* memory) noexcept {
    release(memory);
}

namespace satroute {
namespace {

constexpr std::size_t kFields = 1000000;

std::string repeated(std::string_view text, std::size_t times) {
    std::string out;
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(RecordMemory, AMillionFieldsTakeAboutTheirBytes) {
    const std::string wide_header = repeated("x,", kFields - 3) + "Source,\"Dest\",Range";
    const std::string wide_row = repeated(",", kFields - 3);
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t longest;  // the longest record's bytes
        std::string error;    // the load's error, as a narrow file of the same shape gives it
    };
    const Case cases[] = {
        {"a header of empty fields", repeated(",", kFields - 1) + "\nA,B,1\n", kFields - 1,
         "field count error at line 2 (byte 1000000, record 1): expected 1000000 fields, found "
         "3"},
        {"a header of quoted fields", repeated("\"\",", kFields - 1) + "\"\"\nA,B,1\n",
         3 * kFields - 1,
         "field count error at line 2 (byte 3000000, record 1): expected 1000000 fields, found "
         "3"},
        {"the columns last, a wide row loads, a later Range fails",
         wide_header + "\n" + wide_row + "A,B,1\n" + wide_row + "A,\"B\",x\n", wide_header.size(),
         "invalid \"Range\" at line 3 (byte " +
             std::to_string(wide_header.size() + wide_row.size() + 7) + ", record 2), field " +
             std::to_string(kFields - 1) + ": \"x\" is not a number"},
        {"a wide row's bad UTF-8 far out", wide_header + "\n" + wide_row + "A,B\xFF,1\n",
         wide_header.size(),
         "invalid UTF-8 at line 2 (byte " + std::to_string(wide_header.size() + 1) +
             ", record 1), field " + std::to_string(kFields - 2) +
             ": only the first 1 bytes of the field are valid UTF-8"},
        {"a repeated column far out",
         repeated("x,", kFields - 2) + "Source,Source\n" + repeated(",", kFields - 1) + "\n",
         2 * kFields + 9,
         "decode error at line 2 (byte " + std::to_string(2 * kFields + 10) +
             ", record 1): duplicate field `Source`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CsvReader reader = CsvReader::from_bytes(c.bytes, CsvReader::kDefaultBlockSize);
        // The graph holds A and B already, so that what the load takes is the records'.
        Graph graph;
        CsvReader narrow = CsvReader::from_bytes("Source,Dest,Range\nA,B,1\n");
        ASSERT_FALSE(parse_reader_file(narrow, false, graph).has_value());
        peak_bytes = live_bytes.load();
        const std::size_t before = live_bytes.load();
        const auto error = parse_reader_file(reader, false, graph);
        const std::size_t heap = peak_bytes.load() - before;
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->describe(), c.error);
        // The buffer holds the record and grows by half at a time; the rest is small.
        EXPECT_LE(heap, std::size_t{64} << 10);
        EXPECT_LE(reader.buffer_capacity() + heap, 2 * c.longest);
    }
}

}  // namespace
}  // namespace satroute
