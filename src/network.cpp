#include "network.h"

#include <bit>
#include <cmath>
#include <cstring>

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

std::uint64_t load_tail(const char* p, std::size_t n) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
}

// A fast multiply-mix hash of a name; written here because the standard library's string hash
// is slower on the short names that fill these files, and no standard container takes it.
std::uint64_t hash_bytes(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    std::uint64_t h = mix(n ^ kMul0, kMul1);
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        h = mix(h ^ word, kMul0);
        p += 8;
        n -= 8;
    }
    if (n > 0) h = mix(h ^ load_tail(p, n), kMul1);
    return mix(h, kMul0);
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
    const std::uint64_t h = hash_bytes(name);
    const std::size_t mask = table_.size() - 1;
    for (std::size_t at = h & mask;; at = (at + 1) & mask) {
        const auto [id_plus_one, short_hash] = table_[at];
        if (id_plus_one == 0) return std::nullopt;
        if (short_hash == static_cast<std::uint32_t>(h) && nodes_[id_plus_one - 1].name == name) {
            return id_plus_one - 1;
        }
    }
}

NodeId Network::intern(std::string_view name) {
    if ((nodes_.size() + 1) * 2 > table_.size()) grow_table();
    const std::uint64_t h = hash_bytes(name);
    const std::size_t mask = table_.size() - 1;
    std::size_t at = h & mask;
    for (;; at = (at + 1) & mask) {
        const auto [id_plus_one, short_hash] = table_[at];
        if (id_plus_one == 0) break;
        if (short_hash == static_cast<std::uint32_t>(h) && nodes_[id_plus_one - 1].name == name) {
            return id_plus_one - 1;
        }
    }
    if (nodes_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) {
        stop("the network has more nodes than this program can hold (4294967294)");
    }
    const auto id = static_cast<NodeId>(nodes_.size());
    nodes_.push_back(NodeRecord{store_name(name)});
    table_[at] = {id + 1, static_cast<std::uint32_t>(h)};
    return id;
}

void Network::grow_table() {
    const std::size_t size = table_.empty() ? 1024 : table_.size() * 2;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table(size, {0, 0});
    const std::size_t mask = size - 1;
    for (NodeId id = 0; id < nodes_.size(); ++id) {
        const std::uint64_t h = hash_bytes(nodes_[id].name);
        std::size_t at = h & mask;
        while (table[at].first != 0)
            at = (at + 1) & mask;
        table[at] = {id + 1, static_cast<std::uint32_t>(h)};
    }
    table_ = std::move(table);
}

std::string_view Network::store_name(std::string_view name) {
    if (name.empty()) return {};
    if (name_chunks_.empty() || name_chunk_size_ - name_chunk_used_ < name.size()) {
        name_chunk_size_ = std::max(kNameChunk, name.size());
        name_chunks_.push_back(std::make_unique<char[]>(name_chunk_size_));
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

    DataRow row;
    // Rows of one source often come together (a user's links); its id is kept between rows.
    std::string last_source;
    NodeId last_source_id = 0;
    bool have_last_source = false;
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
        const std::string& src = reverse ? row.dest : row.source;
        const std::string& dst = reverse ? row.source : row.dest;
        const Cost cost = get_target_traversal_cost(row.range, determine_target_type(dst));

        const auto network = registry.lock();
        NodeId from;
        if (have_last_source && src == last_source) {
            from = last_source_id;
        } else {
            from = network->intern(src);
            last_source = src;
            last_source_id = from;
            have_last_source = true;
        }
        const NodeId to = network->intern(dst);
        network->add_link(from, to, cost);
    }
}

}  // namespace satroute
