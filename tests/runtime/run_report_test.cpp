// The run-time error report: its form, the exit status, the backtrace and
// its limits, and how the error channel writes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/pty_session.h"
#include "tests/support/report_reader.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

// Runs a fault probe, and once the real program, as child processes and checks what they leave
// behind: the exit status and the report on descriptor 2. The captured text goes through
// read_report, and the addresses found there are turned back into function names and compared with
// the expected call chain. Most cases use pipes through run_probe; the terminal cases set up a
// PtySession themselves, and one case forks by hand to see each single write. The name below is
// the outermost frame, the last backtrace line when nothing is cut off.
const std::string start_program_name =
    "dicionario::start_program(int, char**, char**, dicionario::ConsoleHooks, void (*)())";

struct ProbeRun {
    // An exit status lies between 0 and 255, so -1 can't be mistaken for a real one.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the probe with its descriptors on pipes.
ProbeRun run_probe(std::vector<std::string> arguments) {
    PtyOptions options;
    options.program = fault_probe_path();
    options.arguments = std::move(arguments);
    options.stdin_on_terminal = false;
    options.stdout_on_terminal = false;
    options.stderr_on_terminal = false;
    PtySession session(options);
    ProbeRun run;
    // The exit is awaited first, so that both texts cover the whole run.
    run.status = session.wait_exit();
    run.out = session.out_text();
    run.err = session.err_text();
    return run;
}

TEST(RunReport, NumberAndExitStatus) {
    struct Case {
        const char* number;
        unsigned reported;
        int status;
    };
    // A wait status keeps only eight bits of the exit code. Cut down to them, 256 would give 0,
    // which looks like success, and 300 would give 44; the expected status stays at 255 instead,
    // while the report keeps the full number. 65535 gives 255 either way.
    for (const Case& c :
         {Case{"1", 1, 1}, Case{"106", 106, 106}, Case{"255", 255, 255}, Case{"256", 256, 255},
          Case{"300", 300, 255}, Case{"65535", 65535, 255}}) {
        SCOPED_TRACE(c.number);
        const ProbeRun run = run_probe({"raise", c.number});
        EXPECT_EQ(run.status, c.status);
        const Report report = read_report(run.err);
        EXPECT_TRUE(report.well_formed) << run.err;
        EXPECT_EQ(report.number, c.reported);
        EXPECT_EQ(run.out, "");
    }
}

TEST(RunReport, ExactFirstLines) {
    const ProbeRun run = run_probe({"raise", "300"});
    const Report report = read_report(run.err);
    ASSERT_TRUE(report.well_formed) << run.err;
    // Sixteen hexadecimal digits and the terminating null.
    char address[17];
    std::snprintf(address, sizeof address, "%016llX",
                  static_cast<unsigned long long>(report.address));
    // The address comes from the report itself, so this checks the form and not the value:
    // upper-case digits padded with zeros, and the same address again on the second line.
    const std::string expected =
        std::string("Runtime error 300 at $") + address + "\n  $" + address + "\n";
    EXPECT_EQ(run.err.substr(0, expected.size()), expected);
}

TEST(RunReport, BacktraceNamesTheCallChain) {
    const ProbeRun run = run_probe({"raise", "300"});
    const Report report = read_report(run.err);
    ASSERT_TRUE(report.well_formed) << run.err;
    // A return address points just past its call, which may already be outside the calling
    // function; one byte less falls within the call instruction.
    EXPECT_EQ(functions_at(fault_probe_path(), {report.address - 1}),
              std::vector<std::string>{"(anonymous namespace)::raise_inner()"});
    // The backtrace starts with the caller of the failing function: raise_inner shows only through
    // the error address, checked above.
    EXPECT_EQ(
        backtrace_functions(fault_probe_path(), report),
        (std::vector<std::string>{"(anonymous namespace)::raise_outer()",
                                  "(anonymous namespace)::probe_body()", start_program_name}));
}

TEST(RunReport, NormalEndWritesNoReport) {
    const ProbeRun run = run_probe({"none"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
}

// A letter at the option prompt: six lines, the error in read_number, then
// menu_step, the program body and the start-up code.
TEST(RunReport, InvalidOptionReportOfTheProgram) {
    const RunResult result = run_program("x\n");
    EXPECT_EQ(result.exit_status, 106);
    EXPECT_EQ(result.out, menu_text());
    const Report report = read_report(result.err);
    ASSERT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(report.number, 106U);
    // The error line, the repeated address, three backtrace lines and an empty line at the end.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 6);
    EXPECT_EQ(functions_at(program_path(), {report.address - 1}),
              std::vector<std::string>{"dicionario::read_number()"});
    EXPECT_EQ(backtrace_functions(program_path(), report),
              (std::vector<std::string>{"dicionario::menu_step(dicionario::KeyList&, short&)",
                                        "dicionario::program_body()", start_program_name}));
}

// deep N: N + 1 activations of descend, then the probe body and start-up.
TEST(RunReport, BacktraceEndsAt257LinesWhenNotATerminal) {
    {
        // The longest chain that fits: of 256 activations the innermost is the error address,
        // leaving 255, and the probe body and start-up make 257.
        const ProbeRun run = run_probe({"deep", "255"});
        const Report report = read_report(run.err);
        ASSERT_TRUE(report.well_formed) << run.err;
        ASSERT_EQ(report.backtrace.size(), 257U);
        const std::vector<std::string> functions = backtrace_functions(fault_probe_path(), report);
        EXPECT_EQ(functions.front(), "(anonymous namespace)::descend(unsigned long)");
        EXPECT_EQ(functions[255], "(anonymous namespace)::probe_body()");
        EXPECT_EQ(functions[256], start_program_name);
    }
    {
        // Here 402 lines would be needed, so the cut falls within the descend frames and the two
        // outermost functions are missing.
        const ProbeRun run = run_probe({"deep", "400"});
        const Report report = read_report(run.err);
        ASSERT_TRUE(report.well_formed) << run.err;
        ASSERT_EQ(report.backtrace.size(), 257U);
        EXPECT_EQ(backtrace_functions(fault_probe_path(), report).back(),
                  "(anonymous namespace)::descend(unsigned long)");
    }
}

// On a terminal the report is written while the raw mode is still set:
// its line ends are bare line feeds. The backtrace stops after 9 lines.
TEST(RunReport, OnATerminalBareLineFeedsAndNineLines) {
    struct Case {
        const char* depth;
        std::size_t lines;
        const char* last;
    };
    // Depth 7 gives 7 + 2 = 9 lines and just fits. Depth 8 would need 10 and loses the start-up
    // code; depth 30 ends while still in descend.
    for (const Case& c : {Case{"7", 9,
                               "dicionario::start_program(int, char**, char**, "
                               "dicionario::ConsoleHooks, void (*)())"},
                          Case{"8", 9, "(anonymous namespace)::probe_body()"},
                          Case{"30", 9, "(anonymous namespace)::descend(unsigned long)"}}) {
        SCOPED_TRACE(c.depth);
        PtyOptions options;
        options.program = fault_probe_path();
        options.arguments = {"deep", c.depth};
        PtySession session(options);
        EXPECT_EQ(session.wait_exit(), 255);
        const std::string screen = session.transcript();
        // The query takes four bytes and the attribute reset three, hence the 7 below. The
        // assertion must come first, since substr throws when the text is shorter than that.
        ASSERT_EQ(screen.rfind("\x1b[6n\x1b[m", 0), 0U) << screen;
        const Report report = read_report(std::string_view(screen).substr(7));
        ASSERT_TRUE(report.well_formed) << screen;
        ASSERT_EQ(report.backtrace.size(), c.lines);
        EXPECT_EQ(backtrace_functions(fault_probe_path(), report).back(), c.last);
        // With the terminal's usual output processing, each line feed would have arrived as CR LF.
        EXPECT_EQ(screen.find('\r'), std::string::npos);
        const termios after = session.mode();
        EXPECT_EQ(after.c_oflag, session.initial_mode().c_oflag);
        EXPECT_EQ(after.c_lflag, session.initial_mode().c_lflag);
    }
}

// Descriptor 2 on a packet socket: every write request is one packet.
// When it is not a terminal the report goes out in full 256-byte buffers.
TEST(RunReport, ErrorChannelWritesFullBuffersWhenNotATerminal) {
    // Unlike a pipe, this socket type keeps message boundaries. Close-on-exec removes both
    // original ends from the probe, but dup2 doesn't copy that flag, so descriptor 2 stays open.
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()), 0);
    // Prepared before the fork, which leaves the child only descriptor calls and the exec.
    std::vector<std::string> command = program_command(fault_probe_path(), {"deep", "400"});
    std::vector<char*> argv = argument_vector(command);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(ends[1], STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    std::vector<std::string> packets;
    // Larger than the whole report of 5200 bytes: recv would drop the rest of a packet that didn't
    // fit.
    std::array<char, 8192> buffer{};
    // Ends when the probe exits, which works only because the parent's copy of the sending end is
    // closed above. Reading before waitpid also keeps the probe from blocking on a full socket.
    while (true) {
        const ssize_t n = ::recv(ends[0], buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        packets.emplace_back(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255);

    // 39 + 20 + 257 * 20 + 1 bytes: twenty full buffers and 80 bytes.
    std::string report;
    // The 39 bytes are the first line with a three-digit number; each address line takes 20, and
    // the last byte is the empty line.
    for (const std::string& packet : packets) report += packet;
    EXPECT_TRUE(read_report(report).well_formed) << report;
    // Must stop the test on a mismatch, as back() below needs a packet to exist.
    ASSERT_EQ(packets.size(), 21U);
    for (std::size_t i = 0; i + 1 < packets.size(); ++i) EXPECT_EQ(packets[i].size(), 256U) << i;
    EXPECT_EQ(packets.back().size(), 80U);
}

// A report that cannot be written changes nothing else: the exit status is
// the error's number and the terminal mode is still restored.
TEST(RunReport, FailedReportWriteKeepsStatusAndRestoresTheTerminal) {
    PtyOptions options;
    options.program = fault_probe_path();
    options.arguments = {"raise", "7"};
    // Only standard output is left on the terminal, and its mode is the one compared below.
    options.stdin_on_terminal = false;
    // Runs before the probe starts, so the probe finds descriptor 2 already closed.
    options.before_exec = [] { ::close(STDERR_FILENO); };
    PtySession session(options);
    EXPECT_EQ(session.wait_exit(), 7);
    const termios after = session.mode();
    EXPECT_EQ(after.c_iflag, session.initial_mode().c_iflag);
    EXPECT_EQ(after.c_oflag, session.initial_mode().c_oflag);
    EXPECT_EQ(after.c_lflag, session.initial_mode().c_lflag);
}

}  // namespace
}  // namespace dicionario::testing
