// A node of a loaded network, copied out of it with its outgoing links.
#pragma once

#include "satroute/standard.h"

#include <string>
#include <utility>
#include <vector>

// Everything declared in include/satroute/ is the library's interface: exported from the shared
// library, which is built with hidden visibility so that nothing else of it is.
#pragma GCC visibility push(default)

namespace satroute {

// A node of the network and its outgoing links (target name, link cost) in load order.
struct Node {
    std::string node_name;
    std::vector<std::pair<std::string, double>> node_neighbours;

    // Equal names and equal link lists; costs compare as numbers, except that NaN equals NaN.
    friend bool operator==(const Node& a, const Node& b) noexcept;
};

}  // namespace satroute

#pragma GCC visibility pop
