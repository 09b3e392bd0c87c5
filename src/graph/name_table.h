// The table of node names: each name stored once, in an arena, and filed under a dense id.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/mapped_array.h"

namespace satroute {

// Index of a node: its name's place in the table, in order of first registration.
using NodeId = std::uint32_t;

namespace name_bytes {

inline std::uint64_t load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The n (1 to 7) bytes at p, folded into one word, without reading outside [p, p + n).
inline std::uint64_t load_short(const char* p, std::size_t n) {
    if (n >= 4) {
        std::uint32_t first;
        std::uint32_t last;
        std::memcpy(&first, p, 4);
        std::memcpy(&last, p + n - 4, 4);
        return (static_cast<std::uint64_t>(first) << 32) | last;
    }
    return (static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
           (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n >> 1])) << 8) |
           static_cast<unsigned char>(p[n - 1]);
}

constexpr std::uint64_t kMul0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMul1 = 0xe7037ed1a0b428dbULL;

// The two halves of the 128-bit product, folded.
inline std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    __extension__ typedef unsigned __int128 uint128;
    const uint128 product = static_cast<uint128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A name of at most 16 bytes as two words: for one length, equal names give equal words and
// different names different ones. Longer names give their first and last 8 bytes.
struct Words {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

[[gnu::always_inline]] inline Words words_of(std::string_view name) {
    const std::size_t n = name.size();
    if (n >= 8) return {load8(name.data()), load8(name.data() + n - 8)};
    if (n > 0) return {load_short(name.data(), n), 0};
    return {};
}

}  // namespace name_bytes

// Byte equality of two names, inlined for the short names that fill link files.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            if (name_bytes::load8(a.data() + i) != name_bytes::load8(b.data() + i)) return false;
        }
        return name_bytes::load8(a.data() + n - 8) == name_bytes::load8(b.data() + n - 8);
    }
    return n == 0 || name_bytes::load_short(a.data(), n) == name_bytes::load_short(b.data(), n);
}

class NameTable {
  public:
    // More ids than this cannot be handed out (the table reserves 0 for an empty slot).
    static constexpr std::size_t kMaxNames = 0xFFFFFFFEu;

    NameTable() = default;
    // A table that holds at most `max_names` names (at most kMaxNames).
    explicit NameTable(std::size_t max_names) noexcept
        : max_names_(max_names < kMaxNames ? max_names : kMaxNames) {}
    NameTable(NameTable&&) noexcept = default;
    NameTable& operator=(NameTable&&) noexcept = default;
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    [[nodiscard]] std::size_t size() const { return names_.size(); }

    // The id of that name, if registered.
    [[nodiscard]] std::optional<NodeId> find(std::string_view name) const;
    // What intern() gives when the table is full: no id is ever this.
    static constexpr NodeId kFull = 0xFFFFFFFFu;
    // How many names it can hold.
    [[nodiscard]] std::size_t max_names() const { return max_names_; }

    // The id of that name, registering it if new; kFull when the table is full (max_names()).
    // The look-up of a short name in the cache is inline: a load makes one for every row.
    [[nodiscard, gnu::always_inline]] NodeId intern(std::string_view name) {
        if (name.size() > kHotMaxSize || hot_.empty()) return intern_uncached(name);
        const name_bytes::Words words = name_bytes::words_of(name);
        const auto size_plus_one = static_cast<std::uint32_t>(name.size() + 1);
        const std::size_t mask = hot_mask_;
        std::size_t at = hot_home(words, name.size());
        for (std::size_t probes = 0; probes < kHotProbes; ++probes, at = (at + 1) & mask) {
            const HotEntry& entry = hot_[at];
            if (entry.size_plus_one == size_plus_one && entry.words.first == words.first &&
                entry.words.last == words.last) {
                return entry.id;
            }
            if (entry.size_plus_one == 0) break;
        }
        return intern_missed(name, Key{short_hash(words, name.size()), words});
    }

    [[nodiscard]] std::string_view name(NodeId id) const { return names_[id]; }

    // Makes room for `count` names in all, so that registering that many grows nothing; false
    // when no memory is left for it.
    // With `threads` above 1, the memory of a grown table and of the ids up to `count` is taken
    // on that many threads at once (populate()).
    [[nodiscard]] bool reserve(std::size_t count, unsigned threads = 1);

    // Notes the tag each name is filed under, by id, for a table that takes its names next
    // (intern_taken): it then need not hash them again, on the thread that joins the tables,
    // after this one's thread has. Nothing is noted when no memory is left for it.
    void keep_tags();

    // Makes the bytes of `other`'s names this table's too, so that intern_taken() need not copy
    // them: `other`'s names stay valid as long as this table lives. False, changing nothing,
    // when no memory is left for it.
    [[nodiscard]] bool take_bytes_of(NameTable& other);

    // intern() of `other`'s name `id`, after take_bytes_of(other): the name's bytes are not
    // copied, and its tag is the one kept_tags() noted, if any. No room needs to be made when
    // reserve() made it; else throws std::bad_alloc when no memory is left for it.
    NodeId intern_taken(const NameTable& other, NodeId id) {
        const std::string_view name = other.names_[id];
        const std::uint32_t tag = other.tag_of(id);
        if ((names_.size() + 1) * 2 > table_.size()) grow_table();
        const std::size_t at = probe(name, tag);
        if (table_[at].id_plus_one != 0) return table_[at].id_plus_one - 1;
        if (names_.size() >= max_names_) return kFull;
        const auto added = static_cast<NodeId>(names_.size());
        if (!names_.push_back(name)) throw std::bad_alloc();
        table_[at] = Slot{added + 1, tag};
        return added;
    }

