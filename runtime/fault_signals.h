// Fault signals turned into run-time errors.
#pragma once

#include <csignal>

namespace dicionario {

// Installs signal_to_error for SIGFPE, SIGSEGV, SIGBUS and SIGILL, in that
// order, with siginfo delivery, an empty mask and no other flags.
void install_fault_handlers() noexcept;

// The handler. It does no input or output: it only edits the interrupted
// context so that the thread goes on in raise_run_error, as if the faulting
// instruction had called it.
void signal_to_error(int signal, siginfo_t* info, void* context) noexcept;

}  // namespace dicionario
