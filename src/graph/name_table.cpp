/*
 * Gives each distinct name a dense id and finds it again through an open-addressed table of slots
 * holding id + 1 and a 32-bit tag. A look-up hashes the name, starts at the low bits of its tag
 * and compares bytes only where the tags match. A new name's bytes go into an arena and a view of
 * them into names_, whose index is the id. Short names met again are also copied into hot_, which
 * the inline intern() tries first. The main table stays at most half full, so a probe is sure to
 * reach an empty slot.
 */
#include "graph/name_table.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <random>

namespace satroute {
namespace {

using name_bytes::kMul0;
using name_bytes::kMul1;
using name_bytes::load8;
using name_bytes::mix;

std::uint64_t make_hash_seed() {
    std::uint64_t value = 0;
    try {
        std::random_device device;
        value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    } catch (...) {
        // No random source: the clock is the next best thing.
    }
    return value ^
           static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// A fast multiply-mix hash of a name longer than 16 bytes; written here because the standard
// library's string hash is slower on the short names that fill these files, and no standard
// container takes it.
std::uint64_t long_hash(std::string_view text, std::uint64_t seed) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t h = kMul0 ^ n ^ seed;
    std::size_t i = 0;
    // Stops before the final word: for 20 bytes this mixes the words at 0 and 8, then the one at
    // 12 follows, so bytes 12 to 15 count twice. A name under 8 bytes would be read out of bounds.
    for (; i + 8 < n; i += 8)
        h = mix(h ^ load8(p + i), kMul1);
    h = mix(h ^ load8(p + n - 8), kMul0);  // the last 8 bytes, overlapping
    return mix(h, kMul1);
}

constexpr std::size_t kNameChunk = std::size_t{1} << 20;

}  // namespace

const std::uint64_t NameTable::hash_seed_ = make_hash_seed();

NameTable::Key NameTable::key_of(std::string_view name) {
    const name_bytes::Words words = name_bytes::words_of(name);
    if (name.size() <= kHotMaxSize) return Key{short_hash(words, name.size()), words};
    return Key{long_hash(name, hash_seed_), words};
}

std::optional<NodeId> NameTable::find(std::string_view name) const {
    // With no slots, the mask in probe() would wrap round to the largest value.
    if (table_.size() == 0) return std::nullopt;
    const std::uint32_t id_plus_one =
        table_[probe(name, static_cast<std::uint32_t>(key_of(name).hash))].id_plus_one;
    if (id_plus_one == 0) return std::nullopt;
    return id_plus_one - 1;
}

std::size_t NameTable::probe(std::string_view name, std::uint32_t tag) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
        const auto [id_plus_one, slot_tag] = table_[at];
        if (id_plus_one == 0) return at;
        // Different names can share a tag, so the bytes decide; testing the tag first avoids
        // following the view on a mismatch.
        if (slot_tag == tag && same_name(names_[id_plus_one - 1], name)) return at;
    }
}

NodeId NameTable::intern_uncached(std::string_view name) {
    const Key key = key_of(name);
    if (name.size() > kHotMaxSize) {
        bool added = false;
        return intern_in_table(name, static_cast<std::uint32_t>(key.hash), added);
    }
    // A short name comes here only while hot_ is empty. The mask and shift must be set before
    // add_hot() uses them.
    hot_.resize(kHotFirstSlots);
    set_hot_size();
    return intern_missed(name, key);
}

NodeId NameTable::intern_missed(std::string_view name, const Key& key) {
    bool added = false;
    const NodeId id = intern_in_table(name, static_cast<std::uint32_t>(key.hash), added);
    // A name found rather than added has been met before, so it earns a cache entry. A full table
    // also leaves `added` false, hence the separate test.
    if (id != kFull && !added) {
        add_hot(HotEntry{key.words, static_cast<std::uint32_t>(name.size() + 1), id});
    }
    return id;
}

void NameTable::add_hot(const HotEntry& entry) {
    // Doubles before passing half full: 4096 slots take 2048 entries, and the next makes 8192.
    // Refiling cannot double again, as the old entries fill about a quarter of the new slots. At
    // kHotMaxSlots further entries are dropped, which costs only speed, since the main table holds
    // them too.
    if ((hot_count_ + 1) * 2 > hot_.size()) {
        if (hot_.size() >= kHotMaxSlots) return;
        std::vector<HotEntry> old(hot_.size() * 2);
        old.swap(hot_);
        set_hot_size();
        hot_count_ = 0;
        for (const HotEntry& kept : old) {
            if (kept.size_plus_one != 0) add_hot(kept);
        }
    }
    const std::size_t mask = hot_mask_;
    std::size_t at = hot_home(entry.words, entry.size_plus_one - 1);
    for (std::size_t probes = 0; probes < kHotProbes; ++probes, at = (at + 1) & mask) {
        if (hot_[at].size_plus_one == 0) {
            hot_[at] = entry;
            ++hot_count_;
            return;
        }
    }
}

