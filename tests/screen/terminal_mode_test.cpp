// The terminal mode: raw while the program runs (the mode found at start
// with exactly the listed changes), and the found mode back at the end.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/program_texts.h"
#include "tests/support/pty_session.h"
#include "tests/support/report_reader.h"

namespace dicionario::testing {
namespace {

void expect_same_mode(const termios& actual, const termios& expected) {
    EXPECT_EQ(actual.c_iflag, expected.c_iflag);
    EXPECT_EQ(actual.c_oflag, expected.c_oflag);
    EXPECT_EQ(actual.c_cflag, expected.c_cflag);
    EXPECT_EQ(actual.c_lflag, expected.c_lflag);
    EXPECT_EQ(actual.c_line, expected.c_line);
    for (int i = 0; i < NCCS; ++i)
        EXPECT_EQ(actual.c_cc[i], expected.c_cc[i]) << "c_cc[" << i << "]";
    EXPECT_EQ(cfgetispeed(&actual), cfgetispeed(&expected));
    EXPECT_EQ(cfgetospeed(&actual), cfgetospeed(&expected));
}

// What a raw terminal must do, as changes to the flags of the mode found at
// start, one row each, and the two control characters below; everything
// else stays as found.
struct ModeChange {
    const char* name;
    tcflag_t termios::*flags;
    tcflag_t cleared;
    tcflag_t set;
};
const ModeChange raw_changes[] = {
    // Input reaches the program byte for byte.
    {"IGNBRK: a break is not dropped", &termios::c_iflag, IGNBRK, 0},
    {"BRKINT: a break sends no signal", &termios::c_iflag, BRKINT, 0},
    {"PARMRK: no parity error marks", &termios::c_iflag, PARMRK, 0},
    {"ISTRIP: all eight bits of a byte", &termios::c_iflag, ISTRIP, 0},
    {"INLCR: LF stays LF", &termios::c_iflag, INLCR, 0},
    {"IGNCR: CR is not dropped", &termios::c_iflag, IGNCR, 0},
    {"ICRNL: CR stays CR", &termios::c_iflag, ICRNL, 0},
    {"IXON: Ctrl+S and Ctrl+Q are bytes, no flow control", &termios::c_iflag, IXON, 0},
    // Output reaches the screen byte for byte: the program makes its own
    // line changes.
    {"OPOST: no output processing", &termios::c_oflag, OPOST, 0},
    // The program echoes and edits lines itself, and signal keys are bytes.
    {"ECHO: the terminal echoes nothing", &termios::c_lflag, ECHO, 0},
    {"ECHONL: not even a line feed", &termios::c_lflag, ECHONL, 0},
    {"ICANON: no line editing, bytes as they come", &termios::c_lflag, ICANON, 0},
    {"ISIG: Ctrl+C, Ctrl+Z and Ctrl+\\ are bytes", &termios::c_lflag, ISIG, 0},
    {"IEXTEN: Ctrl+V and the other extended keys are bytes", &termios::c_lflag, IEXTEN, 0},
    // Eight-bit characters without parity.
    {"CSIZE: eight bits a character", &termios::c_cflag, CSIZE, CS8},
    {"PARENB: no parity bit", &termios::c_cflag, PARENB, 0},
};
// A read returns as soon as one byte is there, with no timer.
constexpr cc_t raw_min = 1;
constexpr cc_t raw_time = 0;

// The raw mode: the found mode with exactly the changes above.
termios raw_from(const termios& found) {
    termios raw = found;
    for (const ModeChange& change : raw_changes) {
        raw.*change.flags = (raw.*change.flags & ~change.cleared) | change.set;
    }
    raw.c_cc[VMIN] = raw_min;
    raw.c_cc[VTIME] = raw_time;
    return raw;
}

// A mode in which the flags that the raw mode clears are set, next to
// others that it must keep, with unusual control characters and speeds.
void busy_mode(termios& mode) {
    mode.c_iflag |=
        IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IUTF8 | IMAXBEL;
    mode.c_oflag |= OPOST | ONLCR;
    mode.c_lflag |= ECHO | ECHONL | ICANON | ISIG | IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE;
    mode.c_cflag = (mode.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB | PARODD | CSTOPB;
    mode.c_cc[VMIN] = 4;
    mode.c_cc[VTIME] = 7;
    mode.c_cc[VINTR] = 0x05;
    mode.c_cc[VEOF] = 0x06;
    cfsetispeed(&mode, B9600);
    cfsetospeed(&mode, B9600);
}

// The mode of a new pseudo-terminal, as the second terminal starts out.
termios fresh_terminal_mode() {
    int master = -1;
    int slave = -1;
    termios mode{};
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
        ::tcgetattr(slave, &mode);
        ::close(slave);
        ::close(master);
    }
    return mode;
}

PtyOptions busy_terminal() {
    PtyOptions options;
    options.prepare_mode = busy_mode;
    return options;
}

// The terminal took the prepared mode, so that every change is visible: it
// holds every flag that the raw mode clears, and other values.
void assert_mode_prepared(const termios& found) {
    for (const ModeChange& change : raw_changes) {
        // A pseudo-terminal keeps 8 bits without parity whatever it is
        // told, so CSIZE and PARENB cannot show their change here.
        if (change.flags == &termios::c_cflag) continue;
        ASSERT_EQ(found.*change.flags & change.cleared, change.cleared) << change.name;
    }
    ASSERT_EQ(found.c_iflag & IXOFF, static_cast<tcflag_t>(IXOFF));
    ASSERT_EQ(found.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    ASSERT_NE(found.c_cc[VMIN], raw_min);
    ASSERT_NE(found.c_cc[VTIME], raw_time);
    ASSERT_EQ(cfgetospeed(&found), static_cast<speed_t>(B9600));
}

TEST(TerminalMode, RawWhileRunningAndRestoredAtTheNormalEnd) {
    PtySession session(busy_terminal());
    assert_mode_prepared(session.initial_mode());
    ASSERT_TRUE(session.wait_for(" digite um numero : "));
    {
        SCOPED_TRACE("while running");
        expect_same_mode(session.mode(), raw_from(session.initial_mode()));
    }
    session.type("0\r");
    EXPECT_EQ(session.wait_exit(), 0);
    SCOPED_TRACE("after the end");
    expect_same_mode(session.mode(), session.initial_mode());
}

// A letter at the option prompt: the report is written while the raw mode
// is still set (bare line feeds), the found mode comes back after it, and
// nothing at all is sent at the end.
TEST(TerminalMode, RestoredAfterRunTimeErrorAndItsReport) {
    PtySession session(busy_terminal());
    ASSERT_TRUE(session.wait_for(" digite um numero : "));
    session.type("x\r");
    EXPECT_EQ(session.wait_exit(), 106);
    expect_same_mode(session.mode(), session.initial_mode());
    const std::string screen = session.transcript();
    const std::size_t at = screen.find("Runtime error 106 at $");
    ASSERT_NE(at, std::string::npos) << screen;
    const Report report = read_report(std::string_view(screen).substr(at));
    EXPECT_TRUE(report.well_formed) << screen.substr(at);
    EXPECT_EQ(report.backtrace.size(), 3U);
}

// Standard input on another terminal: only standard output's terminal is
// put into raw mode.
TEST(TerminalMode, InputTerminalIsLeftAlone) {
    PtyOptions options = busy_terminal();
    options.stdin_on_other_terminal = true;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(" digite um numero : "));
    {
        SCOPED_TRACE("input terminal");
        expect_same_mode(session.other_mode(), fresh_terminal_mode());
    }
    SCOPED_TRACE("output terminal");
    expect_same_mode(session.mode(), raw_from(session.initial_mode()));
}

// Standard input from a pipe: the output terminal is raw all the same and
// restored at the end.
TEST(TerminalMode, RedirectedInputStillRawOutputTerminal) {
    PtyOptions options = busy_terminal();
    options.stdin_on_terminal = false;
    options.input_file_text = "0\n";
    PtySession session(options);
    EXPECT_EQ(session.wait_exit(), 0);
    expect_same_mode(session.mode(), session.initial_mode());
    // With the found mode's output processing, the bytes would have been
    // changed on the way (CR LF for LF).
    const std::string start = "\x1b[H\x1b[m\x1b[1B" + std::string(menu_lines[0]) + "\r\n";
    EXPECT_EQ(session.transcript().substr(0, start.size()), start);
}

}  // namespace
}  // namespace dicionario::testing
