// Turns program text into the bytes that reach the screen, tracking the
// cursor so that every line change and every break at the right edge is
// made by the layer itself.
//
// Bytes sent (ESC is 0x1B; c and n are decimal numbers):
//
//   CR LF      line change after text, not on the bottom row
//   ESC [ 1 B  line change with the cursor in column 1, not on the bottom row
//   LF CR      line change on the bottom row; the terminal scrolls
//   LF         every line change when output is redirected
//   CR         byte 13 in the text, on a terminal, cursor not in column 1
//   BS         byte 8 in the text
//   blanks     a tab, up to the next multiple of eight columns
//
// On a terminal the columns are counted by letters (terminal/letters.h):
// a letter is sent whole, and one that does not fit in what is left of the
// row goes to the next row after a line change; a letter of no columns is
// sent where the cursor stands, except right after a letter that filled
// the last column, whose line change has already moved the cursor on. It
// is then drawn with that base letter, on the row above:
//
//   ESC [ 1 A  ESC [ c G  base and its zero-width letters so far  CR  ESC [ 1 B
//
// (c: the base's first column; the cursor stays at column 1 below). That
// holds while nothing else comes between, across calls too, and while the
// base and its marks take at most 32 bytes, on a screen of two rows or more.
// The first bytes of a sequence that end a call are held until the next
// call shows how the sequence ends. When output is redirected every byte is
// a column, and nothing is held.
//
// rub_out() takes back the echo of typed keys from a mark() made before
// them (the Backspace of line input):
//
//   w BS, w blanks, w BS    on the mark's row, w the columns back to it
//   (the same for the columns on the cursor's row, then)
//   ESC [ n A  ESC [ c G  ESC [ K
//                           when the mark is n line changes back, at column c
//
// ESC in the text is dropped on a terminal, so that text from redirected
// input cannot drive it; redirected output passes it on as a plain byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "terminal/letters.h"

namespace dicionario {

// A place of the tracked cursor, taken by ScreenWriter::mark().
struct ScreenMark {
    std::uint32_t line_count = 0;  // the writer's line changes by then, less those taken back
    std::uint8_t column = 1;
};

class ScreenWriter {
  public:
    // Sizes above 255 are taken as 255; 0 means the default of 80 x 25.
    // `widths` counts the letters' columns on a terminal.
    void attach(int fd, bool terminal, int width, int height,
                LetterWidths& widths = terminal_letter_widths()) noexcept;

    // Places the tracked cursor, clamped into the screen.
    void place_cursor(int column, int row) noexcept;

    // Converts one call's bytes and writes them to the descriptor, with one
    // write request per 1024 bytes produced.
    void write(const char* bytes, std::size_t count);

    // Sends the bytes still held, each as a letter of one column, and
    // writes out everything.
    void finish();

    // Where the next byte written will begin, the bytes still held counted
    // as letters of one column each.
    [[nodiscard]] ScreenMark mark() const noexcept;

    // Rubs out everything sent since `from` (the held bytes sent first, as
    // letters of one column), puts the cursor back there and writes it out.
    // On a terminal only; `from` is a mark of this writer, made since the
    // last place_cursor().
    void rub_out(ScreenMark from);

    // Why the first write request that failed failed (an errno value); 0
    // while none has.
    [[nodiscard]] int write_failure() const noexcept { return write_failure_; }

    [[nodiscard]] int column() const noexcept { return column_; }
    [[nodiscard]] int row() const noexcept { return row_; }
    [[nodiscard]] int width() const noexcept { return width_; }
    [[nodiscard]] int height() const noexcept { return height_; }

  private:
    // A letter that filled the last column, with the zero-width letters
    // drawn with it since; length 0 when there is none to draw with.
    struct EdgeLetter {
        static constexpr std::size_t room = 32;
        std::uint8_t length = 0;
        std::uint8_t column = 1;  // its first column
        std::array<unsigned char, room> bytes{};
    };

    // A letter that joins the run: its bytes and columns, none when it does
    // not.
    struct Fit {
        std::size_t length = 0;
        std::size_t columns = 0;
    };

    void write_letters(const unsigned char* text, const unsigned char* end);
    Fit fitting_letter(const unsigned char* text, const unsigned char* end, std::size_t room);
    void write_bytes(const unsigned char* text, const unsigned char* end);
    const unsigned char* complete_held(const unsigned char* text, const unsigned char* end);
    const unsigned char* hold_tail(const unsigned char* text, const unsigned char* end);
    void release_held();
    void send_run(const unsigned char* run, const unsigned char* end, std::size_t room);
    void fill_row(const unsigned char* run, const unsigned char* last, const unsigned char* end,
                  std::size_t columns);
    const unsigned char* send_other(const unsigned char* text, const unsigned char* end);
    void special_byte(unsigned char byte);
    void send_text(const unsigned char* run, std::size_t count);
    const unsigned char* send_letter(const unsigned char* text, const unsigned char* end);
    void place_letter(const unsigned char* bytes, std::size_t length, int columns);
    void place_zero_width(const unsigned char* bytes, std::size_t length);
    void keep_edge_letter(const unsigned char* bytes, std::size_t length, int column);
    void rub_out_columns(int columns);
    void send_cursor_move(std::uint32_t count, unsigned char final);
    void next_line();
    void line_change(bool in_first_column);
    void emit(const unsigned char* bytes, std::size_t count);
    void emit(unsigned char byte) { emit(&byte, 1); }
    void flush() noexcept;

    // Set by attach() and kept for the run.
    int fd_ = 1;                      // where the screen bytes are written
    bool terminal_ = false;           // false: redirected output, a column per byte
    std::uint8_t width_ = 80;         // the screen's columns, 1 to 255
    std::uint8_t height_ = 25;        // the screen's rows, 1 to 255
    LetterWidths* widths_ = nullptr;  // the columns of letters on this terminal

    // The tracked cursor, 1-based, moved by every byte sent and by
    // place_cursor(); the column is 1 after every line change.
    std::uint8_t column_ = 1;
    std::uint8_t row_ = 1;
    // Every line change counts one, and a rub_out() takes back those since
    // its mark; marks compare by it, since the row stays at the bottom
    // while the screen scrolls.
    std::uint32_t line_count_ = 0;

    // What a zero-width letter right after the line change is drawn with.
    EdgeLetter edge_;

    // The first bytes of a letter that ended a call, waiting for the next
    // call to finish it (complete_held); at most three.
    std::array<unsigned char, 3> held_{};
    std::uint8_t held_count_ = 0;

    // The screen bytes of the current call, written out when full and at
    // the end of every call.
    std::size_t used_ = 0;
    std::array<unsigned char, 1024> area_{};

    int write_failure_ = 0;  // errno of the first failed write request; 0 while none has
};

}  // namespace dicionario
