#include "terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "runtime/channel.h"
#include "runtime/write_all.h"
#include "terminal/cursor_reply.h"
#include "terminal/screen_writer.h"

// Sequences sent at start (ESC is 0x1B):
//
//   ESC [ 6 n   to descriptor 0 when it is a terminal: where is the cursor?
//   ESC [ H     to descriptor 1 when no position came back: cursor home
//   ESC [ m     to descriptor 1 always: display attributes reset
//
// The reply, ESC [ row ; column R, is read back through descriptor 1.
// Nothing is sent at the end; only the terminal mode is set back.

namespace dicionario {

namespace {

constexpr int reply_wait_ms = 1000;
constexpr std::size_t reply_room = 256;
constexpr std::size_t device_name_room = 255;

struct ConsoleState {
    bool output_redirected = true;
    InputConnection input = InputConnection::stream;
    termios saved_mode{};
    ScreenWriter screen;
};

ConsoleState console;

// The target of /proc/self/fd/N, at most 255 bytes.
struct DeviceName {
    std::array<char, device_name_room> bytes{};
    ssize_t length = -1;
};

DeviceName device_name(int fd) noexcept {
    std::array<char, 32> link{};
    std::memcpy(link.data(), "/proc/self/fd/", 14);
    link[14] = static_cast<char>('0' + fd);
    DeviceName name;
    name.length = ::readlink(link.data(), name.bytes.data(), name.bytes.size());
    return name;
}

bool same_device(int first, int second) noexcept {
    const DeviceName a = device_name(first);
    const DeviceName b = device_name(second);
    return a.length == b.length &&
           (a.length <= 0 ||
            std::memcmp(a.bytes.data(), b.bytes.data(), static_cast<std::size_t>(a.length)) == 0);
}

// The saved mode with no line discipline, no echo, no signal keys and no
// output processing; everything else stays as found.
termios raw_mode(const termios& saved) noexcept {
    termios raw = saved;
    raw.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// Asks the terminal where the cursor stands. Every byte read while waiting
// for the reply is consumed.
CursorPosition query_cursor() {
    if (console.input != InputConnection::stream) {
        static constexpr std::array<char, 4> query = {'\x1B', '[', '6', 'n'};
        write_all(STDIN_FILENO, query.data(), query.size());
    }
    std::array<unsigned char, reply_room> reply{};
    std::size_t gathered = 0;
    while (gathered < reply.size()) {
        pollfd wait{STDOUT_FILENO, POLLIN, 0};
        if (::poll(&wait, 1, reply_wait_ms) <= 0 || (wait.revents & POLLIN) == 0) break;
        const ssize_t got = ::read(STDOUT_FILENO, reply.data() + gathered, reply.size() - gathered);
        if (got <= 0) break;
        gathered += static_cast<std::size_t>(got);
        if (const auto position = parse_cursor_reply(reply.data(), gathered)) return *position;
    }
    return {};
}

void start_terminal() {
    const termios raw = raw_mode(console.saved_mode);
    ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);

    const CursorPosition position = query_cursor();
    if (position.column == 0) {
        static constexpr std::array<char, 6> home_and_reset = {'\x1B', '[', 'H', '\x1B', '[', 'm'};
        write_all(STDOUT_FILENO, home_and_reset.data(), home_and_reset.size());
        return;
    }
    console.screen.place_cursor(position.column, position.row);
    static constexpr std::array<char, 3> reset = {'\x1B', '[', 'm'};
    write_all(STDOUT_FILENO, reset.data(), reset.size());
}

}  // namespace

void console_start() {
    standard_output().open(console_write, true);

    console.output_redirected = ::tcgetattr(STDOUT_FILENO, &console.saved_mode) != 0;
    if (!is_terminal(STDIN_FILENO)) {
        console.input = InputConnection::stream;
    } else if (!console.output_redirected && same_device(STDIN_FILENO, STDOUT_FILENO)) {
        console.input = InputConnection::same_terminal;
    } else {
        console.input = InputConnection::other_terminal;
    }

    winsize size{};
    if (console.output_redirected || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
    console.screen.attach(STDOUT_FILENO, !console.output_redirected, size.ws_col, size.ws_row);

    if (!console.output_redirected) start_terminal();
}

void console_write(const char* bytes, std::size_t count) {
    console.screen.write(bytes, count);
}

void console_finish() {
    console.screen.finish();
    if (!console.output_redirected) ::tcsetattr(STDOUT_FILENO, TCSANOW, &console.saved_mode);
}

bool output_redirected() noexcept {
    return console.output_redirected;
}

InputConnection input_connection() noexcept {
    return console.input;
}

}  // namespace dicionario
