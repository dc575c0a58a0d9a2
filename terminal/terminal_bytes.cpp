// Reading the bytes of a terminal (terminal_bytes.h).
#include "terminal/terminal_bytes.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/descriptor_wait.h"

namespace dicionario {

int TerminalBytes::next_byte(int wait_ms) {
    if (position_ == count_ && !fill(wait_ms)) return ended_ ? ended : timed_out;
    return buffer_[position_++];
}

// Reads until bytes come, the time runs out or the terminal has gone. A
// read that gives nothing is passed over; after it the next read waits for
// the terminal first.
bool TerminalBytes::fill(int wait_ms) {
    while (!ended_) {
        const Burst burst = read_burst(wait_ms);
        if (burst == Burst::bytes) return true;
        if (burst == Burst::ended) {
            ended_ = true;
        } else if (wait_ms != no_limit) {
            return false;  // nothing within the time
        }
    }
    return false;
}

// One read request. Without a time limit the read itself waits, so that a
// burst of keys costs one request; a poll comes first only with a limit, or
// after a read that gave nothing, so that such reads cannot follow each
// other without a pause.
TerminalBytes::Burst TerminalBytes::read_burst(int wait_ms) {
    const bool poll_first = wait_ms != no_limit || wait_first_;
    Readiness seen;
    if (poll_first) {
        seen = wait_for(fd_, POLLIN, wait_ms);
        if (seen.failed) return Burst::ended;
        if (seen.timed_out()) return Burst::nothing;
    }
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
        position_ = 0;
        count_ = static_cast<std::size_t>(got);
        wait_first_ = false;
        return Burst::bytes;
    }
    if (got < 0) {
        if (errno == EINTR) {
            wait_first_ = false;  // read again at once
            return Burst::nothing;
        }
        if (!would_block(errno)) return Burst::ended;  // the terminal has gone
        wait_first_ = true;                            // a descriptor that does not block
        return Burst::nothing;
    }
    // No bytes: the end-of-file key of a terminal in its own line mode, or a
    // hang-up, which the poll tells.
    if (!poll_first) seen = wait_for(fd_, POLLIN, 0);
    if (seen.has(POLLHUP)) return Burst::ended;
    wait_first_ = true;
    return Burst::nothing;
}

}  // namespace dicionario
