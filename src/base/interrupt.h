// Cutting long library calls short: the checks a load or a search makes for the caller's poll,
// if one is installed on the thread. The library's InterruptCheck installs its poll here.
#pragma once

namespace satroute {

// A poll installed on a thread: `ask(owner)` says whether the call running there is to end.
struct InterruptPoll {
    const void* owner = nullptr;
    bool (*ask)(const void* owner) = nullptr;
};

// Makes `poll` the thread's poll (none: `owner` null) and returns the one it replaces. The next
// check after an install asks at once.
InterruptPoll install_interrupt_poll(InterruptPoll poll) noexcept;

// Whether the call running on this thread is to end: asks the thread's poll when its last answer
// is 50 ms old or more. Cheap, and false at once, when the thread has none. An exception from the
// poll leaves through it.
[[nodiscard]] bool interrupt_requested();

// The same, asking at once: after a system call that a signal interrupted.
[[nodiscard]] bool interrupt_requested_now();

// Thrown by a search that interrupt_requested() ends; its caller turns it into a failure value.
struct SearchInterrupted {};

}  // namespace satroute
