// The routes a SearchTree holds, as node ids: what the search tests and the pipeline fuzzer
// compare against other searches.
#pragma once

#include <cstdint>
#include <vector>

#include "query/route.h"
#include "search/search_trees.h"

namespace satroute {

// The routes of `tree`, in its order.
inline std::vector<IdRoute> routes_of(const SearchTree& tree) {
    std::vector<IdRoute> routes;
    routes.reserve(tree.routes.size());
    for (const std::uint32_t index : tree.routes)
        routes.push_back(IdRoute{tree.route_to(index), tree.entries[index].cost});
    return routes;
}

}  // namespace satroute
