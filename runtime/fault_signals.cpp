// The fault handler: SIGFPE, SIGSEGV, SIGBUS and SIGILL turned into
// run-time errors by resuming the interrupted thread in raise_run_error.
#include "runtime/fault_signals.h"

#include <ucontext.h>

#include <cstdint>
#include <initializer_list>

#include "runtime/interrupted_context.h"
#include "runtime/run_error.h"

namespace dicionario {

void install_fault_handlers() noexcept {
    struct sigaction action {};
    action.sa_sigaction = signal_to_error;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGFPE, SIGSEGV, SIGBUS, SIGILL}) sigaction(signal, &action, nullptr);
}

void signal_to_error(int signal, siginfo_t* info, void* context) noexcept {
    const std::uint16_t number =
        signal == SIGFPE ? float_error_of(info, context) : run_error_access_violation;

    // Unblocked when the handler returns, so that a later fault is handled
    // the same way.
    sigdelset(&static_cast<ucontext_t*>(context)->uc_sigmask, signal);

    // Continue in raise_run_error as if the faulting instruction had called
    // it, with the interrupted frame as the start of the backtrace.
    resume_in(info, context, &raise_run_error, number);
}

}  // namespace dicionario
