#include "route_digest.h"

namespace satroute {

std::uint64_t route_digest(std::span<const std::string> names) noexcept {
    // FNV-1a over the bytes, then a finalizer (splitmix64's) that spreads every bit.
    std::uint64_t hash = 0xcbf29ce484222325u;
    const auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3u;
    };
    for (const std::string& name : names) {
        for (const char c : name)
            add(static_cast<unsigned char>(c));
        add(0xFF);
    }
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9u;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebu;
    hash ^= hash >> 31;
    return hash == 0 ? 1 : hash;
}

}  // namespace satroute
