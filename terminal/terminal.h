// The console layer's terminal side: raw mode, cursor tracking and the
// conversion of program text into terminal bytes.
#pragma once

#include <cstddef>

namespace dicionario {

// Settles the input situation and, when descriptor 1 is a terminal, sets
// the raw mode, queries the cursor and sends the start sequences.
void console_start();

// Output driver of the standard output channel: turns the bytes into
// terminal bytes and writes them to descriptor 1 before returning.
void console_write(const char* bytes, std::size_t count);

// Writes out what is pending and restores the terminal mode found at start.
void console_finish();

// Descriptor 1 is not a terminal.
[[nodiscard]] bool output_redirected() noexcept;

// How descriptor 0 reaches the program, settled at start.
enum class InputConnection {
    stream,          // not a terminal: a file, a pipe, nothing
    same_terminal,   // the terminal of descriptor 1, in raw mode: the program
                     // assembles lines from keys and echoes them
    other_terminal,  // a terminal that is not descriptor 1's, or any terminal
                     // while output is redirected: lines from keys, no echo
};
[[nodiscard]] InputConnection input_connection() noexcept;

}  // namespace dicionario
