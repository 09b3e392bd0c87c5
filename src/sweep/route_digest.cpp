#include "sweep/route_digest.h"

namespace satroute {
namespace {

// splitmix64's finalizer: every bit of the input spreads over the output.
constexpr std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9u;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebu;
    x ^= x >> 31;
    return x;
}

}  // namespace

std::uint64_t route_digest_step(std::string_view name, std::uint64_t rest) noexcept {
    // FNV-1a over the name's bytes, then mixed with the rest's digest.
    std::uint64_t hash = 0xcbf29ce484222325u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3u;
    }
    return mix(hash ^ mix(rest + 0x9e3779b97f4a7c15u));
}

std::uint64_t route_digest(std::span<const std::string> names) noexcept {
    std::uint64_t digest = 0;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        digest = route_digest_step(*name, digest);
    return route_key(digest);
}

}  // namespace satroute
