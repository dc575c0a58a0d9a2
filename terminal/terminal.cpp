// The terminal's side of the console layer: its start, the output driver
// and its end (terminal.h).
#include "terminal/terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "runtime/channel.h"
#include "runtime/descriptor_wait.h"
#include "runtime/run_status.h"
#include "runtime/write_all.h"
#include "terminal/cursor_reply.h"
#include "terminal/screen_writer.h"

// Sequences sent at start (ESC is 0x1B):
//
//   ESC [ 6 n   to descriptor 0 when it is a terminal: where is the cursor?
//   ESC [ H     to descriptor 1 when no position came back: cursor home
//   ESC [ m     to descriptor 1 always: display attributes reset
//
// The query goes to descriptor 0, the terminal the keys come from, and the
// reply, ESC [ row ; column R, is read back through descriptor 1: the
// terminal whose cursor the layer tracks, and which it has put in raw mode,
// so that the reply arrives at once, without waiting for a line end. The
// reply comes back where it is read only when both are the same terminal;
// when they are not, or descriptor 0 is no terminal, the wait runs out and
// the cursor is taken to stand home, since another terminal's cursor tells
// nothing of this one's.
// Nothing is sent at the end; only the terminal mode is set back.

namespace dicionario {

namespace {

constexpr int reply_wait_ms = 1000;
constexpr std::size_t reply_room = 256;
constexpr std::size_t device_name_room = 255;

// What the layer knows of the terminal, settled by console_start.
struct TerminalState {
    bool output_redirected = true;                    // descriptor 1 is not a terminal
    InputConnection input = InputConnection::stream;  // what descriptor 0 is
    termios saved_mode{};  // descriptor 1's mode as found at start, set back at the end
    ScreenWriter screen;   // standard output's bytes to the screen, with the tracked cursor
};

// One of the program's few globals: the layer's state for the whole run.
TerminalState terminal;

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

// A start sequence, written to descriptor 1 at once.
void send_to_screen(const char* bytes, std::size_t count) noexcept {
    if (!write_all(STDOUT_FILENO, bytes, count)) note_output_failure(errno);
}

// What the screen writer could not write is output lost, as any other.
void keep_screen_failure() noexcept {
    if (terminal.screen.write_failure() != 0) note_output_failure(terminal.screen.write_failure());
}

// Asks the terminal where the cursor stands. Every byte read while waiting
// for the reply is consumed.
CursorPosition query_cursor() {
    if (terminal.input != InputConnection::stream) {
        static constexpr std::array<char, 4> query = {'\x1B', '[', '6', 'n'};
        write_all(STDIN_FILENO, query.data(), query.size());
    }
    std::array<unsigned char, reply_room> reply{};
    std::size_t gathered = 0;
    while (gathered < reply.size()) {
        if (!wait_for(STDOUT_FILENO, POLLIN, reply_wait_ms).has(POLLIN)) break;
        const ssize_t got = ::read(STDOUT_FILENO, reply.data() + gathered, reply.size() - gathered);
        if (got <= 0) break;
        gathered += static_cast<std::size_t>(got);
        if (const auto position = parse_cursor_reply(reply.data(), gathered)) return *position;
    }
    return {};
}

void start_terminal() {
    const termios raw = raw_mode(terminal.saved_mode);
    ::tcsetattr(STDOUT_FILENO, TCSANOW, &raw);

    const CursorPosition position = query_cursor();
    if (position.column == 0) {
        static constexpr std::array<char, 6> home_and_reset = {'\x1B', '[', 'H', '\x1B', '[', 'm'};
        send_to_screen(home_and_reset.data(), home_and_reset.size());
        return;
    }
    terminal.screen.place_cursor(position.column, position.row);
    static constexpr std::array<char, 3> reset = {'\x1B', '[', 'm'};
    send_to_screen(reset.data(), reset.size());
}

}  // namespace

void console_start() {
    standard_output().open(console_write, true);

    terminal.output_redirected = ::tcgetattr(STDOUT_FILENO, &terminal.saved_mode) != 0;
    if (!is_terminal(STDIN_FILENO)) {
        terminal.input = InputConnection::stream;
    } else if (!terminal.output_redirected && same_device(STDIN_FILENO, STDOUT_FILENO)) {
        terminal.input = InputConnection::same_terminal;
    } else {
        terminal.input = InputConnection::other_terminal;
    }

    winsize size{};
    if (terminal.output_redirected || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) size = {};
    terminal.screen.attach(STDOUT_FILENO, !terminal.output_redirected, size.ws_col, size.ws_row);

    if (!terminal.output_redirected) start_terminal();
}

void console_write(const char* bytes, std::size_t count) {
    terminal.screen.write(bytes, count);
    keep_screen_failure();
}

ScreenMark console_mark() noexcept {
    return terminal.screen.mark();
}

void console_rub_out(ScreenMark from) {
    terminal.screen.rub_out(from);
    keep_screen_failure();
}

void console_finish() {
    terminal.screen.finish();
    keep_screen_failure();
    if (!terminal.output_redirected) ::tcsetattr(STDOUT_FILENO, TCSANOW, &terminal.saved_mode);
}

bool output_redirected() noexcept {
    return terminal.output_redirected;
}

InputConnection input_connection() noexcept {
    return terminal.input;
}

}  // namespace dicionario
