// The table of node names: each name stored once, in an arena, and filed under a dense id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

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
    NameTable(NameTable&&) noexcept = default;
    NameTable& operator=(NameTable&&) noexcept = default;
    NameTable(const NameTable&) = delete;
    NameTable& operator=(const NameTable&) = delete;

    [[nodiscard]] std::size_t size() const { return names_.size(); }

    // The id of that name, if registered.
    [[nodiscard]] std::optional<NodeId> find(std::string_view name) const;
    // The id of that name, registering it if new; nothing when the table is full (kMaxNames).
    [[nodiscard]] std::optional<NodeId> intern(std::string_view name);

    [[nodiscard]] std::string_view name(NodeId id) const { return names_[id]; }

  private:
    // The hash tag under which a name is filed.
    [[nodiscard]] static std::uint32_t tag_of(std::string_view name);
    // The table slot holding the name, or the empty slot where it would go.
    [[nodiscard]] std::size_t probe(std::string_view name, std::uint32_t tag) const;
    std::optional<NodeId> intern_in_table(std::string_view name, std::uint32_t tag);
    std::string_view store_name(std::string_view name);
    void grow_table();

    std::vector<std::string_view> names_;  // by id, into the arena
    // A small direct-mapped cache of recent look-ups in front of the table: a few thousand
    // names (the satellites) take most look-ups, and this keeps them within a few pages instead
    // of spread over the whole table. Each entry holds a tag and a node id + 1 (0 when empty).
    static constexpr std::size_t kRecentBits = 14;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> recent_;  // made on the first look-up
    // Open addressing with linear probing: a slot holds a node id + 1 (0 when empty) and the
    // low 32 bits of the name's hash.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table_;
    std::vector<std::unique_ptr<char[]>> name_chunks_;
    std::size_t name_chunk_used_ = 0;
    std::size_t name_chunk_size_ = 0;
};

}  // namespace satroute
