#include "runtime/startup.h"

#include "runtime/channel.h"
#include "runtime/fault_signals.h"
#include "runtime/run_error.h"
#include "terminal/terminal.h"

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

}  // namespace

void start_program(int argc, char** argv, char** envp, ProgramBody body) {
    process_arguments = {argc, argv, envp};
    set_outermost_frame(__builtin_frame_address(0));
    install_fault_handlers();
    open_channels();
    console_start();
    body();
    end_program();
}

}  // namespace dicionario
