// The terminal mode: raw while the program runs (the mode found at start
// with exactly the listed changes), and the found mode back at the end.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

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

// A mode in which every flag that the raw mode clears is set, next to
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

// The raw mode: the found mode with exactly these changes.
termios raw_from(const termios& found) {
    termios raw = found;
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

// The terminal took the prepared mode, so that every change is visible.
void assert_mode_prepared(const termios& found) {
    ASSERT_EQ(found.c_iflag & (IGNBRK | ISTRIP | IGNCR | IXOFF), IGNBRK | ISTRIP | IGNCR | IXOFF);
    ASSERT_EQ(found.c_lflag & (ECHONL | ISIG), static_cast<tcflag_t>(ECHONL | ISIG));
    // A pseudo-terminal keeps 8 bits without parity whatever it is told,
    // so CSIZE and PARENB cannot show their change here.
    ASSERT_EQ(found.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    ASSERT_EQ(found.c_cc[VMIN], 4);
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
    const std::string start = "\x1b[H\x1b[m\x1b[1B 1 - adicionar lista \r\n";
    EXPECT_EQ(session.transcript().substr(0, start.size()), start);
}

}  // namespace
}  // namespace dicionario::testing
