// One plain line for an orbit failure.
#include "satroute/orbit.h"

namespace satroute {

std::string OrbitFailure::describe() const {
    std::string text;
    if (!file.empty()) {
        text += file;
        if (line != 0) text += ":" + std::to_string(line);
        text += ": ";
    } else if (line != 0) {
        text += "line " + std::to_string(line) + ": ";
    }
    text += message;
    return text;
}

}  // namespace satroute
