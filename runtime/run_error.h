// Run-time errors and the exit sequence.
//
// A failure that no command handles ends the run with a fixed-form report
// on standard error and the error's number as exit status:
//
//   Runtime error 106 at $0000000000401A2B
//     $0000000000401A2B
//     $00000000004019F0      one line per waiting activation, innermost first
//     ...
//                            (an empty line)
#pragma once

#include <cstdint>

namespace dicionario {

inline constexpr std::uint16_t run_error_invalid_number = 106;
inline constexpr std::uint16_t run_error_write_failed = 101;
inline constexpr std::uint16_t run_error_out_of_memory = 203;
inline constexpr std::uint16_t run_error_division_by_zero = 200;
inline constexpr std::uint16_t run_error_float_overflow = 205;
inline constexpr std::uint16_t run_error_float_underflow = 206;
inline constexpr std::uint16_t run_error_float_invalid = 207;
inline constexpr std::uint16_t run_error_float_division_by_zero = 208;
inline constexpr std::uint16_t run_error_access_violation = 216;

// Result of the last console operation; 0 is success. Every channel
// operation does nothing while it is non-zero.
extern std::uint16_t io_status;

// The status the process ends with; set only by raise_run_error.
extern int exit_status;

// Runs after every console operation: a non-zero io_status is cleared and
// turned into a run-time error reported at the position just after the
// check, in the routine that ran the operation.
[[gnu::noinline]] void console_check();

// Stores the error, sets exit_status (255 for numbers above 255) and runs
// end_program (runtime/startup.h). `frame` is the frame of the activation that holds `address`;
// the backtrace starts with the place that activation returns to.
[[noreturn]] void raise_run_error(std::uint16_t number, const void* address, const void* frame);

// raise_run_error reported at the position of this call, in its caller.
[[noreturn, gnu::noinline]] void raise_run_error_here(std::uint16_t number);

// The first step of the exit sequence (end_program, runtime/startup.h):
// the report of the error that raise_run_error stored, if there is one.
void write_pending_report();

// Set by start-up: the frame of the start-up code, the outer bound of every
// backtrace.
void set_outermost_frame(const void* frame) noexcept;

}  // namespace dicionario
