// The exit sequence, the one way every run ends: on the normal end, after a
// run-time error and after a fault signal.
#pragma once

namespace dicionario {

// What the console runs last, after the report and the channels were written
// out; null for none. Set once by start-up.
using ConsoleFinish = void (*)();
void set_console_finish(ConsoleFinish finish) noexcept;

// The report of a recorded run-time error, the channels written out, the
// console finished, the process ended with exit_status. A run that would
// end with 0 after a write to standard output failed ends with 1 instead,
// after one line on standard error:
//
//   dicionario: cannot write standard output: No space left on device
//
// (the C library's text for the first failure's errno).
[[noreturn]] void end_program();

}  // namespace dicionario
