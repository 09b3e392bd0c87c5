// A route's 64-bit digest: how a sweep tells whether a start's route changed between steps
// without keeping the route's names.
//
// The digest is made from the goal back to the start, each node's from its name and the digest
// of the rest of the route after it, so that the digests of every node of a tree of routes to
// goals (a GoalTree) come out of one pass in the order the search took the nodes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace satroute {

// The digest of a route that starts at the node named `name` and goes on along the route whose
// digest is `rest` (0: the node is the goal).
[[nodiscard]] std::uint64_t route_digest_step(std::string_view name, std::uint64_t rest) noexcept;

// The digest of the route through `names` in order: route_digest_step() from the last name back
// to the first. Never 0, which stands for no route.
[[nodiscard]] std::uint64_t route_digest(std::span<const std::string> names) noexcept;

// A digest made by route_digest_step() as route_digest() gives it: 0 made 1.
[[nodiscard]] constexpr std::uint64_t route_key(std::uint64_t digest) noexcept {
    return digest == 0 ? 1 : digest;
}

}  // namespace satroute
