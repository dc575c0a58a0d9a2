// The exit sequence (exit_sequence.h).
#include "runtime/exit_sequence.h"

#include <unistd.h>

#include "runtime/channel.h"
#include "runtime/run_report.h"
#include "runtime/run_status.h"

namespace dicionario {

namespace {

// The console's last step, handed over by start-up; null before.
ConsoleFinish console_finish_hook = nullptr;

}  // namespace

void set_console_finish(ConsoleFinish finish) noexcept {
    console_finish_hook = finish;
}

void end_program() {
    write_pending_report();
    standard_output().flush();
    error_channel().flush();
    if (console_finish_hook != nullptr) console_finish_hook();
    ::_exit(exit_status);
}

}  // namespace dicionario
