// The one poll of the program (descriptor_wait.h).
#include "runtime/descriptor_wait.h"

#include <poll.h>

#include <algorithm>
#include <ctime>

namespace dicionario {

namespace {

constexpr long long ns_per_ms = 1000000;

// Nanoseconds on the monotonic clock.
long long now_ns() noexcept {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    constexpr long long ns_per_s = 1000000000;
    return now.tv_sec * ns_per_s + now.tv_nsec;
}

}  // namespace

Readiness wait_for(int fd, short events, int wait_ms) noexcept {
    // The clock is read only for a wait that a signal could cut short.
    const long long deadline = wait_ms > 0 ? now_ns() + wait_ms * ns_per_ms : 0;
    int left = wait_ms;
    while (true) {
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, left);
        if (ready > 0) return {false, wait.revents};
        if (ready == 0) return {};
        if (errno != EINTR) return {true, 0};
        // What is left, rounded up to a whole millisecond, so that the wait
        // as a whole lasts no less than it was asked to.
        if (wait_ms > 0) {
            left =
                static_cast<int>(std::max((deadline - now_ns() + ns_per_ms - 1) / ns_per_ms, 0LL));
        }
    }
}

}  // namespace dicionario
