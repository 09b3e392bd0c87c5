// The graph's form of a public CostRule, and back.
#pragma once

#include "graph/link_cost.h"
#include "satroute/cost_rule.h"

namespace satroute {

// The LinkCosts of a graph loaded or built by `rule`, keeping the Ranges when `lengths`.
[[nodiscard]] LinkCosts link_costs_of(const CostRule& rule, bool lengths);
// The public rule of a graph's LinkCosts.
[[nodiscard]] CostRule cost_rule_of(const LinkCosts& costs);

}  // namespace satroute
