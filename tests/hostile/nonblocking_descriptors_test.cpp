// Standard descriptors whose open file description does not block, as a
// shell tool or a supervisor may leave them: input that arrives late is
// waited for, output into a full pipe, socket or terminal waits for room,
// and none of these waits costs CPU. A stream socket or a terminal takes
// part of a write when it has room for part of it, so their slow readers
// must still receive every byte once, in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/hostile/run_checks.h"
#include "tests/support/full_terminal.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

using namespace std::chrono_literals;

// Runs in the child before exec: the pipe or terminal stays shared with
// the test, so only the program's side of it would matter anyway.
void make_nonblocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) ::_exit(126);
}

// CPU time a run may use while its other side pauses for about a second:
// a few milliseconds of work and a wait in poll take far less, even on a
// loaded machine or in a sanitizer build, while a program that retries at
// once, or polls without waiting, spends most of that second.
constexpr auto idle_cpu_bound = 250ms;

// A run that ended by itself with `status` and wrote nothing to standard
// error and exactly `out` to standard output.
void expect_ended_writing(const RunResult& run, int status, const std::string& out) {
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, status);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == out) << run.out.size() << " bytes arrived of " << out.size();
}

std::string cpu_text(const RunResult& run) {
    return std::to_string(run.cpu_time.count() / 1000) + " ms of CPU";
}

// A session that writes about `listings` times 5 KiB for little work: 20
// keys of 255 bytes, listed again and again, each line ended by `enter`
// ('\n' through a pipe, '\r' typed at a terminal).
std::string long_listing_input(int listings, char enter = '\n') {
    std::string input;
    for (int key = 0; key < 20; ++key) {
        input += std::string{'1', enter} + std::string(254, static_cast<char>('a' + key)) +
                 static_cast<char>('A' + key) + enter;
    }
    for (int i = 0; i < listings; ++i) input += std::string{'3', enter};
    return input;
}

TEST(NonblockingInput, LateInputInPiecesGivesWhatABlockingPipeGives) {
    // Ends without option 0: the writer's close is the end of input.
    const std::string input = "1\na\n2\ncasa\nhouse\n3\n4\ncasa\n5\n7\ncasa\n5\n";
    const RunResult blocking = run_program(input);
    ASSERT_EQ(blocking.exit_status, 0);

    RunOptions options;
    options.before_exec = [] { make_nonblocking(STDIN_FILENO); };
    options.piece_sizes = {0, 1, 2, 5, 3, 8};  // nothing at all at first
    options.pause = 150ms;
    const RunResult nonblocking = run_program(input, options);
    ASSERT_FALSE(nonblocking.timed_out);
    EXPECT_EQ(nonblocking.exit_status, 0);
    EXPECT_EQ(nonblocking.err, "");
    EXPECT_EQ(nonblocking.out, blocking.out);
    // Six pauses of 150 ms with nothing to read.
    EXPECT_LT(nonblocking.cpu_time, idle_cpu_bound) << cpu_text(nonblocking);
}

// The writer closes its end while the program waits for input: the pipe
// then has nothing to read and only a hang-up to tell, which is the end of
// input, and the run ends at once as option 0.
TEST(NonblockingInput, WriterThatClosesAfterAPauseEndsTheRun) {
    const std::string input = "5\n";
    const RunResult blocking = run_program(input);
    ASSERT_EQ(blocking.exit_status, 0);

    RunOptions options;
    options.before_exec = [] { make_nonblocking(STDIN_FILENO); };
    options.piece_sizes = {input.size()};
    options.pause = 500ms;  // then the close
    options.timeout = 5s;
    const RunResult nonblocking = run_program(input, options);
    expect_ended_writing(nonblocking, 0, blocking.out);
    EXPECT_LT(nonblocking.cpu_time, idle_cpu_bound) << cpu_text(nonblocking);
}

