// Run-time errors: a failure that no command handles ends the run through
// the exit sequence, with a report on standard error (runtime/run_report.h)
// and the error's number as exit status. The numbers and io_status are in
// runtime/run_status.h.
#pragma once

#include <cstdint>

#include "runtime/run_status.h"

namespace dicionario {

// Runs after every console operation: a non-zero io_status is cleared and
// turned into a run-time error reported at the position just after the
// check, in the routine that ran the operation.
[[gnu::noinline]] void console_check();

// Records the error for the report, sets exit_status (255 for numbers above
// 255) and runs end_program (runtime/exit_sequence.h). `frame` is the frame
// of the activation that holds `address`; the backtrace starts with the
// place that activation returns to.
[[noreturn]] void raise_run_error(std::uint16_t number, const void* address, const void* frame);

// raise_run_error reported at the position of this call, in its caller.
[[noreturn, gnu::noinline]] void raise_run_error_here(std::uint16_t number);

}  // namespace dicionario
