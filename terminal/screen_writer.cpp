// Program text into screen bytes, with the cursor tracked (screen_writer.h).
#include "terminal/screen_writer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "runtime/control_bytes.h"
#include "runtime/write_all.h"

namespace dicionario {

namespace {

using control::backspace;
using control::carriage_return;
using control::escape;
using control::line_feed;
using control::tab;

constexpr int tab_width = 8;
constexpr int largest_size = 255;

constexpr std::array<unsigned char, 4> cursor_down = {escape, '[', '1', 'B'};
constexpr std::array<unsigned char, 4> cursor_up = {escape, '[', '1', 'A'};
constexpr std::array<unsigned char, 3> erase_to_row_end = {escape, '[', 'K'};

bool is_high(unsigned char byte) noexcept {
    return byte >= 0x80;
}

// Printable ASCII and 0x7F: a column each, joining the run on a terminal.
bool is_one_column_ascii(unsigned char byte) noexcept {
    constexpr unsigned char first = ' ';
    constexpr unsigned char count = 0x80 - first;
    return static_cast<unsigned char>(byte - first) < count;
}

// The bytes below 0x80 with a rule of their own on a terminal.
bool has_rule(unsigned char byte) noexcept {
    return byte == backspace || byte == tab || byte == line_feed || byte == carriage_return ||
           byte == escape;
}

std::uint8_t screen_size(int reported, int fallback) {
    if (reported <= 0) return static_cast<std::uint8_t>(fallback);
    return static_cast<std::uint8_t>(std::min(reported, largest_size));
}

}  // namespace

void ScreenWriter::attach(int fd, bool terminal, int width, int height,
                          LetterWidths& widths) noexcept {
    fd_ = fd;
    terminal_ = terminal;
    widths_ = &widths;
    held_count_ = 0;
    width_ = screen_size(width, 80);
    height_ = screen_size(height, 25);
    column_ = 1;
    row_ = 1;
    line_count_ = 0;
    edge_.length = 0;
    used_ = 0;
    write_failure_ = 0;
}

void ScreenWriter::place_cursor(int column, int row) noexcept {
    column_ = static_cast<std::uint8_t>(std::clamp(column, 1, static_cast<int>(width_)));
    row_ = static_cast<std::uint8_t>(std::clamp(row, 1, static_cast<int>(height_)));
    edge_.length = 0;
}

void ScreenWriter::write(const char* bytes, std::size_t count) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = text + count;
    if (terminal_) {
        if (held_count_ != 0) text = complete_held(text, end);
        if (held_count_ == 0 && text != end && is_high(end[-1])) end = hold_tail(text, end);
        write_letters(text, end);
    } else {
        write_bytes(text, end);
    }
    flush();
}

// On a terminal. Letters that take columns and fit in the row gather in a
// run that is sent when it fills the row or something else comes: printable
// ASCII and the letters of two bytes and one column (accented Latin ones)
// in loops of their own, then any other; `room` counts the row's columns
// left after the run.
void ScreenWriter::write_letters(const unsigned char* text, const unsigned char* end) {
    const unsigned char* run = text;
    const unsigned char* p = text;
    std::size_t room = static_cast<std::size_t>(width_) - column_ + 1;
    // The run up to p filled the row with its last letter, from `last` and
    // of `columns`: it is sent, and the next run starts on the next row.
    const auto next_row = [&](const unsigned char* last, std::size_t columns) {
        fill_row(run, last, p, columns);
        run = p;
        room = width_;
    };
    while (p != end) {
        const unsigned char* const limit = p + std::min(room, static_cast<std::size_t>(end - p));
        const unsigned char* const stretch = p;
        while (p != limit && is_one_column_ascii(*p)) ++p;
        room -= static_cast<std::size_t>(p - stretch);
        if (room == 0) {
            next_row(p - 1, 1);
            continue;
        }
        if (p == end) break;
        const unsigned char* const pairs = p;
        while (room != 0 &&
               widths_->is_one_column(two_byte_letter(p, static_cast<std::size_t>(end - p)))) {
            p += 2;
            --room;
        }
        if (room == 0) {
            next_row(p - 2, 1);
            continue;
        }
        if (p != pairs) continue;
        if (const Fit letter = is_high(*p) ? fitting_letter(p, end, room) : Fit{};
            letter.length != 0) {
            p += letter.length;
            room -= letter.columns;
            if (room == 0) next_row(p - letter.length, letter.columns);
            continue;
        }
        send_run(run, p, room);
        p = send_other(p, end);
        run = p;
        room = static_cast<std::size_t>(width_) - column_ + 1;
    }
    send_run(run, p, room);
}

