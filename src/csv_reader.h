// The link-file reader: the CSV dialect of the link files, streamed from an open file.
//
// Dialect: UTF-8 text, an optional byte-order mark (EF BB BF) at the very start is skipped; fields
// separated by ","; records end with LF, CR, or CR LF (one terminator); empty lines between
// records are skipped; a double quote starts a quoted field only as the field's first character,
// runs to the next quote that is not doubled ("" stands for one "), and may hold commas and line
// breaks; text after the closing quote up to the next comma or terminator is appended as it
// stands; a quote anywhere else is an ordinary character; no escape character, no comments, no
// trimming. The last record needs no terminator, and a quoted field still open at the end of the
// file ends there.
//
// The reader never holds more of the file than the record being read needs: it reads the file in
// blocks (256 KiB, or what its maker chose) into one buffer that grows, by doubling, only for a
// record longer than itself. The bytes come from a ByteSource: the open file, or anything else
// that hands out bytes on request.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "file_descriptor.h"
#include "mapped_array.h"
#include "os_error.h"

namespace satroute {

// Where a record starts: byte offset in the file (from 0), line number (from 1) and record index
// (the header row is record 0; empty lines are not records).
struct RowPosition {
    std::uint64_t byte = 0;
    std::uint64_t line = 1;
    std::uint64_t record = 0;
};

// One record as read: its fields, unquoted, and its position. The texts point into the reader's
// buffer and stay valid until the reader's next read. Reused from record to record so that
// reading allocates only when a record is larger than any before it.
struct Record {
    // The texts of the first fields, as many as the reader keeps (LinkReader::keep_fields()).
    std::vector<std::string_view> fields;
    std::size_t count = 0;  // every field, those past the kept ones too
    std::string_view raw;   // the record's bytes in the file, quotes included, terminator excluded
    RowPosition position;

    [[nodiscard]] std::size_t size() const { return count; }
    // Field `i`, one of those kept.
    [[nodiscard]] std::string_view field(std::size_t i) const { return fields[i]; }

    // The texts of quoted fields, whose doubled quotes become one; other fields point straight
    // into the reader's buffer.
    std::string unquoted;
};

// A record of exactly three fields in its plainest form: ASCII bytes, no double quote, no CR,
// ended by an LF within the buffer. The texts point into the reader's buffer, as a Record's do.
struct PlainRow {
    const char* text = nullptr;
    std::uint32_t ends[3] = {};  // where each field ends, from `text`
    RowPosition position;

    [[nodiscard]] std::string_view field(std::size_t i) const {
        const std::uint32_t begin = i == 0 ? 0 : ends[i - 1] + 1;
        return std::string_view(text + begin, ends[i] - begin);
    }
};

enum class ReadStatus {
    Record,  // a record was read
    End,     // the end of the file: no more records
    Error,   // reading the input failed; see LinkReader::error()
};

// What a byte source reports of one read: `size` bytes were read (0 at the end of the input), or
// the read failed with the errno `error`, or with kFileShrank.
struct SourceRead {
    std::size_t size = 0;
    int error = 0;
};

// Where a reader's bytes come from: a call writes at most `room` bytes (`room` is at least 1) at
// `into`. It may write fewer; the reader calls again until its buffer is full, the input ends or
// a call fails. A failure after some bytes of the same refill reaches the reader's user only
// after those bytes, when the reader calls again, so a source whose failure lasts must return it
// again. After the end or a failure the reader calls no more.
using ByteSource = std::function<SourceRead(char* into, std::size_t room)>;

// The error of a source whose file, a regular one, was cut by another program while it was read:
// it ended before the size it had when reading began, or is now shorter than the bytes read.
inline constexpr int kFileShrank = -1;

// The source of the open file `fd`, read from its start (its offset is 0) to its end, retrying
// reads that a signal interrupted. A regular file of a size above 0 when this is called is held to
// that size: an end before it, or a file shorter than the bytes read, is kFileShrank. The
// descriptor stays the caller's and must outlive the source.
[[nodiscard]] ByteSource file_source(int fd);

class LinkReader {
  public:
    // The size of the blocks a file is read in.
    static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 18;

    // Opens the file for reading and reads nothing from it. Fails only with the system's error
    // from opening.
    [[nodiscard]] static std::variant<LinkReader, OsError> open(
        const std::string& path, std::size_t block_size = kDefaultBlockSize);

    // A reader of the bytes that `source` gives, asked for in blocks of `block_size` bytes (0
    // counts as 1).
    [[nodiscard]] static LinkReader from_source(ByteSource source,
                                                std::size_t block_size = kDefaultBlockSize);

    // A reader over bytes already in memory (tests, fuzzing); it never fails to read. The
    // one-argument form holds them all in one block; the other takes a copy and hands it to the
    // reader in blocks of `block_size` bytes, as a file is read.
    [[nodiscard]] static LinkReader from_bytes(std::string_view bytes);
    [[nodiscard]] static LinkReader from_bytes(std::string_view bytes, std::size_t block_size);

    LinkReader(LinkReader&& other) noexcept = default;
    LinkReader& operator=(LinkReader&& other) noexcept = default;
    LinkReader(const LinkReader&) = delete;
    LinkReader& operator=(const LinkReader&) = delete;
    ~LinkReader() = default;  // closes the file, if it reads one

