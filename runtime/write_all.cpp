// Whole writes to a descriptor (write_all.h).
#include "runtime/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/descriptor_wait.h"

namespace dicionario {

bool write_all(int fd, const void* data, std::size_t count) noexcept {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A count of zero makes no request and returns true, whatever the descriptor.
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        // A failed wait falls through to the failure return below instead of retrying.
        if (written < 0 && would_block(errno) && wait_until_ready(fd, POLLOUT)) continue;
        // A write that returns 0 sets no errno, so the caller would otherwise read a stale one.
        if (written == 0) errno = EIO;
        if (written <= 0) return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace dicionario
