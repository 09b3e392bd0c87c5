// The text forms of the cost rules, and the rule a graph is loaded or built with.
#include "satroute/cost_rule.h"

#include "base/quote.h"
#include "query/link_costs_of.h"

namespace satroute {

namespace {
constexpr std::string_view kColumnPrefix = "column:";
constexpr std::string_view kRuleList = "the rules are weighted, range, hops and column:NAME";
}  // namespace

// Gives the text that parse_cost_rule() reads back: a column rule on "Delay" is "column:Delay". A
// column rule with an empty column gives "column:", which the parser refuses.
std::string CostRule::name() const {
    switch (kind) {
        case Kind::Weighted:
            return "weighted";
        case Kind::Range:
            return "range";
        case Kind::Hops:
            return "hops";
        case Kind::Column:
            return std::string(kColumnPrefix) + column;
    }
    // Each kind returns above, so only a value outside the enum gets here.
    return "weighted";
}

// Returns the rule, or a message for the user when the text is none. Names are compared byte for
// byte, so "Hops" is unknown.
std::variant<CostRule, std::string> parse_cost_rule(std::string_view text) {
    if (text == "weighted") return CostRule::weighted();
    if (text == "range") return CostRule::range();
    if (text == "hops") return CostRule::hops();
    if (text.starts_with(kColumnPrefix)) {
        const std::string_view column = text.substr(kColumnPrefix.size());
        // The column's name is whatever follows the prefix, further colons and spaces included.
        // Whether the link files have such a column is not checked here.
        if (!column.empty()) return CostRule::cost_column(std::string(column));
        return "cost rule " + quoted_for_message(text) +
               " names no column: write column:NAME, NAME a column of the link files";
    }
    return "unknown cost rule " + quoted_for_message(text) + ": " + std::string(kRuleList);
}

// `column` is filled only for a column rule; for the others it keeps its default.
LinkCosts link_costs_of(const CostRule& rule, bool lengths) {
    LinkCosts costs;
    costs.keep_ranges = lengths;
    switch (rule.kind) {
        case CostRule::Kind::Weighted:
            costs.rule = CostRuleKind::Weighted;
            break;
        case CostRule::Kind::Range:
            costs.rule = CostRuleKind::Range;
            break;
        case CostRule::Kind::Hops:
            costs.rule = CostRuleKind::Hops;
            break;
        case CostRule::Kind::Column:
            costs.rule = CostRuleKind::Column;
            costs.column = rule.column;
            break;
    }
    return costs;
}

CostRule cost_rule_of(const LinkCosts& costs) {
    switch (costs.rule) {
        case CostRuleKind::Weighted:
            break;
        case CostRuleKind::Range:
            return CostRule::range();
        case CostRuleKind::Hops:
            return CostRule::hops();
        case CostRuleKind::Column:
            return CostRule::cost_column(costs.column);
    }
    // Weighted breaks out of the switch to here, so a value outside the enum also reads as
    // weighted.
    return CostRule::weighted();
}

}  // namespace satroute
