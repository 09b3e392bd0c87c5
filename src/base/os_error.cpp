#include "base/os_error.h"

#include <cstring>

namespace satroute {

OsError OsError::from_errno(int code) {
    return OsError{code, std::strerror(code)};
}

std::string OsError::describe() const {
    if (code == 0) return message;  // a failure of this program's own finding, not the system's
    return message + " (os error " + std::to_string(code) + ")";
}

}  // namespace satroute