TEST(NonblockingOutput, SlowReaderOfAFullPipeGetsEveryByte) {
    // Far more output than a pipe holds.
    std::string input;
    for (int i = 0; i < 1500; ++i) input += "1\nk" + std::to_string(i) + "\n";
    input += "3\n0\n";
    const RunResult blocking = run_program(input);
    ASSERT_EQ(blocking.exit_status, 0);
    ASSERT_GT(blocking.out.size(), 256U * 1024U);

    RunOptions options;
    options.before_exec = [] { make_nonblocking(STDOUT_FILENO); };
    options.output_read_size = 4096;
    options.output_pause = 1ms;
    const RunResult nonblocking = run_program(input, options);
    expect_ended_writing(nonblocking, 0, blocking.out);
}

TEST(NonblockingOutput, FullPipeWaitsForItsReaderWithoutSpinning) {
    const std::string input = long_listing_input(40);
    const RunResult blocking = run_program(input);
    ASSERT_EQ(blocking.exit_status, 0);
    ASSERT_GT(blocking.out.size(), 3U * 65536U);  // the pipe is full long before the end

    RunOptions options;
    options.before_exec = [] { make_nonblocking(STDOUT_FILENO); };
    options.first_read_after = 1s;
    const RunResult nonblocking = run_program(input, options);
    expect_ended_writing(nonblocking, 0, blocking.out);
    EXPECT_LT(nonblocking.cpu_time, idle_cpu_bound) << cpu_text(nonblocking);
}

// The reader of a full pipe reads one byte, which makes no room, and goes
// away while the program waits for room: the pipe has only an error to
// tell, the next write meets the closed pipe, and SIGPIPE ends the run as
// it does with a blocking pipe.
TEST(NonblockingOutput, ReaderThatLeavesAFullPipeEndsTheRunBySigpipe) {
    RunOptions options;
    options.before_exec = [] { make_nonblocking(STDOUT_FILENO); };
    options.first_read_after = 1s;
    options.output_read_size = 1;
    options.close_output_after = 1;
    options.timeout = 10s;
    const RunResult run = run_program(long_listing_input(40), options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.err, "");
    EXPECT_LT(run.cpu_time, idle_cpu_bound) << cpu_text(run);
}

TEST(NonblockingOutput, StreamSocketReadSlowlyGetsEveryByteOnceInOrder) {
    if (!loopback_available()) GTEST_SKIP() << "no stream connection over the loopback interface";
    const std::string input = long_listing_input(60);
    const RunResult piped = run_program(input);
    ASSERT_EQ(piped.exit_status, 0);

    RunOptions options;
    options.before_exec = [] { make_nonblocking(STDOUT_FILENO); };
    options.output_socket = true;
    options.output_read_size = 1000;
    options.output_pause = 1ms;
    const RunResult socket = run_program(input, options);
    expect_ended_writing(socket, 0, piped.out);
}

// Standard error of the test's own making: a pipe of 4096 bytes that is
// already full, so that the report must wait for room.
void fill_error_pipe() {
    if (::fcntl(STDERR_FILENO, F_SETPIPE_SZ, 4096) != 4096) ::_exit(126);
    const std::string filler(4096, '#');
    if (::write(STDERR_FILENO, filler.data(), filler.size()) != 4096) ::_exit(126);
    make_nonblocking(STDERR_FILENO);
}

TEST(NonblockingErrorChannel, ReportWaitsForRoomWithoutSpinning) {
    const std::string input = "1\nk\n3\nx\n";
    const RunResult blocking = run_program(input);
    ASSERT_EQ(blocking.exit_status, 106);
    ASSERT_TRUE(is_report_106(blocking.err));

    RunOptions options;
    options.before_exec = fill_error_pipe;
    options.first_read_after = 1s;
    const RunResult nonblocking = run_program(input, options);
    ASSERT_FALSE(nonblocking.timed_out);
    EXPECT_EQ(nonblocking.exit_status, 106);
    EXPECT_EQ(nonblocking.out, blocking.out);
    EXPECT_EQ(nonblocking.err, std::string(4096, '#') + blocking.err);
    EXPECT_LT(nonblocking.cpu_time, idle_cpu_bound) << cpu_text(nonblocking);
}

