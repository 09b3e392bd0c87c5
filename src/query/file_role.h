// The library's FileRole and the load layer's LinkFile: the same three files, one name each side.
#pragma once

#include "load/link_file.h"
#include "satroute/satroute.h"

namespace satroute {

[[nodiscard]] constexpr LinkFile link_file(FileRole role) noexcept {
    switch (role) {
        case FileRole::Gateway:
            return LinkFile::Gateway;
        case FileRole::Satellite:
            return LinkFile::Satellite;
        case FileRole::User:
            break;
    }
    return LinkFile::User;
}

[[nodiscard]] constexpr FileRole file_role(LinkFile file) noexcept {
    switch (file) {
        case LinkFile::Gateway:
            return FileRole::Gateway;
        case LinkFile::Satellite:
            return FileRole::Satellite;
        case LinkFile::User:
            break;
    }
    return FileRole::User;
}

}  // namespace satroute
