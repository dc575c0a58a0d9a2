// The bytes of a terminal (terminal/terminal_bytes.cpp), read from a real
// pseudo-terminal: one read per burst, timed waits, hang-ups and failures.
#include "terminal/terminal_bytes.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>

namespace dicionario::testing {
namespace {

constexpr int forever = TimedByteSource::no_limit;

// The ASSERT needs a function returning void, and its failure leaves only this helper: the calling
// test runs on. The view carries its own length, so zero bytes are written too.
void put(int fd, std::string_view bytes) {
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Asks the kernel how many bytes wait in fd without taking them. If the ioctl fails, count stays
// -1 and can't pass for an empty queue.
int unread(int fd) {
    int count = -1;
    ::ioctl(fd, FIONREAD, &count);
    return count;
}

// Owns both ends; -1 marks an end that is not open, which the destructor skips.
struct Pipe {
    int ends[2] = {-1, -1};
    Pipe() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Pipe() {
        for (int fd : ends) {
            if (fd >= 0) ::close(fd);
        }
    }
    [[nodiscard]] int reader() const { return ends[0]; }
    [[nodiscard]] int writer() const { return ends[1]; }
    void close_writer() {
        ::close(ends[1]);
        // Without this the destructor would close the same number again, by then perhaps another
        // open file.
        ends[1] = -1;
    }
};

// A terminal in its own line mode, with this side typing into it.
struct Terminal {
    int master = -1;
    int slave = -1;
    Terminal() { EXPECT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0); }
    ~Terminal() {
        if (master >= 0) ::close(master);
        ::close(slave);
    }
    void hang_up() {
        ::close(master);
        master = -1;
    }
};

TEST(TerminalBytes, KeysThatArriveTogetherAreTakenWithOneRead) {
    Pipe pipe;
    put(pipe.writer(), "abc");
    TerminalBytes bytes(pipe.reader());
    EXPECT_EQ(bytes.next_byte(forever), 'a');
    // Nothing is left in the pipe after one byte was asked for, so 'b' and 'c' below must come
    // from what the source already holds.
    EXPECT_EQ(unread(pipe.reader()), 0);
    EXPECT_EQ(bytes.next_byte(10), 'b');
    EXPECT_EQ(bytes.next_byte(forever), 'c');
}

TEST(TerminalBytes, TimedWaitRunsOutWhenNothingComes) {
    Pipe pipe;
    TerminalBytes bytes(pipe.reader());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(bytes.next_byte(10), TimedByteSource::timed_out);
    const auto waited = std::chrono::steady_clock::now() - started;
    // One millisecond under the 10 asked for leaves room for rounding; the upper bound is wide
    // enough for a busy machine.
    EXPECT_GE(waited, std::chrono::milliseconds(9));
    EXPECT_LT(waited, std::chrono::seconds(2));
    // A timeout is not an end: the same source must still deliver a later byte.
    put(pipe.writer(), "x");
    EXPECT_EQ(bytes.next_byte(10), 'x');
}

TEST(TerminalBytes, EveryByteValueComesThrough) {
    Pipe pipe;
    // The length 3 is needed, as a view made from the bare literal would stop at the leading zero
    // and be empty.
    put(pipe.writer(), std::string_view("\0\x1b\xff", 3));
    TerminalBytes bytes(pipe.reader());
    EXPECT_EQ(bytes.next_byte(forever), 0x00);
    EXPECT_EQ(bytes.next_byte(forever), 0x1B);
    // Must arrive as 255; a sign-extended char would give -1.
    EXPECT_EQ(bytes.next_byte(forever), 0xFF);
}

TEST(TerminalBytes, HangUpEndsInputForGood) {
    Pipe pipe;
    put(pipe.writer(), "z");
    // Closing the writer keeps the buffered 'z' readable; the end shows only after it.
    pipe.close_writer();
    TerminalBytes bytes(pipe.reader());
    EXPECT_EQ(bytes.next_byte(forever), 'z');
    EXPECT_EQ(bytes.next_byte(forever), TimedByteSource::ended);
    EXPECT_EQ(bytes.next_byte(10), TimedByteSource::ended);
    EXPECT_EQ(bytes.next_byte(forever), TimedByteSource::ended);
}

TEST(TerminalBytes, FailedReadEndsInput) {
    TerminalBytes bytes(-1);
    EXPECT_EQ(bytes.next_byte(forever), TimedByteSource::ended);
    // Poll ignores a negative descriptor and would just time out, so the end found by the first
    // call has to be remembered.
    EXPECT_EQ(bytes.next_byte(10), TimedByteSource::ended);
}

TEST(TerminalBytes, EndOfFileKeyOfALineModeTerminalIsPassedOver) {
    Terminal terminal;
    // The literal is split because \x04 would otherwise swallow 'a' and 'b' as hex digits. At the
    // start of a line this key makes read return 0, as a closed pipe does, yet the input goes on.
    // The newline releases "ab" to the reader.
    put(terminal.master,
        "\x04"
        "ab\n");
    TerminalBytes bytes(terminal.slave);
    EXPECT_EQ(bytes.next_byte(forever), 'a');
    EXPECT_EQ(bytes.next_byte(forever), 'b');
    EXPECT_EQ(bytes.next_byte(forever), '\n');
}

TEST(TerminalBytes, EndOfFileKeyDuringATimedWaitIsNoByte) {
    Terminal terminal;
    put(terminal.master, "\x04");
    // The terminal passes the key on in its own time; the timed wait must
    // meet it there, or it would run out on nothing at all.
    pollfd ready{terminal.slave, POLLIN, 0};
    ASSERT_EQ(::poll(&ready, 1, 5000), 1);
    TerminalBytes bytes(terminal.slave);
    EXPECT_EQ(bytes.next_byte(10), TimedByteSource::timed_out);
    // In line mode 'q' becomes readable only once the newline completes the line.
    put(terminal.master, "q\n");
    EXPECT_EQ(bytes.next_byte(forever), 'q');
}

TEST(TerminalBytes, TerminalThatHangsUpEndsInput) {
    Terminal terminal;
    put(terminal.master, "k\n");
    TerminalBytes bytes(terminal.slave);
    EXPECT_EQ(bytes.next_byte(forever), 'k');
    EXPECT_EQ(bytes.next_byte(forever), '\n');
    // The whole line has been taken by now, so no byte stands before the end.
    terminal.hang_up();
    EXPECT_EQ(bytes.next_byte(forever), TimedByteSource::ended);
    EXPECT_EQ(bytes.next_byte(forever), TimedByteSource::ended);
}

}  // namespace
}  // namespace dicionario::testing
