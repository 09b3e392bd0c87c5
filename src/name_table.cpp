#include "name_table.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace satroute {
namespace {

using name_bytes::load8;
using name_bytes::load_short;

__extension__ typedef unsigned __int128 uint128;

constexpr std::uint64_t kMul0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMul1 = 0xe7037ed1a0b428dbULL;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const uint128 product = static_cast<uint128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

// A seed drawn once per process, so that a file cannot be made of names that all fall on one
// table slot and turn loading quadratic. Only the table's layout depends on it, never a result.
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

const std::uint64_t kHashSeed = make_hash_seed();

// A fast multiply-mix hash of a name; written here because the standard library's string hash
// is slower on the short names that fill these files, and no standard container takes it.
std::uint64_t hash_bytes(std::string_view text) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::uint64_t h = kMul0 ^ n ^ kHashSeed;
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 < n; i += 8)
            h = mix(h ^ load8(p + i), kMul1);
        h = mix(h ^ load8(p + n - 8), kMul0);  // the last 8 bytes, overlapping
    } else if (n > 0) {
        h = mix(h ^ load_short(p, n), kMul0);
    }
    return mix(h, kMul1);
}

constexpr std::size_t kNameChunk = std::size_t{1} << 20;

}  // namespace

std::optional<NodeId> NameTable::find(std::string_view name) const {
    if (table_.empty()) return std::nullopt;
    const std::uint32_t id_plus_one = table_[probe(name, tag_of(name))].first;
    if (id_plus_one == 0) return std::nullopt;
    return id_plus_one - 1;
}

std::size_t NameTable::probe(std::string_view name, std::uint32_t tag) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
        const auto [id_plus_one, slot_tag] = table_[at];
        if (id_plus_one == 0) return at;
        if (slot_tag == tag && same_name(names_[id_plus_one - 1], name)) return at;
    }
}

std::uint32_t NameTable::tag_of(std::string_view name) {
    return static_cast<std::uint32_t>(hash_bytes(name));
}

std::optional<NodeId> NameTable::intern(std::string_view name) {
    const std::uint32_t tag = tag_of(name);
    if (recent_.empty()) recent_.resize(std::size_t{1} << kRecentBits);
    auto& recent = recent_[(tag >> 7) & ((std::size_t{1} << kRecentBits) - 1)];
    if (recent.first == tag && recent.second != 0 && same_name(names_[recent.second - 1], name)) {
        return recent.second - 1;
    }
    const std::optional<NodeId> id = intern_in_table(name, tag);
    if (id) recent = {tag, *id + 1};
    return id;
}

std::optional<NodeId> NameTable::intern_in_table(std::string_view name, std::uint32_t tag) {
    if ((names_.size() + 1) * 2 > table_.size()) grow_table();
    const std::size_t at = probe(name, tag);
    if (table_[at].first != 0) return table_[at].first - 1;
    if (names_.size() >= kMaxNames) return std::nullopt;
    const auto id = static_cast<NodeId>(names_.size());
    names_.push_back(store_name(name));
    table_[at] = {id + 1, tag};
    return id;
}

void NameTable::grow_table() {
    // Slots are placed by the low bits of their tag, so a larger table needs no rehashing.
    const std::size_t size = table_.empty() ? 1024 : table_.size() * 2;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table(size, {0, 0});
    const std::size_t mask = size - 1;
    for (const auto& slot : table_) {
        if (slot.first == 0) continue;
        std::size_t at = slot.second & mask;
        while (table[at].first != 0)
            at = (at + 1) & mask;
        table[at] = slot;
    }
    table_ = std::move(table);
}

std::string_view NameTable::store_name(std::string_view name) {
    if (name.empty()) return {};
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
