// A step's table as bytes, and back: how a step's rows travel between processes.
//
// The layout, every number little-endian: the tag; the step and whether the rows show their
// routes (8 bytes each); the count of names (8), then each name as its size (8) and its bytes;
// the count of rows (8), then each row's start, goal and hops (4 each: the names by index, the
// goal 0xFFFFFFFF for none), cost and length (8 each, the doubles' bits) and route digest (8);
// the count of route
// names (8) and whether the routes are kept as lists (8), then, as lists, each route name (4)
// and each row's route end (8); the count of next hops (8: 0, or one a name), then each (4).
#include <bit>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "satroute/sweep.h"
#include "sweep/step_table.h"

namespace satroute {
namespace {

using detail::StepTableData;
using Kind = StepDecodeFailure::Kind;

constexpr std::string_view kTag = "satroute-step-rows-4";
constexpr std::uint64_t kRowBytes = 4 + 4 + 4 + 8 + 8 + 8;
constexpr std::uint32_t kNoName = StepTableData::kNoName;

class Writer {
  public:
    explicit Writer(std::size_t size) { out_.reserve(size); }
    void number(std::uint64_t value, int bytes = 8) {
        char put[8];
        for (int i = 0; i < bytes; ++i)
            put[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        out_.append(put, static_cast<std::size_t>(bytes));
    }
    void text(std::string_view text) {
        number(text.size());
        out_ += text;
    }
    std::string& bytes() { return out_; }

  private:
    std::string out_;
};

// Reads the bytes in order; the first failure is kept and every later read gives zeros.
class Reader {
  public:
    explicit Reader(std::string_view data) : data_(data) {}

    std::uint64_t number(int bytes = 8) {
        const std::string_view in = take(static_cast<std::uint64_t>(bytes));
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < in.size(); ++i)
            value |= std::uint64_t{static_cast<unsigned char>(in[i])} << (8 * i);
        return value;
    }
    std::string text() {
        const std::uint64_t size = number();
        return std::string(take(size));
    }
    // A count of items of at least `item_bytes` each, refused when the bytes left cannot hold
    // them (before any memory is taken for them).
    std::uint64_t count(std::uint64_t item_bytes) {
        const std::size_t at = at_;
        const std::uint64_t value = number();
        if (value > left() / item_bytes) {
            fail(Kind::Truncated, at);
            return 0;
        }
        return value;
    }
    std::string_view take(std::uint64_t size) {
        if (failure_) return {};
        if (size > left()) {
            fail(Kind::Truncated, at_);
            return {};
        }
        const std::string_view bytes = data_.substr(at_, size);
        at_ += size;
        return bytes;
    }
    // Marks the bytes read last (`bytes` of them) as out of range.
    void damaged(std::size_t bytes) { fail(Kind::Damaged, at_ - bytes); }
    void fail(Kind kind, std::size_t at) {
        if (!failure_) failure_ = StepDecodeFailure{kind, at};
    }
    [[nodiscard]] bool failed() const { return failure_.has_value(); }
    [[nodiscard]] const std::optional<StepDecodeFailure>& failure() const { return failure_; }
    [[nodiscard]] std::size_t at() const { return at_; }
    [[nodiscard]] std::size_t left() const { return data_.size() - at_; }