// Any other letter from 0x80 up (at text[0]) that takes a column or more
// and fits in the `room` left in the row: its bytes and columns; nothing
// for the rest.
ScreenWriter::Fit ScreenWriter::fitting_letter(const unsigned char* text, const unsigned char* end,
                                               std::size_t room) {
    const Letter letter = decode_letter(text, static_cast<std::size_t>(end - text));
    if (letter.kind != Letter::Kind::sequence) return {};
    const int columns = widths_->columns(letter);
    if (columns <= 0 || static_cast<std::size_t>(columns) > room) return {};
    return {letter.length, static_cast<std::size_t>(columns)};
}

// Redirected output: every byte a column but BS, tab, line feed and CR.
void ScreenWriter::write_bytes(const unsigned char* text, const unsigned char* end) {
    const unsigned char* run = text;
    for (const unsigned char* p = text; p != end; ++p) {
        const unsigned char byte = *p;
        if (byte >= ' ' || byte == escape || !has_rule(byte)) continue;
        send_text(run, static_cast<std::size_t>(p - run));
        special_byte(byte);
        run = p + 1;
    }
    send_text(run, static_cast<std::size_t>(end - run));
}

// A run that fits in the row, `room` columns left after it.
void ScreenWriter::send_run(const unsigned char* run, const unsigned char* end, std::size_t room) {
    if (run == end) return;
    emit(run, static_cast<std::size_t>(end - run));
    column_ = static_cast<std::uint8_t>(width_ + 1 - room);
    edge_.length = 0;
}

// A run whose last letter, from `last` and of `columns`, fills the row: the
// line change follows at once, and that letter is what a zero-width letter
// next is drawn with.
void ScreenWriter::fill_row(const unsigned char* run, const unsigned char* last,
                            const unsigned char* end, std::size_t columns) {
    emit(run, static_cast<std::size_t>(end - run));
    line_change(false);
    keep_edge_letter(last, static_cast<std::size_t>(end - last),
                     static_cast<int>(width_ - columns + 1));
}

// On a terminal: a letter from 0x80 up, a byte with a rule of its own, or
// another control byte, which takes a column as in a run.
const unsigned char* ScreenWriter::send_other(const unsigned char* text, const unsigned char* end) {
    if (is_high(*text)) return send_letter(text, end);
    if (has_rule(*text)) {
        special_byte(*text);
    } else {
        place_letter(text, 1, 1);
    }
    return text + 1;
}

void ScreenWriter::special_byte(unsigned char byte) {
    edge_.length = 0;
    switch (byte) {
        case backspace:
            emit(backspace);
            if (column_ > 1) --column_;
            break;
        case tab: {
            static constexpr std::array<unsigned char, tab_width> blanks = {' ', ' ', ' ', ' ',
                                                                            ' ', ' ', ' ', ' '};
            send_text(blanks.data(),
                      static_cast<std::size_t>(tab_width - (column_ - 1) % tab_width));
            break;
        }
        case line_feed:
            next_line();
            break;
        case carriage_return:
            if (terminal_ && column_ != 1) emit(carriage_return);
            column_ = 1;
            break;
        default:  // ESC on a terminal: dropped
            break;
    }
}

void ScreenWriter::finish() {
    release_held();
    flush();
}

ScreenMark ScreenWriter::mark() const noexcept {
    ScreenMark place{line_count_, column_};
    for (std::size_t i = 0; i < held_count_; ++i) {
        if (place.column == width_) {
            ++place.line_count;
            place.column = 1;
        } else {
            ++place.column;
        }
    }
    return place;
}

