// An operating-system error: its number and the system's message text for it.
#pragma once

#include <string>

namespace satroute {

struct OsError {
    int code = 0;
    std::string message;  // the system's text for `code`, e.g. "No such file or directory"

    [[nodiscard]] static OsError from_errno(int code);

    // "No such file or directory (os error 2)"
    [[nodiscard]] std::string describe() const;
};

}  // namespace satroute