NodeId NameTable::intern_in_table(std::string_view name, std::uint32_t tag, bool& added) {
    // Must come before probe(), because growing moves the slots. With 1024 slots, 512 names fit
    // and the next call grows the table, even if its name is already known.
    if ((names_.size() + 1) * 2 > table_.size()) grow_table();
    const std::size_t at = probe(name, tag);
    if (table_[at].id_plus_one != 0) return table_[at].id_plus_one - 1;
    if (names_.size() >= max_names_) return kFull;
    const auto id = static_cast<NodeId>(names_.size());
    // The view is stored before the slot is written, so no slot refers to an id that names_ lacks.
    if (!names_.push_back(store_name(name))) throw std::bad_alloc();
    table_[at] = Slot{id + 1, tag};
    added = true;
    return id;
}

bool NameTable::reserve(std::size_t count, unsigned threads) {
    try {
        std::size_t slots = table_.size() == 0 ? 1024 : table_.size();
        // Matches the growth test in intern_in_table(): 1000 names need 2002 slots, so 2048.
        while ((count + 1) * 2 > slots)
            slots *= 2;
        if (slots > table_.size()) grow_table(slots, threads);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!names_.reserve(count)) return false;
    if (threads > 1) {
        const MemoryRange ids[] = {names_.values(names_.size(), count)};
        populate(ids, threads);
    }
    return true;
}

void NameTable::keep_tags() {
    if (!tags_.grow_zeroed(names_.size())) return;
    // The slots already hold the tags, so nothing is hashed; tag_of() hashes any id beyond tags_.
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const Slot slot = table_[i];
        if (slot.id_plus_one != 0) tags_[slot.id_plus_one - 1] = slot.tag;
    }
}

bool NameTable::take_bytes_of(NameTable& other) {
    try {
        // Room is made first so that the moves below cannot fail halfway. The chunks `other` took
        // earlier are included, as its names may point into them.
        taken_chunks_.reserve(taken_chunks_.size() + other.name_chunks_.size() +
                              other.taken_chunks_.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (auto* from : {&other.name_chunks_, &other.taken_chunks_}) {
        // Only ownership moves; the characters stay where they are, so views in both tables remain
        // valid.
        for (auto& chunk : *from)
            taken_chunks_.push_back(std::move(chunk));
        from->clear();
    }
    other.name_chunk_used_ = 0;
    other.name_chunk_size_ = 0;
    return true;
}

void NameTable::grow_table(std::size_t at_least, unsigned threads) {
    // Slots are placed by the low bits of their tag, so a larger table needs no rehashing.
    const std::size_t size =
        std::max(at_least, table_.size() == 0 ? std::size_t{1024} : table_.size() * 2);
    MappedArray<Slot> table;
    if (threads > 1) {
        // Taken writable before the slots are read, as grow_written() does.
        if (!table.grow_zeroed(size)) throw std::bad_alloc();
        const MemoryRange slots[] = {table.values(0, size)};
        populate(slots, threads);
    } else if (!table.grow_written(size)) {
        throw std::bad_alloc();
    }
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < table_.size(); ++i) {
        const auto slot = table_[i];
        if (slot.id_plus_one == 0) continue;
        std::size_t at = slot.tag & mask;
        // The names are known to differ, so the first empty slot will do.
        while (table[at].id_plus_one != 0)
            at = (at + 1) & mask;
        table[at] = slot;
    }
    table_ = std::move(table);
}

std::string_view NameTable::store_name(std::string_view name) {
    if (name.empty()) return {};
    // A name is never split: if the chunk's tail is too short it is left unused, and a name above
    // kNameChunk gets a chunk of its own size. Full chunks are never resized, which keeps earlier
    // views valid.
    if (name_chunks_.empty() || name_chunk_size_ - name_chunk_used_ < name.size()) {
        name_chunk_size_ = std::max(kNameChunk, name.size());
        name_chunks_.push_back(std::make_unique_for_overwrite<char[]>(name_chunk_size_));
        name_chunk_used_ = 0;
    }
    char* at = name_chunks_.back().get() + name_chunk_used_;
    std::memcpy(at, name.data(), name.size());
    name_chunk_used_ += name.size();
    return {at, name.size()};
}

}  // namespace satroute
