// Waiting for a descriptor: the one poll of the program, used for the
// descriptors that do not block, for the keys of a terminal and for the
// terminal's answer to the cursor query.
#pragma once

#include <cerrno>

namespace dicionario {

// EAGAIN from a read or write of a descriptor in non-blocking mode means
// "not yet", never a failure or the end of input. (EWOULDBLOCK is the same
// number on Linux.)
static_assert(EAGAIN == EWOULDBLOCK);
inline bool would_block(int error) noexcept {
    return error == EAGAIN;
}

inline constexpr int no_time_limit = -1;

// What a wait found: the descriptor's events as poll gives them (those asked
// for that it has, and POLLHUP, POLLERR or POLLNVAL), none when the time ran
// out; `failed` when it could not wait at all.
struct Readiness {
    bool failed = false;  // poll itself failed: no wait is possible
    short events = 0;     // poll's revents; 0 when the time ran out

    [[nodiscard]] bool timed_out() const noexcept { return !failed && events == 0; }
    [[nodiscard]] bool has(short event) const noexcept { return (events & event) != 0; }
};

// Waits until `fd` has one of `events` (POLLIN, POLLOUT) or a hang-up or
// error to tell, at most `wait_ms` milliseconds, or as long as it takes with
// no_time_limit. A signal that interrupts the wait does not end it: it goes
// on for the time that is left. The descriptor's flags are left as they
// are: its open file description may be shared with other processes.
Readiness wait_for(int fd, short events, int wait_ms) noexcept;

// Waits as long as it takes; false when it cannot wait at all.
inline bool wait_until_ready(int fd, short events) noexcept {
    return !wait_for(fd, events, no_time_limit).failed;
}

}  // namespace dicionario
