// The names of a network closest to a name that is none of them: the suggestion a message makes
// for a typo ("GW_Madird": did you mean "GW_Madrid"?).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "graph/graph.h"

namespace satroute {

// At most `most` of the names of `graph` closest to `name` by edits (a letter added, dropped,
// changed, or two neighbours swapped; ASCII letters compared without case): those at the least
// distance found, in node order. The edits allowed grow with the name: 1 up to 4 bytes, 2 up
// to 8, then 3. None when nothing is that close.
[[nodiscard]] std::vector<std::string> closest_names(const Graph& graph, std::string_view name,
                                                     std::size_t most = 3);

// `names` as a message's suffix: "; the closest names in the network: "A", "B"", or nothing.
[[nodiscard]] std::string closest_names_suffix(const std::vector<std::string>& names);

}  // namespace satroute
