// signal_to_error on a made-up interrupted context: which error it picks,
// what it resets, and how it makes the thread go on in raise_run_error.
#include <gtest/gtest.h>
#include <ucontext.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/fault_signals.h"
#include "runtime/run_error.h"

namespace dicionario {
namespace {

constexpr greg_t fault_address = 0x401234;
constexpr greg_t interrupted_frame = 0x7ffd0000abc0;

class FaultHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_.uc_mcontext.fpregs = &float_state_;
        float_state_.mxcsr = 0x1F80;
        float_state_.cwd = 0x037F;
        greg_t* registers = context_.uc_mcontext.gregs;
        registers[REG_RIP] = fault_address;
        registers[REG_RBP] = interrupted_frame;
        // A stack position that is not aligned, inside the stack below.
        registers[REG_RSP] = reinterpret_cast<greg_t>(stack_.data() + 400) + 3;
        sigemptyset(&context_.uc_sigmask);
        for (const int blocked : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGUSR1}) {
            sigaddset(&context_.uc_sigmask, blocked);
        }
    }

    greg_t handle(int signal, int code) {
        siginfo_t info{};
        info.si_signo = signal;
        info.si_code = code;
        signal_to_error(signal, &info, &context_);
        return context_.uc_mcontext.gregs[REG_RDI];
    }

    ucontext_t context_{};
    _libc_fpstate float_state_{};
    std::array<greg_t, 512> stack_{};
};

// The handler goes in for the four fault signals with siginfo delivery,
// an empty mask and no other flag; every other signal keeps its action.
TEST(FaultHandlers, InstalledForTheFaultSignalsOnly) {
    const int faults[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};
    const int others[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGABRT, SIGTRAP, SIGUSR1};
    struct sigaction before[NSIG] {};
    for (int signal = 1; signal < NSIG; ++signal) sigaction(signal, nullptr, &before[signal]);

    install_fault_handlers();

    for (const int signal : faults) {
        SCOPED_TRACE(signal);
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_sigaction, &signal_to_error);
        // The C library adds its own SA_RESTORER (0x04000000) to every handler.
        EXPECT_EQ(now.sa_flags & ~0x04000000, SA_SIGINFO);
        EXPECT_TRUE(sigisemptyset(&now.sa_mask));
    }
    for (const int signal : others) {
        SCOPED_TRACE(signal);
        struct sigaction now {};
        sigaction(signal, nullptr, &now);
        EXPECT_EQ(now.sa_handler, before[signal].sa_handler);
    }
    for (const int signal : faults) sigaction(signal, &before[signal], nullptr);
}

TEST_F(FaultHandlerTest, ContinuesInRaiseRunErrorAsIfCalledFromTheFault) {
    const greg_t old_stack = context_.uc_mcontext.gregs[REG_RSP];
    EXPECT_EQ(handle(SIGSEGV, SEGV_MAPERR), 216);
    const greg_t* registers = context_.uc_mcontext.gregs;
    EXPECT_EQ(registers[REG_RIP], reinterpret_cast<greg_t>(&raise_run_error));
    EXPECT_EQ(registers[REG_RSI], fault_address);
    EXPECT_EQ(registers[REG_RDX], interrupted_frame);
    const greg_t stack = registers[REG_RSP];
    // Below the interrupted stack's red zone, aligned as a call leaves it,
    // with the faulting address as the return address on top.
    EXPECT_LE(stack, old_stack - 128 - 8);
    EXPECT_GT(stack, old_stack - 128 - 8 - 16);
    EXPECT_EQ(stack % 16, 8);
    greg_t pushed = 0;
    std::memcpy(&pushed, reinterpret_cast<const void*>(stack),  // NOLINT(performance-no-int-to-ptr)
                sizeof pushed);
    EXPECT_EQ(pushed, fault_address);
}

TEST_F(FaultHandlerTest, UnblocksOnlyItsOwnSignal) {
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
        SCOPED_TRACE(signal);
        SetUp();
        handle(signal, 0);
        EXPECT_EQ(sigismember(&context_.uc_sigmask, signal), 0);
        EXPECT_EQ(sigismember(&context_.uc_sigmask, SIGUSR1), 1);
        for (const int other : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
            if (other != signal) {
                EXPECT_EQ(sigismember(&context_.uc_sigmask, other), 1);
            }
        }
    }
}

