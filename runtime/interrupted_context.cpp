// The interrupted context of each target (interrupted_context.h): where
// the processor keeps the program counter, the stack pointer, the
// argument, frame and link registers and the floating-point state, and
// what its ABI lets a function own below the stack pointer.
//
//   target    stack below the pointer    stack alignment   return address
//   x86-64    128-byte red zone          16 (+8 at entry)  pushed on the stack
//   arm64     none                       16                x30
//   riscv64   none                       16                ra
//   ppc64     288-byte protected zone    16                lr, and r12 holds the
//                                                          entry's own address
//   s390x     none; the callee saves     8                 r14
//             registers in 160 bytes at
//             the caller's stack pointer
#include "runtime/interrupted_context.h"

#include <ucontext.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "runtime/run_report.h"
#include "runtime/run_status.h"

namespace dicionario {

namespace {

[[maybe_unused]] constexpr std::uintptr_t align_down(std::uintptr_t value,
                                                     std::uintptr_t alignment) noexcept {
    return value & ~(alignment - 1);
}

// The error of a SIGFPE by the cause the kernel names.
[[maybe_unused]] std::uint16_t float_error_by_cause(int code) noexcept {
    switch (code) {
        case FPE_FLTDIV:
            return run_error_float_division_by_zero;
        case FPE_FLTOVF:
            return run_error_float_overflow;
        case FPE_FLTUND:
            return run_error_float_underflow;
        case FPE_FLTRES:
        case FPE_FLTINV:
            return run_error_float_invalid;
        default:  // FPE_INTDIV, and a SIGFPE that names no exception
            return run_error_division_by_zero;
    }
}

}  // namespace

#if defined(__x86_64__)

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

}  // namespace

