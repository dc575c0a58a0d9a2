#include "runtime/startup.h"

#include <unistd.h>

#include "runtime/channel.h"
#include "runtime/fault_signals.h"
#include "runtime/run_error.h"

namespace dicionario {

namespace {

// What the process was started with. The program takes no arguments and
// reads no environment; they are kept as the entry received them.
struct ProcessArguments {
    int count = 0;
    char** vector = nullptr;
    char** environment = nullptr;
};

ProcessArguments process_arguments;
ConsoleHooks console_hooks;

}  // namespace

void start_program(int argc, char** argv, char** envp, ConsoleHooks console, ProgramBody body) {
    process_arguments = {argc, argv, envp};
    console_hooks = console;
    set_outermost_frame(__builtin_frame_address(0));
    install_fault_handlers();
    open_channels();
    if (console_hooks.start != nullptr) console_hooks.start();
    body();
    end_program();
}

void end_program() {
    write_pending_report();
    standard_output().flush();
    error_channel().flush();
    if (console_hooks.finish != nullptr) console_hooks.finish();
    ::_exit(exit_status);
}

}  // namespace dicionario
