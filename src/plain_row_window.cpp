/*
 * Keeps the masks computed at a buffer offset, with that offset.
 */
#include "plain_row_window.h"

namespace satroute {

void PlainRowWindow::scan(const char* buffer, std::size_t at) {
    masks_ = plain_masks64(buffer + at);
    base_ = at;
}

}  // namespace satroute