  private:
    std::string_view data_;
    std::size_t at_ = 0;
    std::optional<StepDecodeFailure> failure_;
};

// The table of the bytes, or the reader's failure.
std::optional<StepTableData> read_table(Reader& in) {
    if (in.take(kTag.size()) != kTag) {
        in.fail(Kind::NotStepRows, 0);
        return std::nullopt;
    }
    StepTableData table;
    table.step = in.number();
    table.routes = in.number() != 0;
    const std::uint64_t names = in.count(8);
    table.names.reserve(names);
    for (std::uint64_t i = 0; i < names && !in.failed(); ++i)
        table.names.push_back(in.text());
    const std::uint64_t rows = in.count(kRowBytes);
    table.rows.reserve(rows);
    for (std::uint64_t i = 0; i < rows && !in.failed(); ++i) {
        StepTableData::Row& row = table.rows.emplace_back();
        row.start = static_cast<std::uint32_t>(in.number(4));
        row.goal = static_cast<std::uint32_t>(in.number(4));
        row.hops = static_cast<std::uint32_t>(in.number(4));
        row.cost = std::bit_cast<double>(in.number());
        row.length_km = std::bit_cast<double>(in.number());
        row.route_key = in.number();
        if (row.start >= names || (row.goal != kNoName && row.goal >= names)) {
            in.damaged(kRowBytes);
        }
    }
    const std::uint64_t route_names = in.count(4);
    const bool lists = in.number() != 0;
    if (in.failed()) return std::nullopt;
    if ((!lists && route_names != 0) || (lists && rows == 0) ||
        (table.routes && rows > 0 && !lists)) {
        in.damaged(16);
        return std::nullopt;
    }
    table.route_names.reserve(route_names);
    for (std::uint64_t i = 0; i < route_names && !in.failed(); ++i) {
        table.route_names.push_back(static_cast<std::uint32_t>(in.number(4)));
        if (table.route_names.back() >= names) in.damaged(4);
    }
    if (lists && !in.failed()) {
        if (rows > in.left() / 8) {
            in.fail(Kind::Truncated, in.at());
            return std::nullopt;
        }
        table.route_ends.reserve(rows);
        for (std::uint64_t i = 0; i < rows && !in.failed(); ++i) {
            const std::uint64_t end = in.number();
            if (end > route_names || (i > 0 && end < table.route_ends.back())) in.damaged(8);
            table.route_ends.push_back(end);
        }
        if (!in.failed() && table.route_ends.back() != route_names) in.damaged(8);
    }
    const std::size_t next_at = in.at();
    const std::uint64_t next = in.count(4);
    if (in.failed()) return std::nullopt;
    if (next != 0 && next != names) {
        in.fail(Kind::Damaged, next_at);
        return std::nullopt;
    }
    table.next.reserve(next);
    for (std::uint64_t i = 0; i < next && !in.failed(); ++i) {
        table.next.push_back(static_cast<std::uint32_t>(in.number(4)));
        if (table.next.back() != kNoName && table.next.back() >= names) in.damaged(4);
    }
    if (in.failed()) return std::nullopt;
    if (in.left() != 0) {
        in.fail(Kind::TrailingBytes, in.at());
        return std::nullopt;
    }
    // The tree's walks end: no name leads back to itself.
    std::vector<std::uint8_t> state(table.next.size(), 0);  // 1: on the walk, 2: ends
    for (std::uint32_t first = 0; first < table.next.size(); ++first) {
        std::uint32_t at = first;
        while (at != kNoName && state[at] == 0) {
            state[at] = 1;
            at = table.next[at];
        }
        if (at != kNoName && state[at] == 1) {
            in.fail(Kind::Damaged, next_at + 8 + 4 * std::size_t{at});
            return std::nullopt;
        }
        for (at = first; at != kNoName && state[at] == 1; at = table.next[at])
            state[at] = 2;
    }
    return table;
}

}  // namespace

std::string encode_step_table(const StepTable& step) {
    const StepTableData& table = detail::StepTableAccess::data(step);
    const bool lists = table.route_ends.size() == table.rows.size() && !table.rows.empty();
    std::size_t size = kTag.size() + 7 * 8 + table.rows.size() * kRowBytes +
                       table.route_names.size() * 4 + table.route_ends.size() * 8 +
                       table.next.size() * 4;
    for (const std::string& name : table.names)
        size += 8 + name.size();
    Writer out(size);
    out.bytes() += kTag;
    out.number(table.step);
    out.number(table.routes ? 1 : 0);
    out.number(table.names.size());
    for (const std::string& name : table.names)
        out.text(name);
    out.number(table.rows.size());
    for (const StepTableData::Row& row : table.rows) {
        out.number(row.start, 4);
        out.number(row.goal, 4);
        out.number(row.hops, 4);
        out.number(std::bit_cast<std::uint64_t>(row.cost));
        out.number(std::bit_cast<std::uint64_t>(row.length_km));
        out.number(row.route_key);
    }
    out.number(lists ? table.route_names.size() : 0);
    out.number(lists ? 1 : 0);
    if (lists) {
        for (const std::uint32_t name : table.route_names)
            out.number(name, 4);
        for (const std::size_t end : table.route_ends)
            out.number(end);
    }
    out.number(table.next.size());
    for (const std::uint32_t next : table.next)
        out.number(next, 4);
    return std::move(out.bytes());
}

std::variant<StepTable, StepDecodeFailure> decode_step_table(std::string_view bytes) {
    try {
        Reader in(bytes);
        std::optional<StepTableData> table = read_table(in);
        if (!table) return *in.failure();
        return detail::StepTableAccess::make(std::move(*table));
    } catch (const std::bad_alloc&) {
        return StepDecodeFailure{Kind::OutOfMemory, 0};
    }
}

std::string StepDecodeFailure::describe() const {
    const std::string at = " at byte " + std::to_string(offset);
    switch (kind) {
        case Kind::NotStepRows:
            return "not sweep step rows: the bytes do not begin with \"" + std::string(kTag) +
                   "\" (bytes of another kind, or of another version of satroute)";
        case Kind::Truncated:
            return "truncated sweep step rows" + at +
                   ": the bytes end before the table does; send the whole of them";
        case Kind::Damaged:
            return "damaged sweep step rows" + at +
                   ": a number there is out of its range; the bytes were changed on the way";
        case Kind::TrailingBytes:
            return "sweep step rows followed by other bytes" + at +
                   ": give the table's bytes alone";
        case Kind::OutOfMemory:
            return "out of memory while reading sweep step rows";
    }
    return "sweep step rows that do not read";
}

}  // namespace satroute
