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

// Descriptor 0 is not a terminal, or it is another device than descriptor 1.
[[nodiscard]] bool input_redirected() noexcept;

// Descriptor 0 is a terminal: lines are assembled from keys.
[[nodiscard]] bool input_from_terminal() noexcept;

}  // namespace dicionario
