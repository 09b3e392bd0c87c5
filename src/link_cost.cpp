/*
 * Prices a link in two steps: the target's name gives a class, whose weight then multiplies the
 * distance.
 */
#include "link_cost.h"

namespace satroute {

TargetType determine_target_type(std::string_view target_name) noexcept {
    // Must come first: back() on an empty view is undefined.
    if (target_name.empty()) return TargetType::UserOrGatewayStation;
    const char last = target_name.back();
    if (last < '0' || last > '9') return TargetType::UserOrGatewayStation;
    // Relies on the enumerators' values 0 to 2: '8' gives 8 % 3 = 2, Starzard.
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
    // Reached only by a value outside the enumerators.
    return 1999.9;
}

Cost get_target_traversal_cost(Cost t_distance, TargetType t_type) noexcept {
    return t_distance * determine_type_weight(t_type);
}

}  // namespace satroute
