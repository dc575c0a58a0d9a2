// The exit sequence, the one way every run ends: on the normal end, after a
// run-time error and after a fault signal.
#pragma once

namespace dicionario {

// What the console runs last, after the report and the channels were written
// out; null for none. Set once by start-up.
using ConsoleFinish = void (*)();
void set_console_finish(ConsoleFinish finish) noexcept;

// The report of a recorded run-time error, the channels written out, the
// console finished, the process ended with exit_status.
[[noreturn]] void end_program();

}  // namespace dicionario
