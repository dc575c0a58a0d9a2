// Start-up: everything between the process entry and the program body.
#pragma once

namespace dicionario {

using ProgramBody = void (*)();

// Installs the fault handlers, opens the channels, starts the console and
// runs `body`; then ends the run through end_program. The frame of this
// function is the outer bound of every backtrace.
[[noreturn, gnu::noinline]] void start_program(int argc, char** argv, char** envp,
                                               ProgramBody body);

}  // namespace dicionario
