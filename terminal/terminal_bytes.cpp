#include "terminal/terminal_bytes.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace dicionario {

namespace {

enum class Readiness { readable, timed_out, failed };

// Waits for the descriptor; `hung_up` tells whether the terminal has gone.
Readiness wait_for_input(int fd, int wait_ms, bool& hung_up) noexcept {
    while (true) {
        pollfd wait{fd, POLLIN, 0};
        const int ready = ::poll(&wait, 1, wait_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return Readiness::failed;
        if (ready == 0) return Readiness::timed_out;
        hung_up = (wait.revents & POLLHUP) != 0;
        return Readiness::readable;
    }
}

}  // namespace

int TerminalBytes::next_byte(int wait_ms) {
    if (position_ == count_ && !fill(wait_ms)) return ended_ ? ended : timed_out;
    return buffer_[position_++];
}

// Without a time limit the read itself waits, so a burst of keys costs one
// request; a poll comes first only with a limit, or after a read that gave
// nothing, so that such reads cannot follow each other without a pause.
bool TerminalBytes::fill(int wait_ms) {
    while (!ended_) {
        bool hung_up = false;
        const bool polled = wait_ms != no_limit || wait_first_;
        if (polled) {
            const Readiness readiness = wait_for_input(fd_, wait_ms, hung_up);
            if (readiness == Readiness::timed_out) return false;
            if (readiness == Readiness::failed) break;
        }
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got > 0) {
            position_ = 0;
            count_ = static_cast<std::size_t>(got);
            wait_first_ = false;
            return true;
        }
        if (got < 0 && errno != EINTR && errno != EAGAIN) break;
        if (got == 0) {
            if (!polled) wait_for_input(fd_, 0, hung_up);
            if (hung_up) break;
        }
        // Nothing came: the end-of-file key of a terminal in line mode, or
        // a descriptor that does not block. Wait before the next read.
        wait_first_ = got == 0 || errno == EAGAIN;
        if (wait_ms != no_limit) return false;
    }
    ended_ = true;
    return false;
}

}  // namespace dicionario
