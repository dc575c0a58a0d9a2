// Start-up: everything between the process entry and the program body. The
// top of runtime/: it uses the other units, and none of them uses it.
#pragma once

namespace dicionario {

using ProgramBody = void (*)();

// What the frame runs for the console: `start` once the channels are open,
// before the body; `finish` last in the exit sequence, after the report and
// the channels were written out. Either may be null.
struct ConsoleHooks {
    void (*start)() = nullptr;
    void (*finish)() = nullptr;
};

// Installs the fault handlers, opens the channels, starts the console and
// runs `body`; then ends the run through end_program
// (runtime/exit_sequence.h). The frame of this function is the outer bound
// of every backtrace.
[[noreturn, gnu::noinline]] void start_program(int argc, char** argv, char** envp,
                                               ConsoleHooks console, ProgramBody body);

}  // namespace dicionario
