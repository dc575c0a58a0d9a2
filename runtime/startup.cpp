// Start-up, from the process entry to the program body.
#include "runtime/startup.h"

#include "runtime/channel.h"
#include "runtime/exit_sequence.h"
#include "runtime/fault_signals.h"
#include "runtime/run_report.h"

namespace dicionario {

namespace {

// What the process was started with, kept as the entry received it. The
// program takes no arguments and reads no environment; set once, here.
struct ProcessArguments {
    int count = 0;
    char** vector = nullptr;
    char** environment = nullptr;
};

ProcessArguments process_arguments;

}  // namespace

void start_program(int argc, char** argv, char** envp, ConsoleHooks console, ProgramBody body) {
    process_arguments = {argc, argv, envp};
    set_outermost_frame(__builtin_frame_address(0));
    set_console_finish(console.finish);
    install_fault_handlers();
    open_channels();
    if (console.start != nullptr) console.start();
    body();
    end_program();
}

}  // namespace dicionario
