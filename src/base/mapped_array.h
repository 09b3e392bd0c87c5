// A growable array of plain values in its own memory mapping, for the large append-only arrays
// of a load (millions of links).
//
// Written by hand because no standard container grows without copying: a mapping grows in place
// (mremap moves pages, not bytes), asks for transparent huge pages so that filling it takes few
// page faults, and reports running out of memory as a value instead of throwing.
#pragma once

#include <sys/mman.h>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

#include "base/populate.h"

namespace satroute {

// Makes the values of every MappedArray::push_back_streamed() so far visible as other stores
// are.
inline void end_streaming() {
#if defined(__SSE2__) && defined(__x86_64__)
    _mm_sfence();
#endif
}

template <class T>
class MappedArray {
    static_assert(std::is_trivially_copyable_v<T>, "the bytes of a value are moved as they are");

  public:
    MappedArray() = default;
    // With `huge_pages` false, the mapping grows in steps of 4 KiB and takes small pages: for an
    // array that stays small (a read buffer), where a huge page would only be memory to clear.
    explicit MappedArray(bool huge_pages) : huge_pages_(huge_pages) {}
    MappedArray(MappedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)),
          mapped_(std::exchange(other.mapped_, 0)),
          huge_pages_(other.huge_pages_) {}
    MappedArray& operator=(MappedArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            mapped_ = std::exchange(other.mapped_, 0);
            huge_pages_ = other.huge_pages_;
        }
        return *this;
    }
    MappedArray(const MappedArray&) = delete;
    MappedArray& operator=(const MappedArray&) = delete;
    ~MappedArray() { release(); }

    [[nodiscard]] std::size_t size() const { return size_; }
    [[nodiscard]] std::size_t capacity() const { return capacity_; }
    [[nodiscard]] const T* data() const { return data_; }
    [[nodiscard]] T* data() { return data_; }
    [[nodiscard]] const T& operator[](std::size_t i) const { return data_[i]; }
    [[nodiscard]] T& operator[](std::size_t i) { return data_[i]; }

    // Appends `value`; false, changing nothing, when no memory is left for it.
    [[nodiscard]] bool push_back(const T& value) {
        if (size_ == capacity_ && !grow(size_ + 1)) return false;
        data_[size_++] = value;
        return true;
    }

    // Appends `value` where room is known to be left (size() < capacity()), past the caches
    // where the processor can: for a large array written once from end to end, whose values
    // would otherwise push out of the caches what the writer reads. Until end_streaming() is
    // called, other threads need not see the values.
    void push_back_streamed(const T& value) {
#if defined(__SSE2__) && defined(__x86_64__)
        if constexpr (sizeof(T) == 8) {
            _mm_stream_si64(reinterpret_cast<long long*>(data_ + size_++),
                            std::bit_cast<long long>(value));
            return;
        } else if constexpr (sizeof(T) == 4) {
            _mm_stream_si32(reinterpret_cast<int*>(data_ + size_++), std::bit_cast<int>(value));
            return;
        }
#endif
        data_[size_++] = value;
    }

    // Counts one value more where room is known to be left, its place not written: the caller
    // writes it later, with stream_line() or by index.
    void push_back_unwritten() {
        ++size_;
    }

    // Writes `kLineValues` values at `at` (a multiple of kLineValues: one cache line) past the
    // caches, as push_back_streamed() does: a whole line at once, which the processor writes out
    // in one piece, where the values of a line streamed one by one between other stores can go
    // out in parts, each far dearer.
    static constexpr std::size_t kLineValues = 64 / sizeof(T);
    void stream_line(std::size_t at, const T* values) {
#if defined(__SSE2__) && defined(__x86_64__)
        if constexpr (sizeof(T) == 8) {
            for (std::size_t i = 0; i < kLineValues; ++i)
                _mm_stream_si64(reinterpret_cast<long long*>(data_ + at + i),
                                std::bit_cast<long long>(values[i]));
            return;
        }
#endif
        std::memcpy(data_ + at, values, sizeof(T) * kLineValues);
    }

    // Makes room for at least `count` values in all, growing by doubling; false when no memory
    // is left for them.
    [[nodiscard]] bool reserve(std::size_t count) {
        return count <= capacity_ || grow(count);
    }

    // The same, growing to just `count` (in whole steps) instead of doubling.
    [[nodiscard]] bool reserve_exact(std::size_t count) {
        return count <= capacity_ || grow(count, false);
    }

    // Grows to `count` values (no fewer than now), the new ones all zero bytes: the mapping's
    // memory past size() is never written, and fresh mapped memory reads as zeros. The mapping
    // grows as for reserve(). False when no memory is left for them.
    [[nodiscard]] bool grow_zeroed(std::size_t count) {
        if (!reserve(count)) return false;
        size_ = std::max(size_, count);
        return true;
    }

    // grow_zeroed(), writing the zeros: for an array whose values are read before they are
    // written (a hash table, a node's cheapest link in). Fresh memory read first is mapped to
    // the shared zero page, and the write after it replaces that page, which makes the kernel
    // flush the page from the TLB of every core running this process (an interrupt on each of
    // the load's threads); written first, a page is mapped once, writable.
    [[nodiscard]] bool grow_written(std::size_t count) {
        if (count <= size_) return true;
        if (!reserve(count)) return false;
        std::memset(static_cast<void*>(data_ + size_), 0, (count - size_) * sizeof(T));
        size_ = count;
        return true;
    }

    // The memory of the values [from, to) (within capacity()), to be taken ahead (populate()).
    [[nodiscard]] MemoryRange values(std::size_t from, std::size_t to) {
        to = std::min(to, capacity_);
        if (from >= to) return {};
        return MemoryRange{data_ + from, (to - from) * sizeof(T)};
    }

    // Values whose place is a multiple of this are at the start of a page.
    static constexpr std::size_t kPageValues = (std::size_t{4} << 10) / sizeof(T);

    // Makes room for the values of `other` at `at` (a multiple of kPageValues, at least size())
    // and on, and for `count` values in all: what adopt() needs. False when no memory is left.
    [[nodiscard]] bool reserve_to_adopt(std::size_t at, const MappedArray& other,
                                        std::size_t count) {
        return reserve_exact(std::max(count, at + other.mapped_ / sizeof(T)));
    }

    // Moves the values of `other` to `at` and on, after reserve_to_adopt(): the values between
    // size() and `at` are left as they are (unspecified), `other` is left empty. Its pages move
    // whole (their bytes are not copied), or are copied when they cannot be moved.
    void adopt(std::size_t at, MappedArray&& other) {
        if (other.data_ != nullptr) {
            void* const to = data_ + at;
            if (::mremap(other.data_, other.mapped_, other.mapped_, MREMAP_MAYMOVE | MREMAP_FIXED,
                         to) != MAP_FAILED) {
                other.data_ = nullptr;  // its pages are this array's now
            } else if (other.size_ != 0) {
                std::memcpy(to, other.data_, other.size_ * sizeof(T));
            }
        }
        size_ = at + other.size_;
        other.release();
    }

  private:
    // Mappings grow in steps of 2 MiB, the size of a huge page, or of 4 KiB.
    static constexpr std::size_t kHugeStep = std::size_t{2} << 20;
    static constexpr std::size_t kSmallStep = std::size_t{4} << 10;
    // Huge pages are asked for (only advice) once a mapping is this large: below, a huge page
    // would mostly be memory to clear and keep, for an array of a few values (a small network,
    // or the many small arrays of the graphs that a load's threads fill side by side).
    static constexpr std::size_t kHugeFrom = std::size_t{8} << 20;

    bool grow(std::size_t at_least, bool doubling = true) {
        if (at_least > (std::size_t{1} << 48) / sizeof(T)) return false;  // more than memory holds
        const std::size_t step = huge_pages_ ? kHugeStep : kSmallStep;
        std::size_t bytes = (at_least * sizeof(T) + step - 1) / step * step;
        if (doubling) bytes = std::max(bytes, mapped_ * 2);
        void* memory;
        if (data_ == nullptr) {
            memory =
                ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        } else {
            memory = ::mremap(data_, mapped_, bytes, MREMAP_MAYMOVE);
            if (memory == MAP_FAILED && errno != ENOMEM) {
                // Pages that adopt() moved in make a mapping of several parts, which moves by
                // copying its values.
                memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                                -1, 0);
                if (memory == MAP_FAILED) return false;
                if (size_ != 0) std::memcpy(memory, data_, size_ * sizeof(T));
                ::munmap(data_, mapped_);
            }
        }
        if (memory == MAP_FAILED) return false;
        if (huge_pages_ && bytes >= kHugeFrom) ::madvise(memory, bytes, MADV_HUGEPAGE);
        data_ = static_cast<T*>(memory);
        capacity_ = bytes / sizeof(T);
        mapped_ = bytes;
        return true;
    }

    void release() {
        if (data_ != nullptr) ::munmap(data_, mapped_);
        data_ = nullptr;
        size_ = 0;
        capacity_ = 0;
        mapped_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t mapped_ = 0;  // bytes
    bool huge_pages_ = true;
};

}  // namespace satroute
