// terminal/: everything the program does with a terminal, both ways. This
// header is the layer that start-up and the dialogue see: the start (the
// input connection settled, the raw mode set, the cursor asked for, the
// start sequences sent), the output driver of the standard output channel,
// and the end, which sets the mode found at start back. Behind it, output
// goes through screen_writer.h (program text into screen bytes, the cursor
// tracked) and the query's answer through cursor_reply.h; on the input side,
// terminal_bytes.h reads what a terminal sends as it comes and
// key_decoder.h turns those bytes into keys, for the console's line input.
// The folder uses runtime/ alone (the channels, whole writes and the control
// bytes).
#pragma once

#include <cstddef>

#include "terminal/screen_writer.h"

namespace dicionario {

// Settles the input situation and, when descriptor 1 is a terminal, sets
// the raw mode, queries the cursor and sends the start sequences.
void console_start();

// Output driver of the standard output channel: turns the bytes into
// terminal bytes and writes them to descriptor 1 before returning.
void console_write(const char* bytes, std::size_t count);

// The echo's side of the output driver, for line input's Backspace: where
// the next byte written to the screen begins, and everything written since
// such a place rubbed out, the cursor back there (screen_writer.h).
[[nodiscard]] ScreenMark console_mark() noexcept;
void console_rub_out(ScreenMark from);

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
