// A pseudo-terminal whose output queue is full, for the tests of a slow
// terminal (full_terminal.h).
#include "tests/support/full_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace dicionario::testing {

// How the kernel holds what a pseudo-terminal has not passed on yet, which
// the filling below relies on:
// - the bytes wait in a chain of buffers; a write that finds too little room
//   in the last one asks for a new buffer as large as the write, rounded up
//   to 256 units, which holds two plain bytes for each unit;
// - a new buffer is refused once the units in use exceed a limit (equal to
//   it is still allowed); the write then takes only what the last buffer
//   still holds, and a non-blocking write that takes nothing fails with
//   EAGAIN;
// - the terminal shows room for writing (POLLOUT) while the units in use
//   stay below the limit;
// - the reading side's line discipline takes up to 4095 bytes out of the
//   chain by itself, in the background, and frees the buffers it emptied;
//   after that nothing is freed until the test reads.
// Writes of 256 bytes then make buffers of 256 units, two writes each: the
// units in use grow in steps of 256 and meet the limit exactly when the
// terminal stops showing room. One more buffer is still given; filled but
// for `room` bytes, it leaves a terminal that takes those bytes of the next
// write and refuses the rest.
namespace {

constexpr std::size_t piece_size = 256;
constexpr int taken_by_reading_side = 4095;
constexpr std::size_t most_filler = std::size_t{16} << 20U;

bool shows_room(int fd) {
    pollfd wait{fd, POLLOUT, 0};
    return ::poll(&wait, 1, 0) == 1 && (wait.revents & POLLOUT) != 0;
}

}  // namespace

FullTerminal::FullTerminal(std::size_t room) {
    if (room == 0 || room >= piece_size) throw std::invalid_argument("room out of range");
    if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios mode{};
    ::tcgetattr(slave_, &mode);
    ::cfmakeraw(&mode);  // bytes pass as they are: no line ends added
    ::tcsetattr(slave_, TCSANOW, &mode);
    ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    filled_ = fill(room);
}

FullTerminal::~FullTerminal() {
    for (const int fd : {master_, slave_}) {
        if (fd >= 0) ::close(fd);
    }
}

bool FullTerminal::put(std::size_t count) {
    const std::string piece(count, '#');
    const ssize_t written = ::write(slave_, piece.data(), count);
    if (written > 0) filler_.append(piece, 0, static_cast<std::size_t>(written));
    return written == static_cast<ssize_t>(count);
}

bool FullTerminal::fill(std::size_t room) {
    // More than the reading side takes in, then wait until it has.
    for (std::size_t sent = 0; sent <= static_cast<std::size_t>(taken_by_reading_side);
         sent += piece_size) {
        if (!put(piece_size)) return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int taken = 0;
    while (::ioctl(master_, FIONREAD, &taken) == 0 && taken < taken_by_reading_side) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (taken != taken_by_reading_side) return false;
    // Whole buffers until the limit, then the one past it.
    while (shows_room(slave_)) {
        if (!put(piece_size) || !put(piece_size) || filler_.size() > most_filler) return false;
    }
    return put(piece_size) && put(piece_size - room);
}

std::string FullTerminal::drain(std::size_t read_size) {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
    std::string text;
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(master_, buffer, std::min(sizeof buffer, read_size));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;  // EIO once the other side is closed by all
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace dicionario::testing