void ScreenWriter::rub_out(ScreenMark from) {
    release_held();
    edge_.length = 0;
    const std::uint32_t rows_up = line_count_ - from.line_count;
    if (rows_up == 0) {
        rub_out_columns(column_ - from.column);
    } else {
        rub_out_columns(column_ - 1);
        send_cursor_move(rows_up, 'A');
        send_cursor_move(from.column, 'G');
        emit(erase_to_row_end.data(), erase_to_row_end.size());
        row_ = static_cast<std::uint8_t>(rows_up < row_ ? row_ - rows_up : 1);
        column_ = from.column;
        line_count_ = from.line_count;
    }
    flush();
}

// BS, blank and BS for each column, back from the cursor on its row.
void ScreenWriter::rub_out_columns(int columns) {
    if (columns <= 0) return;
    static constexpr std::array<unsigned char, tab_width> backs = {
        backspace, backspace, backspace, backspace, backspace, backspace, backspace, backspace};
    static constexpr std::array<unsigned char, tab_width> blanks = {' ', ' ', ' ', ' ',
                                                                    ' ', ' ', ' ', ' '};
    for (const auto* bytes : {&backs, &blanks, &backs}) {
        for (int left = columns; left > 0; left -= tab_width) {
            emit(bytes->data(), static_cast<std::size_t>(std::min(left, tab_width)));
        }
    }
    column_ = static_cast<std::uint8_t>(column_ - columns);
}

// ESC [ count final
void ScreenWriter::send_cursor_move(std::uint32_t count, unsigned char final) {
    std::array<char, 16> bytes{'\x1b', '['};
    char* const digits_end = std::to_chars(bytes.data() + 2, bytes.data() + 15, count).ptr;
    *digits_end = static_cast<char>(final);
    emit(reinterpret_cast<const unsigned char*>(bytes.data()),
         static_cast<std::size_t>(digits_end + 1 - bytes.data()));
}

// The held bytes with the first bytes of this call: one letter when they
// finish the sequence, held on when the call ends before it is finished,
// and otherwise each held byte a letter of one column.
const unsigned char* ScreenWriter::complete_held(const unsigned char* text,
                                                 const unsigned char* end) {
    std::array<unsigned char, 4> joined{};
    std::memcpy(joined.data(), held_.data(), held_count_);
    const std::size_t taken =
        std::min(static_cast<std::size_t>(end - text), joined.size() - held_count_);
    std::memcpy(joined.data() + held_count_, text, taken);
    const Letter letter = decode_letter(joined.data(), held_count_ + taken);
    if (letter.kind == Letter::Kind::cut_short) {
        // Still unfinished: the whole call is short of the sequence's end.
        std::memcpy(held_.data() + held_count_, text, taken);
        held_count_ = static_cast<std::uint8_t>(held_count_ + taken);
        return end;
    }
    if (letter.kind == Letter::Kind::single) {
        release_held();
        return text;
    }
    const std::size_t from_text = letter.length - held_count_;
    held_count_ = 0;
    place_letter(joined.data(), letter.length, widths_->columns(letter));
    return text + from_text;
}

// The first bytes of a sequence that end the call wait for the next call.
const unsigned char* ScreenWriter::hold_tail(const unsigned char* text, const unsigned char* end) {
    const std::size_t tail = unfinished_tail(text, static_cast<std::size_t>(end - text));
    std::memcpy(held_.data(), end - tail, tail);
    held_count_ = static_cast<std::uint8_t>(tail);
    return end - tail;
}

void ScreenWriter::release_held() {
    const std::uint8_t count = held_count_;
    held_count_ = 0;
    for (std::size_t i = 0; i < count; ++i) place_letter(&held_[i], 1, 1);
}

