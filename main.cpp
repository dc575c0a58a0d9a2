// dicionario: a small Portuguese-to-English dictionary kept in memory for
// one run, driven through a numbered menu on the console.
#include "console/console.h"
#include "runtime/startup.h"
#include "terminal/terminal.h"

int main(int argc, char** argv, char** envp) {
    dicionario::start_program(argc, argv, envp,
                              {dicionario::console_start, dicionario::console_finish},
                              dicionario::program_body);
}
