// Which of a network's three link files a load reads: it sets the direction of the file's links
// and the class its sources are marked with. The library's LinkFile names the same three.
#pragma once

namespace satroute {

enum class LinkFile { Gateway, Satellite, User };

}  // namespace satroute