    // Asks for the slot where a look-up of `other`'s name `id` starts, as prefetch() does.
    void prefetch_taken(const NameTable& other, NodeId id) const {
        if (table_.size() == 0) return;
        __builtin_prefetch(&table_[other.tag_of(id) & (table_.size() - 1)]);
    }

    // Asks for the table slot where a look-up of `name` starts to be brought into the caches:
    // for a run of look-ups of names known in advance, each one issued a few names ahead.
    void prefetch(std::string_view name) const {
        if (table_.size() == 0) return;
        const auto tag = static_cast<std::uint32_t>(key_of(name).hash);
        __builtin_prefetch(&table_[tag & (table_.size() - 1)]);
    }

  private:
    // A name's hash (the low 32 bits are its tag in the table) and its words.
    struct Key {
        std::uint64_t hash;
        name_bytes::Words words;
    };
    [[nodiscard]] static Key key_of(std::string_view name);
    // The hash of a name of at most 16 bytes, from its words.
    [[nodiscard]] static std::uint64_t short_hash(const name_bytes::Words& words,
                                                  std::size_t size) {
        using name_bytes::kMul0;
        using name_bytes::kMul1;
        using name_bytes::mix;
        return mix(mix(words.first ^ kMul0 ^ hash_seed_, words.last ^ kMul1), kMul1 ^ size);
    }
    // A seed drawn once per process, so that a file cannot be made of names that all fall on
    // one table slot and turn loading quadratic. Only the table's layout depends on it.
    static const std::uint64_t hash_seed_;
    // intern() of a name the cache does not hold, and of a long one.
    NodeId intern_missed(std::string_view name, const Key& key);
    NodeId intern_uncached(std::string_view name);
    // The table slot holding the name, or the empty slot where it would go.
    [[nodiscard]] std::size_t probe(std::string_view name, std::uint32_t tag) const;
    // The id of that name, registering it if new (then `added` is set).
    NodeId intern_in_table(std::string_view name, std::uint32_t tag, bool& added);
    std::string_view store_name(std::string_view name);
    // Doubles the table, or makes it `size` slots (a power of two) when that is larger.
    // Its fresh memory is taken on `threads` threads at once.
    void grow_table(std::size_t size = 0, unsigned threads = 1);

    MappedArray<std::string_view> names_;  // by id, into the arena; grows without copies
    std::size_t max_names_ = kMaxNames;
    // Names of at most 16 bytes that are looked up again after their registration (the
    // satellites, in practice) are also kept in a small table of their own, their bytes and id
    // in the entry itself, so that a hit reads one cache line and follows no pointer. A name
    // seen for the first time does not enter it: a file's stream of new users neither fills it
    // nor pushes the satellites out. It doubles while at most half full, up to kHotMaxSlots,
    // and is never emptied; a look-up or entry gives up after kHotProbes slots, so that names
    // crowding one place (its hash is unseeded) only fall through to the main table.
    struct HotEntry {
        name_bytes::Words words;
        std::uint32_t size_plus_one = 0;  // 0 when empty
        NodeId id = 0;
    };
    static constexpr std::size_t kHotMaxSize = 16;
    static constexpr std::size_t kHotFirstSlots = std::size_t{1} << 12;
    static constexpr std::size_t kHotMaxSlots = std::size_t{1} << 16;
    static constexpr std::size_t kHotProbes = 8;
    std::vector<HotEntry> hot_;  // made on the first look-up
    std::size_t hot_count_ = 0;
    // hot_.size() - 1, and 64 less its bits: kept beside it, so that a look-up need not work
    // them out of the vector's ends (set_hot_size()).
    std::size_t hot_mask_ = 0;
    unsigned hot_shift_ = 64;
    void set_hot_size() {
        hot_mask_ = hot_.size() - 1;
        hot_shift_ = 64 - static_cast<unsigned>(std::countr_zero(hot_.size()));
    }
    // Where a short name's search in hot_ starts: one multiplication.
    [[nodiscard]] std::size_t hot_home(const name_bytes::Words& words, std::size_t size) const {
        const std::uint64_t mixed =
            (words.first ^ std::rotl(words.last, 29) ^ size) * name_bytes::kMul0;
        return static_cast<std::size_t>(mixed >> hot_shift_);
    }
    // Files a registered short name in hot_, if there is room near its place.
    void add_hot(const HotEntry& entry);

    // Open addressing with linear probing, in memory that takes huge pages (the look-ups of new
    // names land anywhere in it).
    struct Slot {
        std::uint32_t id_plus_one;  // 0 when empty
        std::uint32_t tag;          // the low 32 bits of the name's hash
    };
    MappedArray<Slot> table_;
    // By id, what keep_tags() noted: the tag each name is filed under in table_.
    MappedArray<std::uint32_t> tags_;
    [[nodiscard]] std::uint32_t tag_of(NodeId id) const {
        if (id < tags_.size()) return tags_[id];
        return static_cast<std::uint32_t>(key_of(names_[id]).hash);
    }
    std::vector<std::unique_ptr<char[]>> name_chunks_;
    std::vector<std::unique_ptr<char[]>> taken_chunks_;  // the bytes of names taken from others
    std::size_t name_chunk_used_ = 0;
    std::size_t name_chunk_size_ = 0;
};

}  // namespace satroute
