// Cutting the library's long calls short from the caller's side, e.g. on Ctrl-C.
#pragma once

#include "satroute/standard.h"

#include <functional>

// The library's interface, exported from the shared library (see node.h).
#pragma GCC visibility push(default)

namespace satroute {

// Lets a caller cut long calls short, e.g. to honour Ctrl-C. While an InterruptCheck lives, the
// calls that load or search on its thread call `poll` about every 50 ms of their work (a load on
// several threads, and the first routes_to()'s build of the reversed links, included), and at
// once when a signal interrupts a system call they wait in (opening a FIFO that has no writer,
// reading a pipe). When it returns true the call ends with a failure: a load with kind Open or
// Read and os_error EINTR, a route or search with kind Interrupted; so does every later call on
// the thread until the check ends. The newest check on a thread is the one asked, until it ends.
// `poll` should not throw: an exception leaves through the call.
class InterruptCheck {
  public:
    explicit InterruptCheck(std::function<bool()> poll);
    InterruptCheck(const InterruptCheck&) = delete;
    InterruptCheck& operator=(const InterruptCheck&) = delete;
    ~InterruptCheck();

    // Asks `poll`.
    [[nodiscard]] bool poll() const;

  private:
    std::function<bool()> poll_;
    InterruptCheck* previous_;
};

}  // namespace satroute

#pragma GCC visibility pop
