// The link-file reader (CsvReader): the records of the link files' CSV dialect, streamed from
// an open file or another byte source.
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
// blocks (256 KiB, or what its maker chose) into one buffer that grows, by half again, only for a
// record longer than itself. The bytes come from a ByteSource: the open file, or anything else
// that hands out bytes on request.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/file_descriptor.h"
#include "base/mapped_array.h"
#include "base/os_error.h"
#include "csv/byte_source.h"
#include "csv/field_scan.h"
#include "csv/plain_row_window.h"

namespace satroute {

// One record as read: its fields, unquoted, and its position. The texts point into the reader's
// buffer and stay valid until the reader's next read. Reused from record to record so that
// reading allocates only when a record is larger than any before it.
struct Record {
    // The texts of the first fields, as many as the reader keeps (CsvReader::keep_fields()).
    std::vector<std::string_view> fields;
    std::size_t count = 0;  // every field, those past the kept ones too
    std::string_view raw;   // the record's bytes in the file, quotes included, terminator excluded
    RowPosition position;

    [[nodiscard]] std::size_t size() const { return count; }
    // Field `i`, one of those kept.
    [[nodiscard]] std::string_view field(std::size_t i) const { return fields[i]; }

    // Calls `visit(index, text)` for every field in order, those past the kept ones too, until
    // it returns false. The texts of fields not kept are found again in `raw`; those of quoted
    // ones are built in `scratch` and stay valid only during their call.
    template <class Visit>
    void each_field(std::string& scratch, Visit&& visit) const {
        if (fields.size() == count) {
            for (std::size_t i = 0; i < count; ++i)
                if (!visit(i, fields[i])) return;
            return;
        }
        for_each_field(raw, scratch, visit);
    }

    // The texts of quoted fields, whose doubled quotes become one; other fields point straight
    // into the reader's buffer.
    std::string unquoted;
    // Where the kept quoted fields' texts lie in `unquoted` (field, offset), while it grows.
    std::vector<std::pair<std::size_t, std::size_t>> unquoted_at;
};

enum class ReadStatus {
    Record,  // a record was read
    End,     // the end of the file: no more records
    Error,   // reading the input failed; see CsvReader::error()
};

class CsvReader {
  public:
    // The size of the blocks a file is read in.
    static constexpr std::size_t kDefaultBlockSize = std::size_t{1} << 18;

    // Opens the file for reading and reads nothing from it. Fails only with the system's error
    // from opening.
    [[nodiscard]] static std::variant<CsvReader, OsError> open(
        const std::string& path, std::size_t block_size = kDefaultBlockSize);

    // A reader of the bytes that `source` gives, asked for in blocks of `block_size` bytes (0
    // counts as 1).
    [[nodiscard]] static CsvReader from_source(ByteSource source,
                                               std::size_t block_size = kDefaultBlockSize);

    // A reader over bytes already in memory (tests, fuzzing); it never fails to read. The
    // one-argument form holds them all in one block; the other takes a copy and hands it to the
    // reader in blocks of `block_size` bytes, as a file is read.
    [[nodiscard]] static CsvReader from_bytes(std::string_view bytes);
    [[nodiscard]] static CsvReader from_bytes(std::string_view bytes, std::size_t block_size);

    // A reader that goes on with a file from a record's start in its middle: `source` gives the
    // bytes from `at.byte` on, and the records read are numbered, and placed in lines and bytes,
    // from `at`. No byte-order mark is looked for: one only counts at the file's first byte.
    [[nodiscard]] static CsvReader resume(ByteSource source, RowPosition at,
                                          std::size_t block_size = kDefaultBlockSize);

    CsvReader(CsvReader&& other) noexcept = default;
    CsvReader& operator=(CsvReader&& other) noexcept = default;
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;
    ~CsvReader() = default;  // closes the file, if it reads one

    // Reads the next record into `out`.
    [[nodiscard]] ReadStatus read_record(Record& out);

    // From the next record on, keeps the texts of the first `limit` fields of a record (at least
    // one) and only counts the rest, whose quoted text is not copied either: a record of many
    // fields then costs its bytes in the buffer and no more (Record::each_field() finds them
    // again). All are kept until this is called.
    void keep_fields(std::size_t limit) { field_limit_ = std::max<std::size_t>(limit, 1); }

    // Reads the next record into `out` if it is a plain row (see PlainRow) of at most 64 bytes
    // and no other record comes before it; otherwise returns false, consuming nothing, and
    // read_record() takes it. Every record it takes, read_record() would read with the same
    // fields and position.
    [[nodiscard]] bool read_plain_row(PlainRow& out) {
        if (!bom_checked_ || !window_.take(buffer_.data(), begin_, end_, out)) return false;
        out.position = RowPosition{buffer_offset_ + begin_, line_, records_};
        ++line_;
        ++records_;
        begin_ += out.ends[2] + std::size_t{1};
        return true;
    }

    // The error of the last read that returned ReadStatus::Error: the source's error, "the file
    // shrank while it was read" (code 0), or ENOMEM when no memory was left for the record.
    [[nodiscard]] const OsError& error() const { return error_; }

    // The bytes the reader's buffer takes now: its block size, or about one and a half times the
    // longest record read so far.
    [[nodiscard]] std::size_t buffer_capacity() const { return capacity_; }

    // The open file it reads, or -1 when it reads other bytes.
    [[nodiscard]] int file_descriptor() const { return file_.get(); }

    // The size of the blocks it reads.
    [[nodiscard]] std::size_t block_size() const { return block_size_; }

    // Where the next record would start (after the record last read).
    [[nodiscard]] RowPosition next_position() const {
        return RowPosition{buffer_offset_ + begin_, line_, records_};
    }

  private:
    CsvReader(FileDescriptor file, ByteSource source, std::size_t capacity);

    ReadStatus read_next_record(Record& out);
    // Makes room and reads more of the input; false at its end or on an error.
    bool fill();
    // Reading has failed, for good.
    void fail(OsError error);
    bool try_read_record(Record& out);
    bool try_read_plain_record(Record& out);
    // Reads the record at begin_ into `out`, or with `out` null only finds whether it ends within
    // the buffer (before its end, which may be cut); false, consuming nothing, when it does not.
    bool try_read_general_record(Record* out);
    // Sets the record's raw bytes (up to its terminator at `terminator_at`) and position, and
    // moves on to `next`, `lines` line breaks further.
    void finish_record(Record& out, std::size_t terminator_at, std::size_t next,
                       std::uint64_t lines);

    void add_field(Record& out, std::string_view text) const {
        if (out.fields.size() < field_limit_) out.fields.push_back(text);
        ++out.count;
    }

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
    // Plain rows at the buffer's bytes; invalidated by every fill, which moves them.
    PlainRowWindow window_;
    bool eof_ = false;
    bool failed_ = false;
    bool bom_checked_ = false;
    OsError error_;
};

}  // namespace satroute