// A run in which every byte takes a column: redirected output, and a tab's
// blanks.
void ScreenWriter::send_text(const unsigned char* run, std::size_t count) {
    while (count > 0) {
        const std::size_t room = static_cast<std::size_t>(width_) - column_ + 1;
        if (count < room) {
            emit(run, count);
            column_ = static_cast<std::uint8_t>(column_ + count);
            return;
        }
        emit(run, room);
        // The cursor now stands past the last column, never in column 1,
        // even when the run filled the whole row.
        line_change(false);
        run += room;
        count -= room;
    }
}

// On a terminal, a byte from 0x80 up begins a letter. Bytes that begin a
// sequence without finishing it before a byte with a rule of its own are
// letters of one byte.
const unsigned char* ScreenWriter::send_letter(const unsigned char* text,
                                               const unsigned char* end) {
    const Letter letter = decode_letter(text, static_cast<std::size_t>(end - text));
    const std::size_t length = letter.kind == Letter::Kind::sequence ? letter.length : 1;
    place_letter(text, length, widths_->columns(letter));
    return text + length;
}

// A letter is sent whole: one that takes more columns than the row has
// left goes to the next row, and one that fills the row is followed by the
// line change at once.
void ScreenWriter::place_letter(const unsigned char* bytes, std::size_t length, int columns) {
    if (columns == 0) {
        place_zero_width(bytes, length);
        return;
    }
    edge_.length = 0;
    if (columns > width_ - column_ + 1 && column_ != 1) next_line();
    const int first_column = column_;
    emit(bytes, length);
    if (columns >= width_ - column_ + 1) {
        line_change(false);
        keep_edge_letter(bytes, length, first_column);
        return;
    }
    column_ = static_cast<std::uint8_t>(column_ + columns);
}

// A letter of no columns stays where the cursor is, unless the letter
// before it filled the row: then it is drawn with that letter, on the row
// above, and the cursor comes back.
void ScreenWriter::place_zero_width(const unsigned char* bytes, std::size_t length) {
    if (edge_.length == 0 || height_ == 1 || edge_.length + length > EdgeLetter::room) {
        edge_.length = 0;
        emit(bytes, length);
        return;
    }
    std::memcpy(edge_.bytes.data() + edge_.length, bytes, length);
    edge_.length = static_cast<std::uint8_t>(edge_.length + length);
    emit(cursor_up.data(), cursor_up.size());
    send_cursor_move(edge_.column, 'G');
    emit(edge_.bytes.data(), edge_.length);
    emit(carriage_return);
    emit(cursor_down.data(), cursor_down.size());
}

void ScreenWriter::keep_edge_letter(const unsigned char* bytes, std::size_t length, int column) {
    std::memcpy(edge_.bytes.data(), bytes, length);
    edge_.length = static_cast<std::uint8_t>(length);
    edge_.column = static_cast<std::uint8_t>(column);
}

void ScreenWriter::next_line() {
    line_change(column_ == 1);
}

void ScreenWriter::line_change(bool in_first_column) {
    ++line_count_;
    if (row_ == height_) {
        if (terminal_) {
            static constexpr std::array<unsigned char, 2> scroll = {line_feed, carriage_return};
            emit(scroll.data(), scroll.size());
        } else {
            emit(line_feed);
        }
        column_ = 1;
        return;
    }
    if (!terminal_) {
        emit(line_feed);
    } else if (in_first_column) {
        emit(cursor_down.data(), cursor_down.size());
    } else {
        static constexpr std::array<unsigned char, 2> crlf = {carriage_return, line_feed};
        emit(crlf.data(), crlf.size());
    }
    column_ = 1;
    ++row_;
}

void ScreenWriter::emit(const unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        if (used_ == area_.size()) flush();
        const std::size_t part = std::min(count, area_.size() - used_);
        std::memcpy(area_.data() + used_, bytes, part);
        used_ += part;
        bytes += part;
        count -= part;
    }
}

// Bytes that cannot be written are lost, and the writer goes on; the first
// failure is kept for the caller to tell of.
void ScreenWriter::flush() noexcept {
    if (!write_all(fd_, area_.data(), used_) && write_failure_ == 0) write_failure_ = errno;
    used_ = 0;
}

}  // namespace dicionario
