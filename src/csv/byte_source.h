// Where a reader's bytes come from: an open file, bytes in memory, or anything else that hands
// out bytes on request (a test's source that fails or is cut at chosen points).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace satroute {

// What a byte source reports of one read: `size` bytes were read (0 at the end of the input), or
// the read failed with the errno `error`, or with kFileShrank.
struct SourceRead {
    std::size_t size = 0;
    int error = 0;
};

// A call writes at most `room` bytes (`room` is at least 1) at `into`. It may write fewer; the
// reader calls again until its buffer is full, the input ends or a call fails. A failure after
// some bytes of the same refill reaches the reader's user only after those bytes, when the reader
// calls again, so a source whose failure lasts must return it again. After the end or a failure
// the reader calls no more.
using ByteSource = std::function<SourceRead(char* into, std::size_t room)>;

// The error of a source whose file, a regular one, was cut by another program while it was read:
// it ended before the size it had when reading began, or is now shorter than the bytes read.
inline constexpr int kFileShrank = -1;

// The source of the open file `fd`, read from its start (its offset is 0) to its end, retrying
// reads that a signal interrupted. A regular file of a size above 0 when this is called is held to
// that size: an end before it, or a file shorter than the bytes read, is kFileShrank. The
// descriptor stays the caller's and must outlive the source.
[[nodiscard]] ByteSource file_source(int fd);

// A source of its own copy of `bytes`, as much as is asked for at a time; it never fails.
[[nodiscard]] ByteSource memory_source(std::string bytes);

// Bytes read by their position in the input: a call writes at most `room` bytes (at least 1) from
// `offset` on at `into`, and reports as a ByteSource call does (0 bytes: the input ends there).
// Calls may come from several threads at once.
using PositionalSource =
    std::function<SourceRead(std::uint64_t offset, char* into, std::size_t room)>;

// The open regular file `fd` by position, with the checks of file_source(): the size it had
// when its load began is `size_at_start`. Each call is a block of a load, and makes the calling
// thread's interrupt check too. The descriptor stays the caller's and must outlive the source.
[[nodiscard]] PositionalSource file_positional_source(int fd, std::uint64_t size_at_start);

// The bytes at `bytes`, which must outlive the source, by position; it never fails.
[[nodiscard]] PositionalSource memory_positional_source(std::string_view bytes);

// The bytes of `from` from `begin` up to `end` as a ByteSource: an input that ends before `end`
// was cut (kFileShrank). With `end` kToTheEnd it reads on to the end of the input. Once `*cancel`
// is set (when given), every call fails with EINTR.
inline constexpr std::uint64_t kToTheEnd = ~std::uint64_t{0};
[[nodiscard]] ByteSource range_source(PositionalSource from, std::uint64_t begin, std::uint64_t end,
                                      const std::atomic<bool>* cancel = nullptr);

}  // namespace satroute
