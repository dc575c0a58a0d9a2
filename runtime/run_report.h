// The report of a run-time error, written by the exit sequence to the error
// channel:
//
//   Runtime error 106 at $0000000000401A2B
//     $0000000000401A2B
//     $00000000004019F0      one line per waiting activation, innermost first
//     ...
//                            (an empty line)
//
// The backtrace stops at the start-up frame, at a frame that does not lie
// further out than the one before, and after 9 lines when descriptor 2 is a
// terminal, 257 otherwise.
#pragma once

#include <cstdint>

namespace dicionario {

// Keeps the error for the report: its number, the code address the report
// names, and the frame of the activation that holds that address (the
// backtrace starts with the place that activation returns to).
void record_run_error(std::uint16_t number, const void* address, const void* frame) noexcept;

// The first step of the exit sequence: the report of the recorded error, if
// there is one, to the error channel.
void write_pending_report();

// Set by start-up: the frame of the start-up code, the outer bound of every
// backtrace.
void set_outermost_frame(const void* frame) noexcept;

// That frame; null before start-up has set it.
[[nodiscard]] const void* outermost_frame() noexcept;

}  // namespace dicionario