// Reads which unmasked exception raised the SIGFPE, from the SSE and the
// x87 state together.
std::uint16_t float_error_of(const siginfo_t* info, void* context) noexcept {
    if (info->si_code == FPE_INTDIV) return run_error_division_by_zero;
    fpregset_t state = static_cast<ucontext_t*>(context)->uc_mcontext.fpregs;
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

// The return address is pushed below the red zone on a stack aligned as a
// call leaves it, and the frame is the interrupted frame pointer.
void resume_in(const siginfo_t* /*info*/, void* context, FaultEntry entry,
               std::uint16_t number) noexcept {
    greg_t* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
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
    registers[REG_RIP] = reinterpret_cast<greg_t>(entry);
}

#elif defined(__aarch64__)

namespace {

// The floating-point record among the records that follow the registers.
fpsimd_context* float_record(mcontext_t& machine) noexcept {
    std::size_t at = 0;
    while (at + sizeof(_aarch64_ctx) <= sizeof machine.__reserved) {
        auto* record = reinterpret_cast<_aarch64_ctx*>(machine.__reserved + at);
        if (record->magic == 0 || record->size == 0) return nullptr;
        if (record->magic == FPSIMD_MAGIC) return reinterpret_cast<fpsimd_context*>(record);
        at += record->size;
    }
    return nullptr;
}

}  // namespace

// FPCR 0 is the start-up state: no trap enabled, rounding to nearest;
// FPSR 0 holds no flag.
std::uint16_t float_error_of(const siginfo_t* info, void* context) noexcept {
    if (fpsimd_context* state = float_record(static_cast<ucontext_t*>(context)->uc_mcontext)) {
        state->fpcr = 0;
        state->fpsr = 0;
    }
    return float_error_by_cause(info->si_code);
}

// The link register holds the return address; the frame is x29. A branch
// target that the processor was still checking (PSTATE.BTYPE) is dropped:
// the thread does not arrive in `entry` by a branch.
void resume_in(const siginfo_t* /*info*/, void* context, FaultEntry entry,
               std::uint16_t number) noexcept {
    mcontext_t& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
    constexpr unsigned long long branch_type = 0xC00;  // PSTATE.BTYPE
    const unsigned long long fault_address = machine.pc;
    machine.regs[0] = number;
    machine.regs[1] = fault_address;
    machine.regs[2] = machine.regs[29];
    machine.regs[30] = fault_address;
    machine.sp = align_down(machine.sp, 16);
    machine.pstate &= ~branch_type;
    machine.pc = reinterpret_cast<std::uintptr_t>(entry);
}

#elif defined(__riscv) && __riscv_xlen == 64

// fcsr 0: no flag raised, rounding to nearest. (RISC-V raises no trap for
// a floating-point exception, nor for an integer division by zero; a
// SIGFPE here comes from kill or the like.)
std::uint16_t float_error_of(const siginfo_t* info, void* context) noexcept {
#if defined(__riscv_flen) && __riscv_flen == 64
    static_cast<ucontext_t*>(context)->uc_mcontext.__fpregs.__d.__fcsr = 0;
#elif defined(__riscv_flen) && __riscv_flen == 32
    static_cast<ucontext_t*>(context)->uc_mcontext.__fpregs.__f.__fcsr = 0;
#endif
    return float_error_by_cause(info->si_code);
}

// The return address in ra; the frame is s0.
void resume_in(const siginfo_t* /*info*/, void* context, FaultEntry entry,
               std::uint16_t number) noexcept {
    unsigned long* registers = static_cast<ucontext_t*>(context)->uc_mcontext.__gregs;
    const unsigned long fault_address = registers[REG_PC];
    registers[REG_A0] = number;
    registers[REG_A0 + 1] = fault_address;
    registers[REG_A0 + 2] = registers[REG_S0];
    registers[REG_RA] = fault_address;
    registers[REG_SP] = align_down(registers[REG_SP], 16);
    registers[REG_PC] = reinterpret_cast<std::uintptr_t>(entry);
}

#elif defined(__powerpc64__) && defined(_CALL_ELF) && _CALL_ELF == 2

namespace {

// FPSCR, in the low word of the register's saved doubleword: an exception
// raises its flag, and traps when its enable bit is set too.
struct FloatException {
    std::uint32_t flag;
    std::uint32_t enable;
    std::uint16_t number;
};
// In the order they are looked at.
constexpr std::array<FloatException, 5> float_exceptions = {{
    {0x04000000, 0x10, run_error_float_division_by_zero},  // ZX, ZE
    {0x20000000, 0x80, run_error_float_invalid},           // VX, VE
    {0x10000000, 0x40, run_error_float_overflow},          // OX, OE
    {0x08000000, 0x20, run_error_float_underflow},         // UX, UE
    {0x02000000, 0x08, run_error_float_invalid},           // XX, XE
}};

}  // namespace

// Reads which enabled exception raised the SIGFPE from FPSCR, which names
// it more surely than si_code (qemu gives FPE_FLTDIV for 0/0), and sets
// FPSCR to 0: no flag raised, no exception enabled, rounding to nearest.
std::uint16_t float_error_of(const siginfo_t* /*info*/, void* context) noexcept {
    double& saved = static_cast<ucontext_t*>(context)->uc_mcontext.fp_regs[32];
    std::uint64_t fpscr = 0;
    std::memcpy(&fpscr, &saved, sizeof fpscr);
    saved = 0.0;
    for (const FloatException& exception : float_exceptions) {
        if ((fpscr & exception.flag) != 0 && (fpscr & exception.enable) != 0) {
            return exception.number;
        }
    }
    return run_error_division_by_zero;
}

// The return address in the link register, and the entry's own address in
// r12, from which its global entry point finds its table of contents. The
// new stack pointer lies below the interrupted one's protected zone, with
// a minimal frame header of 32 bytes whose back chain continues the
// interrupted chain; there the entry saves its link register. The frame is
// the interrupted stack pointer, the start of that activation's frame.
void resume_in(const siginfo_t* /*info*/, void* context, FaultEntry entry,
               std::uint16_t number) noexcept {
    unsigned long* registers = static_cast<ucontext_t*>(context)->uc_mcontext.gp_regs;
    constexpr unsigned long protected_zone = 288;
    constexpr unsigned long frame_header = 32;
    const unsigned long fault_address = registers[PT_NIP];
    const unsigned long interrupted_stack = registers[PT_R1];
    const unsigned long stack = align_down(interrupted_stack - protected_zone, 16) - frame_header;
    std::memcpy(reinterpret_cast<void*>(stack),  // NOLINT(performance-no-int-to-ptr)
                &interrupted_stack, sizeof interrupted_stack);
    registers[PT_R1] = stack;
    registers[PT_R3] = number;
    registers[PT_R4] = fault_address;
    registers[PT_R5] = interrupted_stack;
    registers[PT_LNK] = fault_address;
    registers[PT_R12] = reinterpret_cast<std::uintptr_t>(entry);
    registers[PT_NIP] = reinterpret_cast<std::uintptr_t>(entry);
}

#elif defined(__s390x__)

// The floating-point control register 0: no mask set, no flag raised,
// rounding to nearest.
std::uint16_t float_error_of(const siginfo_t* info, void* context) noexcept {
    static_cast<ucontext_t*>(context)->uc_mcontext.fpregs.fpc = 0;
    return float_error_by_cause(info->si_code);
}

// The return address in r14. After a trap for a division or an operation
// (SIGFPE, SIGILL from the processor) the saved PSW already points past
// the instruction, and the kernel gives the instruction's own address in
// si_addr. The frame is the back chain at the frame pointer r11, the stack
// pointer that the activation was entered with: r11 stays the frame
// pointer of the program's innermost activation while the C library, which
// keeps no back chain, runs for it. A frame pointer that does not lie on
// the stack between the interrupted stack pointer and the start-up frame
// gives no frame, and the report no backtrace. The entry saves its
// registers in a register save area of its own below the interrupted
// stack pointer, whose back chain continues the interrupted chain.
void resume_in(const siginfo_t* info, void* context, FaultEntry entry,
               std::uint16_t number) noexcept {
    mcontext_t& machine = static_cast<ucontext_t*>(context)->uc_mcontext;
    constexpr unsigned long register_save_area = 160;
    const bool trap = (info->si_signo == SIGFPE || info->si_signo == SIGILL) && info->si_code > 0;
    const unsigned long fault_address =
        trap ? reinterpret_cast<std::uintptr_t>(info->si_addr) : machine.psw.addr;
    const unsigned long interrupted_stack = machine.gregs[15];
    const unsigned long frame_pointer = machine.gregs[11];
    const auto stack_top = reinterpret_cast<std::uintptr_t>(outermost_frame());
    unsigned long frame = 0;
    if (frame_pointer >= interrupted_stack && frame_pointer < stack_top) {
        std::memcpy(&frame, reinterpret_cast<const void*>(frame_pointer),  // NOLINT
                    sizeof frame);
    }
    const unsigned long stack = align_down(interrupted_stack - register_save_area, 8);
    std::memcpy(reinterpret_cast<void*>(stack),  // NOLINT(performance-no-int-to-ptr)
                &interrupted_stack, sizeof interrupted_stack);
    machine.gregs[2] = number;
    machine.gregs[3] = fault_address;
    machine.gregs[4] = frame;
    machine.gregs[14] = fault_address;
    machine.gregs[15] = stack;
    machine.psw.addr = reinterpret_cast<std::uintptr_t>(entry);
}

#else
#error "no fault handling for this target: add its section to runtime/interrupted_context.cpp"
#endif

}  // namespace dicionario
