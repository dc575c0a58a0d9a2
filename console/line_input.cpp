// Line assembly at a terminal: keys into lines, with the echo and the
// Backspace of line_input.h.
#include "console/line_input.h"

#include <algorithm>
#include <array>

#include "runtime/control_bytes.h"
#include "terminal/terminal.h"

namespace dicionario {

namespace {

using control::backspace;
using control::carriage_return;
using control::line_feed;

// An array of one char, not a string, so sizeof gives 1 and no zero byte is shown.
constexpr char new_line[] = {'\n'};

// The echo of the program's own terminal.
constexpr EchoScreen terminal_echo{console_write, console_mark, console_rub_out};

// What one Backspace takes off the end of a line.
struct RubOut {
    std::size_t bytes = 0;
    int columns = 0;
};

// Walks back letter by letter until one takes a column. For x, a and a two-byte mark of no width,
// length 4, start moves to 2, then to 1: 3 bytes go, with the columns of a. The line must not be
// empty, since without `letters` the answer is 1 byte whatever the length.
RubOut last_letter(const unsigned char* line, std::size_t length, LetterWidths* letters) {
    if (letters == nullptr) return {1, 1};
    std::size_t start = length;
    while (start > 0) {
        const std::size_t letter_start = last_letter_start(line, start);
        const Letter letter = decode_letter(line + letter_start, start - letter_start);
        const int columns = letters->columns(letter);
        start = letter_start;
        if (columns > 0) return {length - start, columns};
    }
    return {length, 0};
}

}  // namespace

std::size_t assemble_line(KeyDecoder& keys, unsigned char* line, std::size_t room,
                          const EchoScreen* echo, LetterWidths* letters) {
    // Where each byte of the line began on the screen, for Backspace.
    std::array<ScreenMark, channel_buffer_size> marks;
    // marks has one slot for each byte of the line, so the line may not outgrow it.
    room = std::min(room, marks.size());
    std::size_t length = 0;
    while (length < room) {
        const Key key = keys.read_key();
        // Bytes assembled before the end are still given to the caller, which takes only a length
        // of 0 as the end of input.
        if (key.kind == Key::Kind::end) break;
        if (key.kind != Key::Kind::byte) continue;
        switch (key.byte) {
            case carriage_return:
            case line_feed:
                line[length++] = line_feed;
                if (echo != nullptr) echo->show(new_line, sizeof new_line);
                return length;
            case backspace: {
                if (length == 0) break;
                const RubOut removed = last_letter(line, length, letters);
                length -= removed.bytes;
                // length is already reduced here, so marks[length] is where the first removed byte
                // began: 4 bytes less 3 gives marks[1].
                if (echo != nullptr && removed.columns > 0) echo->rub_out(marks[length]);
                break;
            }
            default:
                // Taken before the byte is shown, since showing it moves the cursor. Without echo
                // the marks stay unset, and Backspace does not read them.
                if (echo != nullptr) marks[length] = echo->mark();
                line[length++] = key.byte;
                if (echo != nullptr) echo->show(reinterpret_cast<const char*>(&key.byte), 1);
                break;
        }
    }
    return length;
}

std::size_t TerminalSource::read(unsigned char* buffer, std::size_t room) {
    return assemble_line(keys_, buffer, std::min(room, channel_buffer_size),
                         echo_ ? &terminal_echo : nullptr, letters_);
}

}  // namespace dicionario