TEST_F(FaultHandlerTest, AccessFaultsAre216) {
    for (const int signal : {SIGSEGV, SIGBUS, SIGILL}) {
        SCOPED_TRACE(signal);
        SetUp();
        EXPECT_EQ(handle(signal, SI_USER), 216);
    }
}

// Exception flags (bit 0 invalid, 1 denormal, 2 zero divide, 3 overflow,
// 4 underflow, 5 inexact) with their masks 7 bits higher in MXCSR and in
// the low bits of the x87 control word.
// MXCSR with the masks in `unmasked` cleared and the flags `raised` set.
constexpr std::uint32_t sse(std::uint32_t unmasked, std::uint32_t raised) {
    return (0x1F80U & ~unmasked) | raised;
}

struct FloatCase {
    const char* name;
    int code;
    std::uint32_t mxcsr;
    std::uint16_t x87_status;
    std::uint16_t x87_control;
    greg_t expected;
};

TEST_F(FaultHandlerTest, FloatingPointErrorFollowsTheRaisedFlag) {
    const std::vector<FloatCase> cases = {
        {"integer division", FPE_INTDIV, 0x1F80, 0, 0x037F, 200},
        {"integer division, stale flags", FPE_INTDIV, sse(0x0200, 0x04), 0, 0x037F, 200},
        {"sent by kill, no flag", SI_USER, 0x1F80, 0, 0x037F, 200},
        {"masked flags do not count", SI_USER, 0x1F80 | 0x3F, 0x3F, 0x037F, 200},
        {"SSE overflow", FPE_FLTOVF, sse(0x0400, 0x08), 0, 0x037F, 205},
        {"SSE overflow and inexact", FPE_FLTOVF, sse(0x0400, 0x28), 0, 0x037F, 205},
        {"SSE underflow", FPE_FLTUND, sse(0x0800, 0x10), 0, 0x037F, 206},
        {"SSE underflow and inexact", FPE_FLTUND, sse(0x0800, 0x30), 0, 0x037F, 206},
        {"SSE denormal operand", FPE_FLTUND, sse(0x0100, 0x02), 0, 0x037F, 206},
        {"SSE invalid", FPE_FLTINV, sse(0x0080, 0x01), 0, 0x037F, 207},
        {"SSE inexact", FPE_FLTRES, sse(0x1000, 0x20), 0, 0x037F, 207},
        {"SSE zero divide", FPE_FLTDIV, sse(0x0200, 0x04), 0, 0x037F, 208},
        {"x87 zero divide", FPE_FLTDIV, 0x1F80, 0x04, 0x037B, 208},
        {"x87 overflow", FPE_FLTOVF, 0x1F80, 0x08, 0x0377, 205},
        {"x87 invalid", FPE_FLTINV, 0x1F80, 0x01, 0x037E, 207},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        float_state_.mxcsr = c.mxcsr;
        float_state_.swd = c.x87_status;
        float_state_.cwd = c.x87_control;
        EXPECT_EQ(handle(SIGFPE, c.code), c.expected);
    }
}

TEST_F(FaultHandlerTest, FloatingPointStateIsReset) {
    float_state_.mxcsr = sse(0x0400, 0x08) | 0x6000;  // round toward zero too
    float_state_.swd = 0x08;
    float_state_.cwd = 0x0300;  // every x87 exception unmasked
    EXPECT_EQ(handle(SIGFPE, FPE_FLTOVF), 205);
    EXPECT_EQ(float_state_.mxcsr, 0x1F80U);
    EXPECT_EQ(float_state_.cwd, 0x037F);
    EXPECT_EQ(float_state_.swd, 0);
}

TEST_F(FaultHandlerTest, NoFloatingPointStateGives200) {
    context_.uc_mcontext.fpregs = nullptr;
    EXPECT_EQ(handle(SIGFPE, FPE_FLTDIV), 200);
}

}  // namespace
}  // namespace dicionario
