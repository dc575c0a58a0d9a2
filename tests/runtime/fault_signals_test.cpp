// signal_to_error on a made-up interrupted context: which error it picks,
// what it resets, and how it makes the thread go on in raise_run_error, in
// the registers and on the stack as the target's ABI has a call leave them.
#include <gtest/gtest.h>
#include <ucontext.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/fault_signals.h"
#include "runtime/run_error.h"
#include "runtime/run_report.h"

namespace dicionario {
namespace {

constexpr std::uintptr_t fault_address = 0x401234;
constexpr std::uintptr_t interrupted_frame = 0x7ffd0000abc0;

std::uintptr_t word_at(std::uintptr_t address) {
    std::uintptr_t word = 0;
    std::memcpy(&word, reinterpret_cast<const void*>(address),  // NOLINT(performance-no-int-to-ptr)
                sizeof word);
    return word;
}

[[maybe_unused]] void set_word_at(std::uintptr_t address, std::uintptr_t word) {
    std::memcpy(reinterpret_cast<void*>(address),  // NOLINT(performance-no-int-to-ptr)
                &word, sizeof word);
}

// Where the target keeps what the handler reads and writes. `below` is
// what a call into raise_run_error leaves between the interrupted stack
// pointer and the new one, aligned down to `alignment`: the part of the
// stack that the interrupted activation may still use (its red zone), and
// what the call itself puts there; the new stack pointer is `offset` past
// a multiple of `alignment`. Where the ABI keeps a back chain, the new
// stack pointer's links to the interrupted one.
#if defined(__x86_64__)
// The return address pushed below the 128-byte red zone.
struct Target {
    static constexpr std::uintptr_t below = 128 + 8;
    static constexpr std::uintptr_t alignment = 16;
    static constexpr std::uintptr_t offset = 8;
    static constexpr bool back_chain = false;
    static void interrupt(ucontext_t& context, std::uintptr_t pc, std::uintptr_t stack) {
        greg_t* registers = context.uc_mcontext.gregs;
        registers[REG_RIP] = static_cast<greg_t>(pc);
        registers[REG_RSP] = static_cast<greg_t>(stack);
        registers[REG_RBP] = static_cast<greg_t>(interrupted_frame);
    }
    static std::uintptr_t pc(const ucontext_t& context) { return register_at(context, REG_RIP); }
    static std::uintptr_t stack(const ucontext_t& context) { return register_at(context, REG_RSP); }
    static std::uintptr_t argument(const ucontext_t& context, int n) {
        return register_at(context, std::array{REG_RDI, REG_RSI, REG_RDX}.at(n));
    }
    static std::uintptr_t return_address(const ucontext_t& context) {
        return word_at(stack(context));
    }
    static std::uintptr_t register_at(const ucontext_t& context, int n) {
        return static_cast<std::uintptr_t>(context.uc_mcontext.gregs[n]);
    }
};
#elif defined(__aarch64__)
// No red zone; the return address in x30, the frame in x29.
struct Target {
    static constexpr std::uintptr_t below = 0;
    static constexpr std::uintptr_t alignment = 16;
    static constexpr std::uintptr_t offset = 0;
    static constexpr bool back_chain = false;
    static void interrupt(ucontext_t& context, std::uintptr_t pc, std::uintptr_t stack) {
        context.uc_mcontext.pc = pc;
        context.uc_mcontext.sp = stack;
        context.uc_mcontext.regs[29] = interrupted_frame;
        context.uc_mcontext.pstate = 0x60000C00;  // flags, and a branch target check pending
    }
    static std::uintptr_t pc(const ucontext_t& context) { return context.uc_mcontext.pc; }
    static std::uintptr_t stack(const ucontext_t& context) { return context.uc_mcontext.sp; }
    static std::uintptr_t argument(const ucontext_t& context, int n) {
        return context.uc_mcontext.regs[n];
    }
    static std::uintptr_t return_address(const ucontext_t& context) {
        return context.uc_mcontext.regs[30];
    }
};
#elif defined(__riscv) && __riscv_xlen == 64
// No red zone; the return address in ra, the frame in s0.
struct Target {
    static constexpr std::uintptr_t below = 0;
    static constexpr std::uintptr_t alignment = 16;
    static constexpr std::uintptr_t offset = 0;
    static constexpr bool back_chain = false;
    static void interrupt(ucontext_t& context, std::uintptr_t pc, std::uintptr_t stack) {
        context.uc_mcontext.__gregs[REG_PC] = pc;
        context.uc_mcontext.__gregs[REG_SP] = stack;
        context.uc_mcontext.__gregs[REG_S0] = interrupted_frame;
    }
    static std::uintptr_t pc(const ucontext_t& context) {
        return context.uc_mcontext.__gregs[REG_PC];
    }
    static std::uintptr_t stack(const ucontext_t& context) {
        return context.uc_mcontext.__gregs[REG_SP];
    }
    static std::uintptr_t argument(const ucontext_t& context, int n) {
        return context.uc_mcontext.__gregs[REG_A0 + n];
    }
    static std::uintptr_t return_address(const ucontext_t& context) {
        return context.uc_mcontext.__gregs[REG_RA];
    }
};
#elif defined(__powerpc64__)
// Below the 288-byte protected zone, a 32-byte frame header whose back
// chain is the interrupted stack pointer, which is also the frame; the
// return address in the link register.
struct Target {
    static constexpr std::uintptr_t below = 288 + 32;
    static constexpr std::uintptr_t alignment = 16;
    static constexpr std::uintptr_t offset = 0;
    static constexpr bool back_chain = true;
    static void interrupt(ucontext_t& context, std::uintptr_t pc, std::uintptr_t stack) {
        context.uc_mcontext.gp_regs[PT_NIP] = pc;
        context.uc_mcontext.gp_regs[PT_R1] = stack;
    }
    static std::uintptr_t pc(const ucontext_t& context) {
        return context.uc_mcontext.gp_regs[PT_NIP];
    }
    static std::uintptr_t stack(const ucontext_t& context) {
        return context.uc_mcontext.gp_regs[PT_R1];
    }
    static std::uintptr_t argument(const ucontext_t& context, int n) {
        return context.uc_mcontext.gp_regs[PT_R3 + n];
    }
    static std::uintptr_t return_address(const ucontext_t& context) {
        return context.uc_mcontext.gp_regs[PT_LNK];
    }
};
#elif defined(__s390x__)
// A register save area of 160 bytes whose back chain is the interrupted
// stack pointer; the frame is the back chain at the frame pointer r11 (here
// the stack pointer, as in a function after its start), the return address
// in r14.
struct Target {
    static constexpr std::uintptr_t below = 160;
    static constexpr std::uintptr_t alignment = 8;
    static constexpr std::uintptr_t offset = 0;
    static constexpr bool back_chain = true;
    static void interrupt(ucontext_t& context, std::uintptr_t pc, std::uintptr_t stack) {
        context.uc_mcontext.psw.addr = pc;
        context.uc_mcontext.gregs[15] = stack;
        context.uc_mcontext.gregs[11] = stack;
        set_word_at(stack, interrupted_frame);
    }
    static std::uintptr_t pc(const ucontext_t& context) { return context.uc_mcontext.psw.addr; }
    static std::uintptr_t stack(const ucontext_t& context) { return context.uc_mcontext.gregs[15]; }
    static std::uintptr_t argument(const ucontext_t& context, int n) {
        return context.uc_mcontext.gregs[2 + n];
    }
    static std::uintptr_t return_address(const ucontext_t& context) {
        return context.uc_mcontext.gregs[14];
    }
};
#else
#error "no made-up context for this target"
#endif

// The frame that the handler passes on: the interrupted frame register, or
// where the ABI has none to spare, the interrupted stack pointer itself.
std::uintptr_t expected_frame(std::uintptr_t interrupted_stack) {
#if defined(__powerpc64__)
    return interrupted_stack;
#else
    (void)interrupted_stack;
    return interrupted_frame;
#endif
}

class FaultHandlerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        context_ = {};
        stack_ = {};
        // A stack position that is not aligned, inside the stack below.
        Target::interrupt(context_, fault_address,
                          reinterpret_cast<std::uintptr_t>(stack_.data() + 400) + 3);
        sigemptyset(&context_.uc_sigmask);
        for (const int blocked : {SIGFPE, SIGSEGV, SIGBUS, SIGILL, SIGUSR1}) {
            sigaddset(&context_.uc_sigmask, blocked);
        }
        // The outer bound of the stack, as start-up sets it.
        set_outermost_frame(stack_.data() + stack_.size());
    }