TEST(NonblockingErrorChannel, ReportAfterALongOutputOnAStreamSocketArrivesWhole) {
    if (!loopback_available()) GTEST_SKIP() << "no stream connection over the loopback interface";
    // Standard output and standard error on one socket, as with 2>&1: the
    // report comes when the socket is full of the listings before it.
    const std::string input = long_listing_input(60) + "x\n";
    const RunResult piped = run_program(input);
    ASSERT_EQ(piped.exit_status, 106);
    ASSERT_TRUE(is_report_106(piped.err));

    RunOptions options;
    options.before_exec = [] { make_nonblocking(STDOUT_FILENO); };
    options.output_socket = true;
    options.error_with_output = true;
    options.output_read_size = 1000;
    options.output_pause = 1ms;
    const RunResult socket = run_program(input, options);
    expect_ended_writing(socket, 106, piped.out + piped.err);
}

// Whether `call`, a system call number as /proc/PID/syscall shows it, is
// poll or ppoll (the targets that came later have ppoll alone).
bool is_poll(const std::string& call) {
#if defined(SYS_poll)
    if (call == std::to_string(SYS_poll)) return true;
#endif
    return call == std::to_string(SYS_ppoll);
}

// Waits until process `pid` waits in poll or ppoll or has ended. False
// when this system does not show where a process waits.
bool wait_until_in_poll(int pid) {
    const std::string process = "/proc/" + std::to_string(pid);
    while (true) {
        std::ifstream stat_file(process + "/stat");
        std::string stat;
        std::getline(stat_file, stat);
        // The state follows the name, which may hold blanks and parentheses.
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos || name_end + 2 >= stat.size()) return true;  // reaped
        const char state = stat[name_end + 2];
        if (state == 'Z' || state == 'X') return true;
        std::ifstream call_file(process + "/syscall");
        std::string call;  // the number, or "running"
        if (!(call_file >> call)) return !std::ifstream(process + "/stat").good();
        if (is_poll(call)) return true;
        std::this_thread::sleep_for(1ms);
    }
}

TEST(NonblockingErrorChannel, TerminalThatTakesPartOfALineGetsTheWholeReport) {
    if (under_emulator()) {
        GTEST_SKIP() << "the program runs under an emulator, whose system calls /proc shows in "
                        "the numbers of the machine that runs it";
    }
    // Each line of the report is a write of its own when standard error is a
    // terminal; the first is 39 bytes, and the terminal takes 5 of them.
    constexpr std::size_t room = 5;
    {
        FullTerminal probe(room);
        const std::string line(39, 'L');
        const ssize_t taken =
            probe.filled() ? ::write(probe.slave(), line.data(), line.size()) : -1;
        if (taken != static_cast<ssize_t>(room)) {
            GTEST_SKIP() << "a terminal filled here took " << taken
                         << " bytes of a write of 39, not " << room;
        }
    }
    const std::string input = "1\nk\nx\n";
    const RunResult piped = run_program(input);
    ASSERT_EQ(piped.exit_status, 106);
    ASSERT_TRUE(is_report_106(piped.err));

    // The terminal is read only once the program waits for room: before,
    // a read would make room for the whole first line.
    FullTerminal terminal(room);
    ASSERT_TRUE(terminal.filled());
    std::string received;
    bool watched = false;
    std::thread reader;
    RunOptions options;
    options.before_exec = [slave = terminal.slave()] {
        if (::dup2(slave, STDERR_FILENO) != STDERR_FILENO) ::_exit(126);
    };
    options.after_start = [&](int pid) {
        reader = std::thread([&, pid] {
            watched = wait_until_in_poll(pid);
            received = terminal.drain(64);
        });
    };
    const RunResult run = run_program(input, options);
    if (reader.joinable()) reader.join();
    if (!watched) GTEST_SKIP() << "this system does not show where a process waits";

    EXPECT_TRUE(ended_with(run, 106));
    EXPECT_EQ(run.out, piped.out);
    EXPECT_EQ(run.err, "");
    const std::string expected = terminal.filler() + piped.err;
    EXPECT_TRUE(received == expected)
        << received.size() << " bytes arrived of " << expected.size() << "; after the filler:\n"
        << received.substr(std::min(received.size(), terminal.filler().size()));
}

