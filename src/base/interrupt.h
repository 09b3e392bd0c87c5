// Cutting long library calls short: the checks a load or a search makes for the caller's
// InterruptCheck (satroute.h), if one is set on the thread.
#pragma once

namespace satroute {

// Whether the call running on this thread is to end: asks the thread's InterruptCheck when its
// last answer is 50 ms old or more. Cheap, and false at once, when the thread has none. An
// exception from the check's poll leaves through it.
[[nodiscard]] bool interrupt_requested();

// The same, asking at once: after a system call that a signal interrupted.
[[nodiscard]] bool interrupt_requested_now();

// Thrown by a search that interrupt_requested() ends; its caller turns it into a failure value.
struct SearchInterrupted {};

}  // namespace satroute