    // The error number that the handler passes on.
    std::uintptr_t handle(int signal, int code) {
        siginfo_t info{};
        info.si_signo = signal;
        info.si_code = code;
        signal_to_error(signal, &info, &context_);
        return Target::argument(context_, 0);
    }

    ucontext_t context_{};
    std::array<std::uintptr_t, 512> stack_{};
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
        // The C library may add its own SA_RESTORER (0x04000000).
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
    const std::uintptr_t old_stack = Target::stack(context_);
    EXPECT_EQ(handle(SIGSEGV, SEGV_MAPERR), 216U);
    EXPECT_EQ(Target::pc(context_), reinterpret_cast<std::uintptr_t>(&raise_run_error));
    EXPECT_EQ(Target::argument(context_, 1), fault_address);
    EXPECT_EQ(Target::argument(context_, 2), expected_frame(old_stack));
    EXPECT_EQ(Target::return_address(context_), fault_address);
    const std::uintptr_t stack = Target::stack(context_);
    EXPECT_LE(stack, old_stack - Target::below);
    EXPECT_GT(stack, old_stack - Target::below - Target::alignment);
    EXPECT_EQ(stack % Target::alignment, Target::offset);
    if (Target::back_chain) {
        EXPECT_EQ(word_at(stack), old_stack);
    }
#if defined(__powerpc64__)
    // The global entry point finds its table of contents from r12.
    EXPECT_EQ(context_.uc_mcontext.gp_regs[PT_R12],
              reinterpret_cast<std::uintptr_t>(&raise_run_error));
#elif defined(__aarch64__)
    // The thread does not arrive by a branch: no branch target check.
    EXPECT_EQ(context_.uc_mcontext.pstate, 0x60000000U);
#endif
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
        EXPECT_EQ(handle(signal, SI_USER), 216U);
    }
}

