// The context that a fault signal interrupted, as the processor of the
// target saves it: the cause of a SIGFPE, and the edit that makes the
// interrupted thread call a function at the faulting instruction. One
// section for each target in interrupted_context.cpp; any other target
// stops the build there.
#pragma once

#include <csignal>
#include <cstdint>

namespace dicionario {

// The run-time error of a SIGFPE: on x86-64 and ppc64 from the exception
// flags of the interrupted context, elsewhere from the cause the kernel
// gives in si_code (200 for a division by zero of integers and for a
// SIGFPE that names no floating-point exception). The floating-point state
// of the context is reset to the start-up state: no flag raised, no trap
// enabled, rounding to nearest.
std::uint16_t float_error_of(const siginfo_t* info, void* context) noexcept;

// What the interrupted thread is to call: with the error number, the
// address of the faulting instruction and the frame of the activation that
// was running (runtime/frames.h).
using FaultEntry = void (*)(std::uint16_t number, const void* address, const void* frame);

// Edits the context so that, once the handler returns, the thread goes on
// in `entry` as if the faulting instruction had called it: the arguments
// in the argument registers, the faulting address as the return address,
// and a stack pointer below what the interrupted activation may still use
// (its red zone), aligned as a call leaves it.
void resume_in(const siginfo_t* info, void* context, FaultEntry entry,
               std::uint16_t number) noexcept;

}  // namespace dicionario
