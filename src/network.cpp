#include "network.h"

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "stop.h"

namespace satroute {
namespace {

__extension__ typedef unsigned __int128 uint128;

constexpr std::uint64_t kMul0 = 0xa0761d6478bd642fULL;
constexpr std::uint64_t kMul1 = 0xe7037ed1a0b428dbULL;

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
    const uint128 product = static_cast<uint128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t load8(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    return word;
}

// The last n (1 to 7) bytes before `end`, without reading outside [end - n, end).
std::uint64_t load_short(const char* p, std::size_t n) {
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

// Byte equality of two names, inlined for the short names that fill these files.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    const std::size_t n = a.size();
    if (n >= 8) {
        std::size_t i = 0;
        for (; i + 8 < n; i += 8) {
            if (load8(a.data() + i) != load8(b.data() + i)) return false;
        }
        return load8(a.data() + n - 8) == load8(b.data() + n - 8);
    }
    return n == 0 || load_short(a.data(), n) == load_short(b.data(), n);
}

std::uint64_t cost_bits(Cost cost) {
    if (std::isnan(cost)) return 0x7ff8000000000000ULL;  // every NaN alike
    if (cost == 0.0) return 0;                           // -0 as 0
    return std::bit_cast<std::uint64_t>(cost);
}

constexpr std::size_t kNameChunk = std::size_t{1} << 20;

}  // namespace

bool cost_equal(Cost a, Cost b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}

bool cost_less(Cost a, Cost b) noexcept {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

bool operator==(const Node& a, const Node& b) noexcept {
    if (a.node_name != b.node_name) return false;
    if (a.node_neighbours.size() != b.node_neighbours.size()) return false;
    for (std::size_t i = 0; i < a.node_neighbours.size(); ++i) {
        if (a.node_neighbours[i].first != b.node_neighbours[i].first) return false;
        if (!cost_equal(a.node_neighbours[i].second, b.node_neighbours[i].second)) return false;
    }
    return true;
}

std::size_t NodeHash::operator()(const Node& node) const noexcept {
    std::uint64_t h = hash_bytes(node.node_name);
    h = mix(h ^ node.node_neighbours.size(), kMul1);
    for (const auto& [name, cost] : node.node_neighbours) {
        h = mix(h ^ hash_bytes(name), kMul0);
        h = mix(h ^ cost_bits(cost), kMul1);
    }
    return static_cast<std::size_t>(h);
}

TargetType determine_target_type(std::string_view target_name) noexcept {
    if (target_name.empty()) return TargetType::UserOrGatewayStation;
    const char last = target_name.back();
    if (last < '0' || last > '9') return TargetType::UserOrGatewayStation;
    return static_cast<TargetType>((last - '0') % 3);
}

double determine_type_weight(const TargetType& t_type) noexcept {
    switch (t_type) {
        case TargetType::Starmander:
            return 2.718;
        case TargetType::Starmeleon:
            return 3.141;
        case TargetType::Starzard:
            return 4.04;
        case TargetType::UserOrGatewayStation:
            return 1999.9;
    }
    return 1999.9;
}

Cost get_target_traversal_cost(Cost t_distance, TargetType t_type) noexcept {
    return t_distance * determine_type_weight(t_type);
}

std::optional<NodeId> Network::find(std::string_view name) const {
    if (table_.empty()) return std::nullopt;
    const std::uint32_t id_plus_one = table_[probe(name, tag_of(name))].first;
    if (id_plus_one == 0) return std::nullopt;
    return id_plus_one - 1;
}

std::size_t Network::probe(std::string_view name, std::uint32_t tag) const {
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
        const auto [id_plus_one, slot_tag] = table_[at];
        if (id_plus_one == 0) return at;
        if (slot_tag == tag && same_name(nodes_[id_plus_one - 1].name, name)) return at;
    }
}

std::uint32_t Network::tag_of(std::string_view name) {
    return static_cast<std::uint32_t>(hash_bytes(name));
}

NodeId Network::intern(std::string_view name) {
    return intern(name, tag_of(name));
}

NodeId Network::intern(std::string_view name, std::uint32_t tag) {
    if (recent_.empty()) recent_.resize(std::size_t{1} << kRecentBits);
    auto& recent = recent_[(tag >> 7) & ((std::size_t{1} << kRecentBits) - 1)];
    if (recent.first == tag && recent.second != 0 &&
        same_name(nodes_[recent.second - 1].name, name)) {
        return recent.second - 1;
    }
    const NodeId id = intern_in_table(name, tag);
    recent = {tag, id + 1};
    return id;
}

NodeId Network::intern_in_table(std::string_view name, std::uint32_t tag) {
    if ((nodes_.size() + 1) * 2 > table_.size()) grow_table();
    const std::size_t at = probe(name, tag);
    if (table_[at].first != 0) return table_[at].first - 1;
    if (nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        stop("the network has more nodes than this program can hold (4294967294)");
    }
    const auto id = static_cast<NodeId>(nodes_.size());
    nodes_.push_back(NodeRecord{store_name(name)});
    table_[at] = {id + 1, tag};
    return id;
}

void Network::grow_table() {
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

std::string_view Network::store_name(std::string_view name) {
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

void Network::add_link(NodeId from, NodeId to, Cost cost) {
    if (link_count_ >= kNoLink) {
        stop("the network has more links than this program can hold (4294967295)");
    }
    const auto at = static_cast<std::uint32_t>(link_count_);
    if ((at & kChunkMask) == 0) {
        link_chunks_.push_back(
            std::make_unique_for_overwrite<LinkSlot[]>(std::size_t{1} << kChunkBits));
    }
    slot(at) = LinkSlot{cost, to, kNoLink};
    NodeRecord& node = nodes_[from];
    if (node.tail == kNoLink) {
        node.head = at;
    } else {
        slot(node.tail).next = at;
    }
    node.tail = at;
    ++link_count_;
}

Node Network::copy_node(NodeId id) const {
    Node node(std::string(name(id)), {});
    for_each_link(id, [&](NodeId target, Cost cost) {
        node.node_neighbours.emplace_back(std::string(name(target)), cost);
    });
    return node;
}

NodeRegistry& NODES() {
    // Never destroyed: the registry lives until the process ends, and tearing down millions of
    // entries at exit would only cost time.
    static NodeRegistry* const registry = new NodeRegistry;
    return *registry;
}

std::optional<LoadError> parse_reader_file(LinkReader& rdr, bool reverse) {
    return parse_reader_file(rdr, reverse, NODES());
}

std::optional<LoadError> parse_reader_file(LinkReader& rdr, bool reverse, NodeRegistry& registry) {
    const auto read_failure = [&] {
        LoadError error;
        error.kind = LoadErrorKind::ReadFailure;
        error.os_error = rdr.error();
        return error;
    };

    Record record;
    switch (rdr.read_record(record)) {
        case ReadStatus::End:
            return std::nullopt;  // an empty file
        case ReadStatus::Error:
            return read_failure();
        case ReadStatus::Record:
            break;
    }
    const RowDecoder decoder(record);

    // The lock is held for the whole file: one thread loads, and nothing else reads the registry
    // until loading is done.
    const auto network = registry.lock();

    // Rows of one source often come together (a user's links): the source's id is kept
    // between rows.
    std::string last_source;  // owned: the row's text goes with the next read
    NodeId last_source_id = 0;
    bool have_last_source = false;
    DataRow row;
    for (;;) {
        switch (rdr.read_record(record)) {
            case ReadStatus::End:
                return std::nullopt;
            case ReadStatus::Error:
                return read_failure();
            case ReadStatus::Record:
                break;
        }
        if (auto error = decoder.decode(record, row)) return error;
        const std::string_view src = reverse ? row.dest : row.source;
        const std::string_view dst = reverse ? row.source : row.dest;
        const Cost cost = get_target_traversal_cost(row.range, determine_target_type(dst));

        if (!have_last_source || !same_name(src, last_source)) {
            last_source_id = network->intern(src);
            last_source.assign(src);
            have_last_source = true;
        }
        const NodeId to = network->intern(dst);
        network->add_link(last_source_id, to, cost);
    }
}

}  // namespace satroute