    // Reads the next record into `out`.
    [[nodiscard]] ReadStatus read_record(Record& out);

    // From the next record on, keeps the texts of the first `limit` fields of a record (at least
    // one) and only counts the rest, whose quoted text is not copied either: a record of many
    // fields then costs its bytes in the buffer and no more. All are kept until this is called.
    void keep_fields(std::size_t limit) { field_limit_ = std::max<std::size_t>(limit, 1); }

    // Reads the next record into `out` if it is a plain row (see PlainRow) of at most 64 bytes
    // and no other record comes before it; otherwise returns false, consuming nothing, and
    // read_record() takes it. Every record it takes, read_record() would read with the same
    // fields and position.
    [[nodiscard]] bool read_plain_row(PlainRow& out) {
        const std::size_t at = begin_;
        std::size_t shift = at - window_base_;
        std::uint64_t ends;
        if (at < window_base_ || shift >= 64 || (ends = window_ends_ >> shift) == 0) {
            if (!bom_checked_ || end_ - at < 64) return false;
            scan_window(at);
            shift = 0;
            ends = window_ends_;
            if (ends == 0) return false;  // a longer row
        }
        // The bits of the row's bytes before its LF: none may be special, and two are commas
        // (an empty line has none).
        const std::uint64_t row = (ends & (0 - ends)) - 1;
        const std::uint64_t commas = (window_commas_ >> shift) & row;
        const std::uint64_t later_commas = commas & (commas - 1);
        if (((window_specials_ >> shift) & row) != 0 || later_commas == 0 ||
            (later_commas & (later_commas - 1)) != 0) {
            return false;
        }
        const char* const text = buffer_.data() + at;
        const auto first = static_cast<std::size_t>(std::countr_zero(commas));
        const auto second = static_cast<std::size_t>(std::countr_zero(later_commas));
        const auto length = static_cast<std::size_t>(std::countr_zero(ends));
        out.text = text;
        out.ends[0] = static_cast<std::uint32_t>(first);
        out.ends[1] = static_cast<std::uint32_t>(second);
        out.ends[2] = static_cast<std::uint32_t>(length);
        out.position = RowPosition{buffer_offset_ + at, line_, records_};
        ++line_;
        ++records_;
        begin_ = at + length + 1;
        return true;
    }

    // The error of the last read that returned ReadStatus::Error: the source's error, "the file
    // shrank while it was read" (code 0), or ENOMEM when no memory was left for the record.
    [[nodiscard]] const OsError& error() const { return error_; }

    // Where the next record would start (after the record last read).
    [[nodiscard]] RowPosition next_position() const {
        return RowPosition{buffer_offset_ + begin_, line_, records_};
    }

  private:
    LinkReader(FileDescriptor file, ByteSource source, std::size_t capacity);

    ReadStatus read_next_record(Record& out);
    // Makes room and reads more of the input; false at its end or on an error.
    bool fill();
    // Reading has failed, for good.
    void fail(OsError error);
    bool try_read_record(Record& out);
    bool try_read_plain_record(Record& out);
    // Whether the record at begin_ ends within the buffer (before its end, which may be cut).
    [[nodiscard]] bool record_ends_in_buffer() const;
    // Sets the record's raw bytes (up to its terminator at `terminator_at`) and position, and
    // moves on to `next`, `lines` line breaks further.
    void finish_record(Record& out, std::size_t terminator_at, std::size_t next,
                       std::uint64_t lines);

    void add_field(Record& out, std::string_view text) const {
        if (out.fields.size() < field_limit_) out.fields.push_back(text);
        ++out.count;
    }

    // Sets the window to the 64 bytes at `at` (which the buffer holds).
    void scan_window(std::size_t at);

    FileDescriptor file_;  // the file `source_` reads, if it reads one
    ByteSource source_;    // not called once eof_ or failed_ is set
    // Grows in place for a record longer than itself (see fill()).
    MappedArray<char> buffer_{false};
    std::size_t block_size_ = 0;                 // the buffer's first size
    std::size_t field_limit_ = ~std::size_t{0};  // fields of a record whose texts are kept
    std::size_t capacity_ = 0;         // bytes of buffer_ in use: a fill reads until it is full
    std::size_t begin_ = 0;            // first unread byte in buffer_
    std::size_t end_ = 0;              // one past the last byte read into buffer_
    std::uint64_t buffer_offset_ = 0;  // input offset of buffer_[0]
    std::uint64_t line_ = 1;
    std::uint64_t records_ = 0;
    // The 64 bytes of the buffer from window_base_ as bit masks (bit i for byte window_base_ +
    // i): commas; LFs; bytes no plain row holds (double quote, CR, above 0x7F). Valid until the
    // next fill moves the buffer's bytes, which sets window_base_ past any position.
    std::size_t window_base_ = kNoWindow;
    std::uint64_t window_commas_ = 0;
    std::uint64_t window_ends_ = 0;
    std::uint64_t window_specials_ = 0;
    static constexpr std::size_t kNoWindow = ~std::size_t{0};
    bool eof_ = false;
    bool failed_ = false;
    bool bom_checked_ = false;
    OsError error_;
};

}  // namespace satroute
