// Link costs: the classes of nodes, read off their names, and the cost of a link into a node.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "graph/cost.h"

namespace satroute {

// The class of a node, read off the last character of its name.
enum class TargetType : std::uint8_t {
    Starmander = 0,
    Starmeleon = 1,
    Starzard = 2,
    UserOrGatewayStation = 3,
};

// The last character of the name decides: a digit gives its class by the digit modulo 3;
// anything else (a letter, sign, space, a character of several bytes, or no character at all)
// gives UserOrGatewayStation. Constant expressions, as the two below: cost_into() builds its
// table of weights by the last byte from them at compile time.
[[nodiscard]] constexpr TargetType determine_target_type(std::string_view target_name) noexcept {
    if (target_name.empty()) return TargetType::UserOrGatewayStation;
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(target_name.back()) - '0');
    if (digit > 9) return TargetType::UserOrGatewayStation;
    return static_cast<TargetType>(digit % 3);
}

// 2.718, 3.141, 4.04 and 1999.9 for the four classes, in enumeration order.
[[nodiscard]] constexpr double determine_type_weight(const TargetType& t_type) noexcept {
    constexpr double kWeights[] = {2.718, 3.141, 4.04, 1999.9};
    return kWeights[static_cast<std::uint8_t>(t_type) & 3];
}

// The range times the class weight: one IEEE multiplication, signs and infinities untested.
[[nodiscard]] constexpr Cost get_target_traversal_cost(Cost t_distance,
                                                       TargetType t_type) noexcept {
    return t_distance * determine_type_weight(t_type);
}

namespace link_cost_detail {

// The weight of the class of a name, by its last byte.
inline constexpr std::array<double, 256> kWeightByLastByte = [] {
    std::array<double, 256> weights{};
    for (unsigned byte = 0; byte < weights.size(); ++byte) {
        const char last = static_cast<char>(byte);
        weights[byte] = determine_type_weight(determine_target_type(std::string_view(&last, 1)));
    }
    return weights;
}();

}  // namespace link_cost_detail

// The cost of a link of that range into the node of that name: get_target_traversal_cost() of its
// class, with the class's weight read off one table (a load makes one for every row).
[[nodiscard]] inline Cost cost_into(Cost t_distance, std::string_view target_name) noexcept {
    const double weight =
        target_name.empty()
            ? determine_type_weight(TargetType::UserOrGatewayStation)
            : link_cost_detail::kWeightByLastByte[static_cast<unsigned char>(target_name.back())];
    return t_distance * weight;
}

// The rule that gives every link of a network its cost, chosen when the network is loaded or
// built; the one place that turns a row into a cost (link_cost() below).
enum class CostRuleKind : std::uint8_t {
    Weighted,  // the Range times the weight of the target's class (cost_into)
    Range,     // the Range as it stands
    Hops,      // 1 for every link
    Column,    // the value of a column of the caller's naming, as it stands
};

// A graph's cost rule, and whether it keeps each link's Range beside its cost (for the lengths
// of routes). Under Range the cost is the Range, so nothing more is kept.
struct LinkCosts {
    CostRuleKind rule = CostRuleKind::Weighted;
    bool keep_ranges = false;
    std::string column;  // Column: the column's name in the link files

    [[nodiscard]] bool stores_ranges() const noexcept {
        return keep_ranges && rule != CostRuleKind::Range;
    }
};

// The cost of one link under `rule`: `range` is the row's Range, `value` the cost column's value
// (read only under Column), `target_name` the name of the node the link leads into.
[[nodiscard, gnu::always_inline]] inline Cost link_cost(CostRuleKind rule, Cost range, Cost value,
                                                        std::string_view target_name) noexcept {
    switch (rule) {
        case CostRuleKind::Weighted:
            break;
        case CostRuleKind::Range:
            return range;
        case CostRuleKind::Hops:
            return 1.0;
        case CostRuleKind::Column:
            return value;
    }
    return cost_into(range, target_name);
}

}  // namespace satroute
