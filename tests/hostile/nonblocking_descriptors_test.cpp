// Standard descriptors whose open file description does not block, as a
// shell tool or a supervisor may leave them: input that arrives late is
// waited for, output into a full pipe waits for room, and a terminal that
// does not block costs no CPU while the program waits for a key.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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
    ASSERT_FALSE(nonblocking.timed_out);
    EXPECT_EQ(nonblocking.exit_status, 0);
    EXPECT_EQ(nonblocking.err, "");
    EXPECT_TRUE(nonblocking.out == blocking.out)
        << nonblocking.out.size() << " bytes arrived of " << blocking.out.size();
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

}  // namespace
}  // namespace dicionario::testing
