// Fault signals end to end: sent to the waiting program, and real faults
// made by the probe, where the target traps on them. A sanitizer owns
// these signals, so they are skipped in a sanitizer build.
#include <gtest/gtest.h>

#include <cfenv>
#include <csignal>
#include <string>
#include <vector>

#include "tests/support/pty_session.h"
#include "tests/support/report_reader.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

const std::string start_program_name =
    "dicionario::start_program(int, char**, char**, dicionario::ConsoleHooks, void (*)())";

class FaultSignalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer handles fault signals";
    }
};

bool same_mode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag;
}

// The program waits at the option prompt on a terminal, its report goes to
// a pipe.
TEST_F(FaultSignalTest, SentSignalsBecomeRunTimeErrors) {
    struct Case {
        int signal;
        int status;
    };
    for (const Case& c :
         {Case{SIGSEGV, 216}, Case{SIGBUS, 216}, Case{SIGILL, 216}, Case{SIGFPE, 200}}) {
        SCOPED_TRACE(c.signal);
        PtyOptions options;
        options.stderr_on_terminal = false;
        PtySession session(options);
        ASSERT_TRUE(session.wait_for(" digite um numero : "));
        session.signal(c.signal);
        EXPECT_EQ(session.wait_exit(), c.status);
        const Report report = read_report(session.err_text());
        ASSERT_TRUE(report.well_formed) << session.err_text();
        EXPECT_EQ(report.number, static_cast<unsigned>(c.status));
        ASSERT_FALSE(report.backtrace.empty());
        EXPECT_EQ(backtrace_functions(program_path(), report).back(), start_program_name);
        EXPECT_TRUE(same_mode(session.mode(), session.initial_mode()));
    }
}

// A signal without a handler ends the run at once: no report, and the
// terminal stays in the mode of the run.
TEST(TerminationSignal, EndsTheRunWithoutReport) {
    PtyOptions options;
    options.stderr_on_terminal = false;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(" digite um numero : "));
    const termios running = session.mode();
    session.signal(SIGTERM);
    EXPECT_EQ(session.wait_exit(), 128 + SIGTERM);
    EXPECT_EQ(session.err_text(), "");
    EXPECT_TRUE(same_mode(session.mode(), running));
    EXPECT_FALSE(same_mode(session.mode(), session.initial_mode()));
}

// Whether the target traps on an integer division by zero: x86 and s390x
// do; arm64, ppc64 and riscv64 give a value and go on.
#if defined(__x86_64__) || defined(__s390x__)
constexpr bool integer_division_traps = true;
#else
constexpr bool integer_division_traps = false;
#endif

// Whether this machine traps on the floating-point exception `exception`
// once it is enabled: the C library says so when the enabling fails (as
// it does on riscv64, and on arm64 processors without the traps).
bool float_traps(int exception) {
    if (feenableexcept(exception) == -1) return false;
    fedisableexcept(exception);
    return true;
}

struct ProbeFault {
    const char* scenario;
    int status;
    const char* function;  // where the fault is, nullptr: not looked up
    bool traps;            // the target traps on it
};

TEST_F(FaultSignalTest, RealFaultsGiveTheirErrors) {
    for (const ProbeFault& c :
         {ProbeFault{"divide", 200, "(anonymous namespace)::divide_by_zero()",
                     integer_division_traps},
          ProbeFault{"null", 216, "(anonymous namespace)::write_through_null()", true},
          ProbeFault{"overflow", 205, nullptr, float_traps(FE_OVERFLOW)},
          ProbeFault{"underflow", 206, nullptr, float_traps(FE_UNDERFLOW)},
          ProbeFault{"invalid", 207, nullptr, float_traps(FE_INVALID)},
          ProbeFault{"fdivide", 208, nullptr, float_traps(FE_DIVBYZERO)}}) {
        SCOPED_TRACE(c.scenario);
        PtyOptions options;
        options.program = fault_probe_path();
        options.arguments = {c.scenario};
        options.stdin_on_terminal = false;
        options.stdout_on_terminal = false;
        options.stderr_on_terminal = false;
        PtySession session(options);
        if (!c.traps) {
            // No trap, no signal: the operation gives a value and the run
            // goes on to its normal end.
            EXPECT_EQ(session.wait_exit(), 0);
            EXPECT_EQ(session.err_text(), "");
            continue;
        }
        EXPECT_EQ(session.wait_exit(), c.status);
        const Report report = read_report(session.err_text());
        ASSERT_TRUE(report.well_formed) << session.err_text();
        EXPECT_EQ(report.number, static_cast<unsigned>(c.status));
        // The faulting instruction itself, then the activations waiting
        // for the faulting function.
        std::vector<std::string> functions = functions_at(fault_probe_path(), {report.address});
        ASSERT_EQ(functions.size(), 1U);
        if (c.function != nullptr) {
            EXPECT_EQ(functions[0], c.function);
        } else {
            EXPECT_EQ(functions[0].rfind("(anonymous namespace)::float_fault(", 0), 0U)
                << functions[0];
        }
        EXPECT_EQ(
            backtrace_functions(fault_probe_path(), report),
            (std::vector<std::string>{"(anonymous namespace)::fault(char const*)",
                                      "(anonymous namespace)::probe_body()", start_program_name}));
    }
}

}  // namespace
}  // namespace dicionario::testing