// User and system CPU time of a process so far, in clock ticks.
long cpu_ticks(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::stringstream text;
    text << file.rdbuf();
    const std::string stat = text.str();
    // The fields after the name, which may hold blanks, begin with the state
    // (field 3); user and system time are fields 14 and 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field < 14; ++field) fields >> skipped;
    long user = -1;
    long system = -1;
    fields >> user >> system;
    return user + system;
}

TEST(NonblockingTerminal, WaitsForAKeyWithoutSpinningAndThenTakesKeys) {
    PtyOptions options;
    options.rows = 60;  // the whole session above the bottom line
    options.before_exec = [] { make_nonblocking(STDIN_FILENO); };
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(screen::number_prompt));

    const long before = cpu_ticks(session.pid());
    std::this_thread::sleep_for(1s);
    const long spent = cpu_ticks(session.pid()) - before;
    ASSERT_GE(before, 0);
    // A program that spins on "try again" spends the whole second.
    EXPECT_LE(spent * 1000 / ::sysconf(_SC_CLK_TCK), 100) << "ms of CPU while idle";

    session.type("1\rk\r3\r0\r");
    ASSERT_TRUE(session.wait_for(screen::leaving));
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(
        session.transcript(),
        screen::cat({screen::start, screen::menu, "1\r\n", screen::word_prompt, "k\r\n",
                     screen::menu, "3\r\n", " chave : k\r\n", screen::menu, screen::leaving}));
}

// Everything a terminal received from a run of `keys`, typed once the first
// prompt is there, and the exit status.
struct TerminalRun {
    std::string transcript;
    int exit_status = -1;
};
TerminalRun run_on_terminal(const std::string& keys, PtyOptions options) {
    options.rows = 25;
    PtySession session(options);
    if (!session.wait_for(screen::number_prompt)) return {};
    session.type(keys);
    const int status = session.wait_exit(std::chrono::seconds(30));
    return {session.transcript(), status};
}

// A terminal that does not block and is read slowly, against one that
// blocks and is read at once: the same bytes in the same order.
void expect_slow_terminal_gets_everything(const std::string& keys, int exit_status) {
    const TerminalRun fast = run_on_terminal(keys, {});
    ASSERT_EQ(fast.exit_status, exit_status);
    ASSERT_GT(fast.transcript.size(), 3U * 65536U);

    PtyOptions options;
    options.before_exec = [] { make_nonblocking(STDOUT_FILENO); };
    options.read_size = 1000;
    options.read_pause = 1ms;
    const TerminalRun slow = run_on_terminal(keys, options);
    EXPECT_EQ(slow.exit_status, exit_status);
    EXPECT_TRUE(slow.transcript == fast.transcript)
        << slow.transcript.size() << " bytes arrived of " << fast.transcript.size();
}

TEST(NonblockingTerminal, SlowTerminalGetsEveryByteOfALongSessionOnce) {
    expect_slow_terminal_gets_everything(long_listing_input(40, '\r') + "0\r", 0);
}

TEST(NonblockingTerminal, SlowTerminalGetsTheReportAfterALongSessionWhole) {
    // Standard error is the same terminal: the report comes while the
    // terminal is still full of the listings before it.
    expect_slow_terminal_gets_everything(long_listing_input(40, '\r') + "x\r", 106);
}

}  // namespace
}  // namespace dicionario::testing