#if defined(__x86_64__)

// Exception flags (bit 0 invalid, 1 denormal, 2 zero divide, 3 overflow,
// 4 underflow, 5 inexact) with their masks 7 bits higher in MXCSR and in
// the low bits of the x87 control word.
// MXCSR with the masks in `unmasked` cleared and the flags `raised` set.
constexpr std::uint32_t sse(std::uint32_t unmasked, std::uint32_t raised) {
    return (0x1F80U & ~unmasked) | raised;
}

class FloatStateTest : public FaultHandlerTest {
  protected:
    void SetUp() override {
        FaultHandlerTest::SetUp();
        float_state_ = {};
        context_.uc_mcontext.fpregs = &float_state_;
        float_state_.mxcsr = 0x1F80;
        float_state_.cwd = 0x037F;
    }

    _libc_fpstate float_state_{};
};

struct FloatCase {
    const char* name;
    int code;
    std::uint32_t mxcsr;
    std::uint16_t x87_status;
    std::uint16_t x87_control;
    std::uintptr_t expected;
};

TEST_F(FloatStateTest, FloatingPointErrorFollowsTheRaisedFlag) {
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

TEST_F(FloatStateTest, FloatingPointStateIsReset) {
    float_state_.mxcsr = sse(0x0400, 0x08) | 0x6000;  // round toward zero too
    float_state_.swd = 0x08;
    float_state_.cwd = 0x0300;  // every x87 exception unmasked
    EXPECT_EQ(handle(SIGFPE, FPE_FLTOVF), 205U);
    EXPECT_EQ(float_state_.mxcsr, 0x1F80U);
    EXPECT_EQ(float_state_.cwd, 0x037F);
    EXPECT_EQ(float_state_.swd, 0);
}

TEST_F(FloatStateTest, NoFloatingPointStateGives200) {
    context_.uc_mcontext.fpregs = nullptr;
    EXPECT_EQ(handle(SIGFPE, FPE_FLTDIV), 200U);
}

#elif defined(__powerpc64__)

// FPSCR as the context saves it, in the low word of a doubleword.
void set_fpscr(ucontext_t& context, std::uint64_t fpscr) {
    std::memcpy(&context.uc_mcontext.fp_regs[32], &fpscr, sizeof fpscr);
}

std::uint64_t fpscr_of(const ucontext_t& context) {
    std::uint64_t fpscr = 0;
    std::memcpy(&fpscr, &context.uc_mcontext.fp_regs[32], sizeof fpscr);
    return fpscr;
}

// Flags: VX 0x20000000 (with VXZDZ 0x00200000 for 0/0), OX 0x10000000,
// UX 0x08000000, ZX 0x04000000, XX 0x02000000; their enable bits VE 0x80,
// OE 0x40, UE 0x20, ZE 0x10, XE 0x08. The cause given in si_code does not
// count: qemu gives FPE_FLTDIV for 0/0.
TEST_F(FaultHandlerTest, FloatingPointErrorFollowsTheRaisedFlag) {
    struct FpscrCase {
        const char* name;
        std::uint64_t fpscr;
        std::uintptr_t expected;
    };
    for (const FpscrCase& c :
         {FpscrCase{"zero divide", 0xC4000010, 208}, FpscrCase{"0/0", 0xE0200090, 207},
          FpscrCase{"overflow", 0xD0000040, 205},
          FpscrCase{"overflow and inexact", 0xD2000048, 205},
          FpscrCase{"underflow", 0xC8000020, 206}, FpscrCase{"inexact", 0xC2000008, 207},
          FpscrCase{"a flag whose trap is off", 0x90000000, 200},
          FpscrCase{"sent by kill, no flag", 0, 200}}) {
        SCOPED_TRACE(c.name);
        SetUp();
        set_fpscr(context_, c.fpscr);
        EXPECT_EQ(handle(SIGFPE, FPE_FLTDIV), c.expected);
    }
}

TEST_F(FaultHandlerTest, FloatingPointStateIsReset) {
    set_fpscr(context_, 0xD00000F9);  // overflow, every trap enabled, round toward zero
    EXPECT_EQ(handle(SIGFPE, FPE_FLTOVF), 205U);
    EXPECT_EQ(fpscr_of(context_), 0U);
}

#else

// Without flags to read, the cause that the kernel names.
TEST_F(FaultHandlerTest, FloatingPointErrorFollowsTheCause) {
    struct CauseCase {
        int code;
        std::uintptr_t expected;
    };
    for (const CauseCase& c :
         {CauseCase{FPE_INTDIV, 200}, CauseCase{FPE_INTOVF, 200}, CauseCase{FPE_FLTDIV, 208},
          CauseCase{FPE_FLTOVF, 205}, CauseCase{FPE_FLTUND, 206}, CauseCase{FPE_FLTRES, 207},
          CauseCase{FPE_FLTINV, 207}, CauseCase{FPE_FLTSUB, 200}, CauseCase{SI_USER, 200},
          CauseCase{SI_QUEUE, 200}}) {
        SCOPED_TRACE(c.code);
        SetUp();
        EXPECT_EQ(handle(SIGFPE, c.code), c.expected);
    }
}

// The floating-point control and status of the context: exception flags
// raised, traps enabled, rounding toward zero; all reset to 0, the state
// of a thread at its start.
#if defined(__aarch64__)
TEST_F(FaultHandlerTest, FloatingPointStateIsReset) {
    // A record of another kind first, then the floating-point record.
    auto* reserved = context_.uc_mcontext.__reserved;
    _aarch64_ctx other{ESR_MAGIC, sizeof(esr_context)};
    std::memcpy(reserved, &other, sizeof other);
    auto* state = reinterpret_cast<fpsimd_context*>(reserved + sizeof(esr_context));
    state->head = {FPSIMD_MAGIC, sizeof(fpsimd_context)};
    state->fpcr = 0x00C09F00;
    state->fpsr = 0x9F;
    EXPECT_EQ(handle(SIGFPE, FPE_FLTOVF), 205U);
    EXPECT_EQ(state->fpcr, 0U);
    EXPECT_EQ(state->fpsr, 0U);
}
#elif defined(__riscv)
TEST_F(FaultHandlerTest, FloatingPointStateIsReset) {
    context_.uc_mcontext.__fpregs.__d.__fcsr = 0x3F;
    EXPECT_EQ(handle(SIGFPE, SI_USER), 200U);
    EXPECT_EQ(context_.uc_mcontext.__fpregs.__d.__fcsr, 0U);
}
#elif defined(__s390x__)
TEST_F(FaultHandlerTest, FloatingPointStateIsReset) {
    context_.uc_mcontext.fpregs.fpc = 0xF8F80001;  // masks, flags, round toward zero
    EXPECT_EQ(handle(SIGFPE, FPE_FLTOVF), 205U);
    EXPECT_EQ(context_.uc_mcontext.fpregs.fpc, 0U);
}

// A frame pointer off the stack, as foreign code may leave r11: no frame,
// and nothing read through it.
TEST_F(FaultHandlerTest, FramePointerOffTheStackGivesNoFrame) {
    for (const std::uintptr_t frame_pointer :
         {Target::stack(context_) - 8, reinterpret_cast<std::uintptr_t>(stack_.data() + 512),
          std::uintptr_t{0x10}}) {
        SCOPED_TRACE(frame_pointer);
        SetUp();
        context_.uc_mcontext.gregs[11] = frame_pointer;
        handle(SIGSEGV, SEGV_MAPERR);
        EXPECT_EQ(Target::argument(context_, 2), 0U);
    }
}

// A trap for an instruction leaves the saved PSW after it; the kernel gives
// the instruction's own address in si_addr.
TEST_F(FaultHandlerTest, TrapAddressIsTheInstructionsOwn) {
    constexpr std::uintptr_t instruction = fault_address - 4;
    for (const int signal : {SIGFPE, SIGILL}) {
        SCOPED_TRACE(signal);
        SetUp();
        siginfo_t info{};
        info.si_signo = signal;
        info.si_code = signal == SIGFPE ? int{FPE_INTDIV} : int{ILL_ILLOPC};
        info.si_addr = reinterpret_cast<void*>(instruction);  // NOLINT(performance-no-int-to-ptr)
        signal_to_error(signal, &info, &context_);
        EXPECT_EQ(Target::argument(context_, 1), instruction);
        EXPECT_EQ(Target::return_address(context_), instruction);
    }
}
#endif

#endif

}  // namespace
}  // namespace dicionario
