// The run's status words, which every layer of the frame reads: the result
// of the last console operation, the status the process ends with, and the
// numbers of the run-time errors. The lowest unit of runtime/: it uses no
// other.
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
// from the start; set only by raise_run_error, and read by the exit
// sequence.
extern int exit_status;

}  // namespace dicionario
