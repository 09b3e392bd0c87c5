// Instants written as text on the command line: ISO 8601 in UTC.
#pragma once

#include <optional>
#include <string_view>

#include "satroute/orbit.h"

namespace satroute {

// "YYYY-MM-DDTHH:MM:SS[.fraction][Z]" (a space may stand for the T; seconds may be left out,
// and the whole time: midnight), always UTC. Nothing else is an instant.
[[nodiscard]] std::optional<Instant> instant_of_text(std::string_view text);

}  // namespace satroute
