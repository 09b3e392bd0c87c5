#include "base/interrupt.h"

#include <chrono>

#include "satroute/satroute.h"

namespace satroute {
namespace {

using Clock = std::chrono::steady_clock;
constexpr Clock::duration kPollEvery = std::chrono::milliseconds(50);

struct ThreadChecks {
    InterruptCheck* current = nullptr;
    Clock::time_point next_poll{};
    // The current check said to stop: it is not asked again (a reader that failed on it may
    // be called once more before its failure is seen).
    bool stopped = false;
};
thread_local ThreadChecks checks;

}  // namespace

InterruptCheck::InterruptCheck(std::function<bool()> poll)
    : poll_(std::move(poll)), previous_(checks.current) {
    checks.current = this;
    checks.next_poll = Clock::time_point{};  // the first check asks
    checks.stopped = false;
}

InterruptCheck::~InterruptCheck() {
    checks.current = previous_;
    checks.stopped = false;
}

bool InterruptCheck::poll() const {
    return poll_ && poll_();
}

bool interrupt_requested_now() {
    InterruptCheck* const check = checks.current;
    if (check == nullptr) return false;
    if (checks.stopped) return true;
    checks.next_poll = Clock::now() + kPollEvery;
    checks.stopped = check->poll();
    return checks.stopped;
}

bool interrupt_requested() {
    if (checks.current == nullptr) return false;
    if (!checks.stopped && Clock::now() < checks.next_poll) return false;
    return interrupt_requested_now();
}

}  // namespace satroute
