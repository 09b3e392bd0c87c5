// A route's 64-bit digest: how a sweep tells whether a start's route changed between steps
// without keeping the route's names.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace satroute {

// A digest of the names in order, never 0 (0 stands for no route). Each name is followed by the
// byte 0xFF, which no UTF-8 text holds, so that the names' boundaries count.
[[nodiscard]] std::uint64_t route_digest(std::span<const std::string> names) noexcept;

}  // namespace satroute
