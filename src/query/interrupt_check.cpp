/*
 * Installs an interrupt poll for the lifetime of an object and puts the previous one back when it
 * is destroyed, so nested checks must be destroyed in reverse order of construction.
 */
#include "base/interrupt.h"
#include "satroute/satroute.h"

namespace satroute {
namespace {

bool ask_check(const void* owner) {
    return static_cast<const InterruptCheck*>(owner)->poll();
}

InterruptPoll poll_of(const InterruptCheck* check) noexcept {
    return check == nullptr ? InterruptPoll{} : InterruptPoll{check, &ask_check};
}

}  // namespace

InterruptCheck::InterruptCheck(std::function<bool()> poll) : poll_(std::move(poll)) {
    previous_ = const_cast<InterruptCheck*>(
        static_cast<const InterruptCheck*>(install_interrupt_poll(poll_of(this)).owner));
}

InterruptCheck::~InterruptCheck() {
    (void)install_interrupt_poll(poll_of(previous_));
}

bool InterruptCheck::poll() const {
    // An empty function never asks to stop.
    return poll_ && poll_();
}

}  // namespace satroute
