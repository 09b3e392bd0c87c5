#include "base/interrupt.h"

#include <chrono>

namespace satroute {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kPollEvery = std::chrono::milliseconds(50);

struct ThreadChecks {
    InterruptPoll current;
    Clock::time_point next_poll{};
    // The current poll said to stop: it is not asked again (a reader that failed on it may be
    // called once more before its failure is seen).
    bool stopped = false;
};
thread_local ThreadChecks checks;

}  // namespace

InterruptPoll install_interrupt_poll(InterruptPoll poll) noexcept {
    const InterruptPoll previous = checks.current;
    checks.current = poll;
    checks.next_poll = Clock::time_point{};  // the first check asks
    checks.stopped = false;
    return previous;
}

bool interrupt_requested_now() {
    const InterruptPoll poll = checks.current;
    if (poll.owner == nullptr) return false;
    if (checks.stopped) return true;
    checks.next_poll = Clock::now() + kPollEvery;
    checks.stopped = poll.ask(poll.owner);
    return checks.stopped;
}

bool interrupt_requested() {
    if (checks.current.owner == nullptr) return false;
    if (!checks.stopped && Clock::now() < checks.next_poll) return false;
    return interrupt_requested_now();
}

}  // namespace satroute
