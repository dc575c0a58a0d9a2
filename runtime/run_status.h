// The run's status words, which every layer of the frame reads: the result
// of the last console operation, the status the process ends with, the
// numbers of the run-time errors, and why standard output lost bytes. The
// lowest unit of runtime/: it uses no other.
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

// One of the program's few globals: the result of the last console
// operation, 0 for success. Set by the operation that fails (the number
// prompt, a failed write of the report) and cleared by console_check; every
// channel operation does nothing while it is non-zero.
extern std::uint16_t io_status;

// One of the program's few globals: the status the process ends with. 0
// from the start; set by raise_run_error, and by the exit sequence when
// standard output lost bytes.
extern int exit_status;

// One of the program's few globals: why the first write to standard output
// that failed failed (an errno value), 0 while none has. Set by the output
// drivers through note_output_failure; the run goes on, and the exit
// sequence turns a normal end into status 1 with a line on standard error.
extern int output_failure;

// Keeps `error` as the reason when no write to standard output has failed
// before.
void note_output_failure(int error) noexcept;

}  // namespace dicionario
