// The cost rule of a network: what a link costs, chosen once when the network is loaded or built
// and the same for every query on it.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// What a link costs. The text forms, as parse_cost_rule() reads them and name() writes them:
//
//     weighted      the Range times the weight of the class of the link's target (the default,
//                   and the command line's)
//     range         the Range as it stands (kilometres, for files whose Range is kilometres)
//     hops          1 for every link: the route of fewest links; costs are exact integers
//     column:NAME   the number in the column NAME of the link files (or of the rows given to a
//                   builder), as it stands, read with the Range's number syntax and errors
//
// Under every rule a negative cost ends a search as under weighted, and NaN is the dearest cost.
struct CostRule {
    enum class Kind { Weighted, Range, Hops, Column };
    Kind kind = Kind::Weighted;
    std::string column;  // Column: the column's name (not empty)

    [[nodiscard]] static CostRule weighted() { return {}; }
    [[nodiscard]] static CostRule range() { return {Kind::Range, {}}; }
    [[nodiscard]] static CostRule hops() { return {Kind::Hops, {}}; }
    [[nodiscard]] static CostRule cost_column(std::string name) {
        return {Kind::Column, std::move(name)};
    }

    // The text form: "weighted", "range", "hops" or "column:NAME".
    [[nodiscard]] std::string name() const;

    friend bool operator==(const CostRule&, const CostRule&) = default;
};

// The rule of a text form, or the message saying why it is none, e.g.
// unknown cost rule "fastest": the rules are weighted, range, hops and column:NAME
// ("column:" with no name is refused too).
[[nodiscard]] std::variant<CostRule, std::string> parse_cost_rule(std::string_view text);

}  // namespace satroute

#pragma GCC visibility pop
