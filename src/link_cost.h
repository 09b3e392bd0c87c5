// Link costs: the classes of nodes, read off their names, and the cost of a link into a node.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

namespace satroute {

// A link cost: a double under a total order in which NaN is above every number and equal to
// itself, and -0 equals 0. Sums are plain double additions.
using Cost = double;

// Inline: the search compares costs once for every link it follows.
[[nodiscard]] inline bool cost_equal(Cost a, Cost b) noexcept {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b;
}
[[nodiscard]] inline bool cost_less(Cost a, Cost b) noexcept {
    if (std::isnan(a)) return false;
    if (std::isnan(b)) return true;
    return a < b;
}

// The class of a node, read off the last character of its name.
enum class TargetType : std::uint8_t {
    Starmander = 0,
    Starmeleon = 1,
    Starzard = 2,
    UserOrGatewayStation = 3,
};

// The last character of the name decides: a digit gives its class by the digit modulo 3;
// anything else (a letter, sign, space, a character of several bytes, or no character at all)
// gives UserOrGatewayStation.
[[nodiscard]] TargetType determine_target_type(std::string_view target_name) noexcept;

// 2.718, 3.141, 4.04 and 1999.9 for the four classes, in enumeration order.
[[nodiscard]] double determine_type_weight(const TargetType& t_type) noexcept;

// The range times the class weight: one IEEE multiplication, signs and infinities untested.
[[nodiscard]] Cost get_target_traversal_cost(Cost t_distance, TargetType t_type) noexcept;

}  // namespace satroute
