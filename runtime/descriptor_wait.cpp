/*
 * Blocks in poll until one descriptor is ready.
 */
#include "runtime/descriptor_wait.h"

#include <poll.h>

namespace dicionario {

bool wait_until_ready(int fd, short events) noexcept {
    while (true) {
        pollfd wait{fd, events, 0};
        const int ready = ::poll(&wait, 1, -1);
        if (ready > 0) return true;
        // A signal's EINTR starts the wait over; other errors end it.
        if (ready < 0 && errno != EINTR) return false;
    }
}

}  // namespace dicionario
