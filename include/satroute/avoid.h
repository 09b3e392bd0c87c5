// What a query leaves out of the network: nodes, and links by their source and target.
#pragma once

#include "satroute/standard.h"

#include <string>
#include <utility>
#include <vector>

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// What a query leaves out, as if those nodes and links were not in the network: every link from
// or to an avoided node, and every link from `first` to `second` of an avoided pair (repeated
// links included). Names the network does not have are ignored. The network itself is not
// changed: other queries, on other threads too, see it whole.
struct Avoid {
    std::vector<std::string> nodes;
    std::vector<std::pair<std::string, std::string>> links;  // (source, target)

    [[nodiscard]] bool empty() const noexcept { return nodes.empty() && links.empty(); }
};

}  // namespace satroute

#pragma GCC visibility pop
