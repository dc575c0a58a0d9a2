// The standard descriptors in hostile states: standard input closed or a
// directory; standard output closed, on /dev/full, or a pipe whose reader
// stops early; standard error closed or on /dev/full. The program ends with
// 0, with 106 and its report, or, when its output was lost, with 1 and a
// line that says why; what it wrote before is intact. When the reader of
// its output goes away, SIGPIPE ends it and nothing else happens; with
// SIGPIPE ignored the run goes on to its end and says the output was lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <csignal>

#include <cerrno>
#include <functional>
#include <ostream>
#include <string>

#include "tests/hostile/run_checks.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

const std::string menu = menu_text();
const std::string leaving = " saindo... \n";

// Runs in the child before exec: only system calls.
void close_descriptor(int fd) {
    ::close(fd);
}

void open_on(int fd, const char* path, int flags) {
    const int opened = ::open(path, flags);
    if (opened < 0) ::_exit(126);
    ::dup2(opened, fd);
    ::close(opened);
}

enum class ErrorChannel { empty, report_106, bad_descriptor, no_space };

struct DescriptorCase {
    const char* name;
    std::function<void()> before_exec;
    std::string input;
    int status;
    std::string out;  // what reaches the standard output pipe
    ErrorChannel err;

    friend void PrintTo(const DescriptorCase& test, std::ostream* stream) { *stream << test.name; }
};

class HostileDescriptors : public ::testing::TestWithParam<DescriptorCase> {};

TEST_P(HostileDescriptors, EndWithTheirStatusAndKeepWhatWasWritten) {
    const DescriptorCase& test = GetParam();
    RunOptions options;
    options.before_exec = test.before_exec;
    const RunResult run = run_program(test.input, options);
    ASSERT_TRUE(ended_with(run, test.status));
    EXPECT_EQ(run.out, test.out);
    switch (test.err) {
        case ErrorChannel::empty:
            EXPECT_EQ(run.err, "");
            break;
        case ErrorChannel::report_106:
            EXPECT_TRUE(is_report_106(run.err));
            break;
        case ErrorChannel::bad_descriptor:
            EXPECT_EQ(run.err, lost_output_line(EBADF));
            break;
        case ErrorChannel::no_space:
            EXPECT_EQ(run.err, lost_output_line(ENOSPC));
            break;
    }
}

// A session with every command whose output fails to arrive, then a letter.
const std::string letter_session = "1\nk\n2\nkiwi\nfruit\n3\n4\nkiwi\n5\n7\nkiwi\n6\nk\nq\n";
const std::string quiet_session = "1\nk\n2\nkiwi\nfruit\n3\n4\nkiwi\n5\n7\nkiwi\n6\nk\n0\n";

INSTANTIATE_TEST_SUITE_P(
    Descriptors, HostileDescriptors,
    ::testing::Values(
        // A failed read of standard input is the end of input: option 0.
        DescriptorCase{"InputClosed", [] { close_descriptor(STDIN_FILENO); }, "1\nk\n", 0,
                       menu + leaving, ErrorChannel::empty},
        DescriptorCase{"InputDirectory", [] { open_on(STDIN_FILENO, "/", O_RDONLY | O_DIRECTORY); },
                       "1\nk\n", 0, menu + leaving, ErrorChannel::empty},
        // Writes that fail are told of at the end, and the status is 1; a
        // run-time error keeps its report and status.
        DescriptorCase{"OutputClosed", [] { close_descriptor(STDOUT_FILENO); }, quiet_session, 1,
                       "", ErrorChannel::bad_descriptor},
        DescriptorCase{"OutputClosedThenLetter", [] { close_descriptor(STDOUT_FILENO); },
                       letter_session, 106, "", ErrorChannel::report_106},
        DescriptorCase{"OutputFull", [] { open_on(STDOUT_FILENO, "/dev/full", O_WRONLY); },
                       quiet_session, 1, "", ErrorChannel::no_space},
        DescriptorCase{"OutputFullShortSession",
                       [] { open_on(STDOUT_FILENO, "/dev/full", O_WRONLY); }, "1\na\n5\n0\n", 1, "",
                       ErrorChannel::no_space},
        DescriptorCase{"OutputFullThenLetter",
                       [] { open_on(STDOUT_FILENO, "/dev/full", O_WRONLY); }, letter_session, 106,
                       "", ErrorChannel::report_106},
        // The report cannot be written; the status is still the error's.
        DescriptorCase{"ErrorClosedThenLetter", [] { close_descriptor(STDERR_FILENO); }, "z\n", 106,
                       menu, ErrorChannel::empty},
        DescriptorCase{"ErrorFullThenLetter", [] { open_on(STDERR_FILENO, "/dev/full", O_WRONLY); },
                       "z\n", 106, menu, ErrorChannel::empty},
        DescriptorCase{"ErrorClosed", [] { close_descriptor(STDERR_FILENO); }, "3\n0\n", 0,
                       menu + " lista vazia \n" + menu + leaving, ErrorChannel::empty},
        DescriptorCase{"AllThreeClosed",
                       [] {
                           close_descriptor(STDIN_FILENO);
                           close_descriptor(STDOUT_FILENO);
                           close_descriptor(STDERR_FILENO);
                       },
                       "q\n", 1, "", ErrorChannel::empty}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostileOutputPipe, ReaderThatStopsEarlyEndsTheRunBySigpipeAlone) {
    // Far more output than a pipe holds, so the program is still writing
    // when its reader goes away.
    std::string input;
    std::string whole_output = menu;
    for (int i = 0; i < 20000; ++i) {
        input += "8\n";
        whole_output += " opcao invalida \n" + menu;
    }
    input += "0\n";
    whole_output += leaving;

    RunOptions options;
    options.close_output_after = 4096;
    const RunResult run = run_program(input, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.exit_status, -1);  // no exit of its own
    EXPECT_EQ(run.err, "");
    ASSERT_GE(run.out.size(), 4096U);
    ASSERT_LT(run.out.size(), whole_output.size());
    EXPECT_TRUE(run.out == whole_output.substr(0, run.out.size()))
        << "the output that arrived is not the start of the whole output";
}

// With SIGPIPE ignored, as some shells and services start their children,
// every write after the reader has gone fails with EPIPE: the run goes on to
// its end, then says so, with status 1.
TEST(HostileOutputPipe, ReaderThatStopsEarlyWithSigpipeIgnoredEndsWithStatusOne) {
    std::string input;
    for (int i = 0; i < 20000; ++i) input += "8\n";
    input += "0\n";

    RunOptions options;
    options.close_output_after = 4096;
    options.before_exec = [] { ::signal(SIGPIPE, SIG_IGN); };
    const RunResult run = run_program(input, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_EQ(run.err, lost_output_line(EPIPE));
}

// A run whose output all arrives ends with 0 and writes nothing on standard
// error, whatever the descriptors' kind.
TEST(HostileOutputPipe, NormalRunEndsWithZeroAndNothingOnStandardError) {
    const RunResult run = run_program("1\na\n5\n0\n");
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - leaving.size()), leaving);
}

}  // namespace
}  // namespace dicionario::testing
