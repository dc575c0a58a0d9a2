// The fault handler: SIGFPE, SIGSEGV, SIGBUS and SIGILL turned into
// run-time errors by resuming the interrupted thread in raise_run_error.
#include "runtime/fault_signals.h"

#include <ucontext.h>

#include <array>
#include <cstdint>

#include "runtime/run_error.h"

namespace dicionario {

namespace {

// Exception flags, the same bits in the SSE MXCSR register and in the x87
// status word; their masks stand 7 bits higher in MXCSR and in the low
// bits of the x87 control word.
constexpr std::uint32_t invalid_operation = 0x01;
constexpr std::uint32_t denormal_operand = 0x02;
constexpr std::uint32_t zero_divide = 0x04;
constexpr std::uint32_t overflow = 0x08;
constexpr std::uint32_t underflow = 0x10;
constexpr std::uint32_t inexact = 0x20;
constexpr std::uint32_t all_flags = 0x3F;
constexpr unsigned mxcsr_mask_shift = 7;

constexpr std::uint32_t mxcsr_default = 0x1F80;  // all masked, no flags
constexpr std::uint16_t x87_control_default = 0x037F;

// The run-time error of each exception, in the order they are looked at.
struct FloatError {
    std::uint32_t flags;
    std::uint16_t number;
};
constexpr std::array<FloatError, 5> float_errors = {{
    {zero_divide, run_error_float_division_by_zero},
    {invalid_operation, run_error_float_invalid},
    {overflow, run_error_float_overflow},
    {underflow | denormal_operand, run_error_float_underflow},
    {inexact, run_error_float_invalid},
}};

// Reads which unmasked exception raised the SIGFPE and resets the
// floating-point state of the interrupted context.
std::uint16_t float_error(const siginfo_t* info, ucontext_t* context) noexcept {
    if (info->si_code == FPE_INTDIV) return run_error_division_by_zero;
    fpregset_t state = context->uc_mcontext.fpregs;
    if (state == nullptr) return run_error_division_by_zero;
    const std::uint32_t sse_raised = state->mxcsr & ~(state->mxcsr >> mxcsr_mask_shift) & all_flags;
    const std::uint32_t x87_raised =
        static_cast<std::uint32_t>(state->swd & ~state->cwd) & all_flags;
    const std::uint32_t raised = sse_raised | x87_raised;

    state->mxcsr = mxcsr_default;
    state->cwd = x87_control_default;
    state->swd = 0;
    state->ftw = 0;

    for (const FloatError& error : float_errors) {
        if ((raised & error.flags) != 0) return error.number;
    }
    return run_error_division_by_zero;
}

}  // namespace

void install_fault_handlers() noexcept {
    struct sigaction action {};
    action.sa_sigaction = signal_to_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) sigaction(signal, &action, nullptr);
}

void signal_to_error(int signal, siginfo_t* info, void* context) noexcept {
    auto* interrupted = static_cast<ucontext_t*>(context);
    const std::uint16_t number =
        signal == SIGFPE ? float_error(info, interrupted) : run_error_access_violation;

    // Unblocked when the handler returns, so that a later fault is handled
    // the same way.
    sigdelset(&interrupted->uc_sigmask, signal);

    // Continue in raise_run_error as if the faulting instruction had called
    // it: the return address is pushed below the red zone on a stack aligned
    // as a call leaves it, and the frame chain starts with the interrupted
    // frame.
    greg_t* registers = interrupted->uc_mcontext.gregs;
    constexpr greg_t red_zone = 128;
    constexpr greg_t stack_alignment = 16;
    const greg_t fault_address = registers[REG_RIP];
    greg_t stack = ((registers[REG_RSP] - red_zone) & ~(stack_alignment - 1)) -
                   static_cast<greg_t>(sizeof(greg_t));
    *reinterpret_cast<greg_t*>(stack) = fault_address;  // NOLINT(performance-no-int-to-ptr)
    registers[REG_RSP] = stack;
    registers[REG_RDI] = number;
    registers[REG_RSI] = fault_address;
    registers[REG_RDX] = registers[REG_RBP];
    registers[REG_RIP] = reinterpret_cast<greg_t>(&raise_run_error);
}

}  // namespace dicionario
