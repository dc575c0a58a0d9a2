// Lines assembled from the keys of a terminal on descriptor 0.
#pragma once

#include <cstddef>

#include "console/input_channel.h"
#include "terminal/key_decoder.h"
#include "terminal/letters.h"
#include "terminal/screen_writer.h"
#include "terminal/terminal_bytes.h"

namespace dicionario {

// Where the echo of typed keys goes: in the program, the screen of
// descriptor 1 through the console's output driver.
struct EchoScreen {
    void (*show)(const char* bytes, std::size_t count);  // a typed byte, or Enter's line feed
    ScreenMark (*mark)();                                // where the next byte shown begins
    void (*rub_out)(ScreenMark from);                    // what was shown since `from` erased
};

// Assembles one line from `keys` into `line`, at most `room` bytes (at most
// channel_buffer_size):
//
//   Enter (CR), Ctrl+J (LF)   a line feed is appended; the line is complete
//   Backspace (0x08)          the last byte goes; by letters, see below
//   Esc, special keys         nothing
//   any other byte            appended and shown as itself
//
// A line that fills `room` without a line end is complete as it stands.
// With `echo`, every key's effect is on the screen at once, one call per
// key; Backspace rubs out what the removed bytes showed, from the mark made
// before the first of them: the screen writer puts the cursor back where
// that began, on an earlier row too (screen_writer.h). Gives the length; 0
// only at the end of input with nothing assembled.
//
// With `letters`, Backspace takes off the last letter (terminal/letters.h)
// with all its bytes, and when that letter takes no column, the letters
// before it as far as the nearest one that does (a base letter goes with
// its combining marks); when nothing removed takes a column, nothing is
// rubbed out. Without `letters` a byte is a letter of one column.
std::size_t assemble_line(KeyDecoder& keys, unsigned char* line, std::size_t room,
                          const EchoScreen* echo, LetterWidths* letters);

// Gives one assembled line per read: up to and including its line feed, or
// channel_buffer_size (256) bytes without one. With `echo`, every key's
// effect is shown on the screen of descriptor 1 at once; with `letters`,
// Backspace edits by letters.
class TerminalSource final : public ByteSource {
  public:
    TerminalSource(bool echo, LetterWidths* letters) noexcept : echo_(echo), letters_(letters) {}
    TerminalSource(const TerminalSource&) = delete;
    TerminalSource& operator=(const TerminalSource&) = delete;

    std::size_t read(unsigned char* buffer, std::size_t room) override;

  private:
    bool echo_;                // every key's effect is echoed; set once
    LetterWidths* letters_;    // Backspace takes letters, not bytes, when set; set once
    TerminalBytes bytes_{0};   // descriptor 0, standard input
    KeyDecoder keys_{bytes_};  // the keys of those bytes, and the byte one sequence gave back
};

}  // namespace dicionario
