// Waiting for a descriptor that does not block.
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

// Waits, as long as it takes, until `fd` has one of `events` (POLLIN,
// POLLOUT) or a hang-up or error to tell. False when it cannot wait at all.
// The descriptor's flags are left as they are: its open file description
// may be shared with other processes.
bool wait_until_ready(int fd, short events) noexcept;

}  // namespace dicionario
