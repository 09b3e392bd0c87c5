// What a loaded network's shape says about how its files were given: the warnings satroute-table
// writes before its table when the files look given in the wrong order, or a gateway file looks
// written the other way round. Each is a warning, not a stop: an unusual network may look so on
// purpose, and the table is still what the files say.
#pragma once

#include <string>
#include <vector>

#include "satroute/satroute.h"

namespace satroute {

// The warnings for `network`, each one line without the command's name, in this order:
// - names that are both a gateway and a user (one file given twice, or the files swapped);
// - most gateways have links out of them, as satellites do (a gateway file with the satellite
//   in Source: its rows are read as links into the Source, so the satellites become the goals);
// - most gateways named UT_... or most users GW_..., as the shipped and generated networks name
//   users and gateways (the user file given first and the gateway file last).
// `users` is network.users(), which the caller has at hand.
[[nodiscard]] std::vector<std::string> layout_warnings(const Network& network,
                                                       const std::vector<std::string>& users);

}  // namespace satroute
