// Program text into screen bytes, with the cursor tracked (screen_writer.h).
#include "terminal/screen_writer.h"

#include <algorithm>
#include <cerrno>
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

bool is_high(unsigned char byte) noexcept {
    return byte >= 0x80;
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
    used_ = 0;
    write_failure_ = 0;
}

void ScreenWriter::place_cursor(int column, int row) noexcept {
    column_ = static_cast<std::uint8_t>(std::clamp(column, 1, static_cast<int>(width_)));
    row_ = static_cast<std::uint8_t>(std::clamp(row, 1, static_cast<int>(height_)));
}

void ScreenWriter::write(const char* bytes, std::size_t count) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* end = text + count;
    if (terminal_) {
        text = complete_held(text, end);
        if (held_count_ == 0) end = hold_tail(text, end);
    }
    const unsigned char* run = text;
    const unsigned char* p = text;
    while (p != end) {
        if (plain(*p)) {
            ++p;
            continue;
        }
        send_text(run, static_cast<std::size_t>(p - run));
        if (is_high(*p)) {
            p = send_letter(p, end);
        } else {
            special_byte(*p);
            ++p;
        }
        run = p;
    }
    send_text(run, static_cast<std::size_t>(end - run));
    flush();
}

// A byte of a column of its own, which joins the run: the printable ASCII
// bytes and the control bytes without a rule of their own; and, when output
// is redirected, every byte from 0x80 up, and ESC.
bool ScreenWriter::plain(unsigned char byte) const noexcept {
    if (byte >= ' ') return !is_high(byte) || !terminal_;
    return byte != backspace && byte != tab && byte != line_feed && byte != carriage_return &&
           (byte != escape || !terminal_);
}

void ScreenWriter::special_byte(unsigned char byte) {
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

// The held bytes with the first bytes of this call: one letter when they
// finish the sequence, held on when the call ends before it is finished,
// and otherwise each held byte a letter of one column.
const unsigned char* ScreenWriter::complete_held(const unsigned char* text,
                                                 const unsigned char* end) {
    if (held_count_ == 0) return text;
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
    for (std::size_t i = 0; i < held_count_; ++i) place_letter(&held_[i], 1, 1);
    held_count_ = 0;
}

// A run in which every byte takes a column.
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
// line change at once. A letter of no columns stays where the cursor is.
void ScreenWriter::place_letter(const unsigned char* bytes, std::size_t length, int columns) {
    if (columns > width_ - column_ + 1 && column_ != 1) next_line();
    emit(bytes, length);
    if (columns == 0) return;
    if (columns >= width_ - column_ + 1) {
        line_change(false);
        return;
    }
    column_ = static_cast<std::uint8_t>(column_ + columns);
}

void ScreenWriter::next_line() {
    line_change(column_ == 1);
}

void ScreenWriter::line_change(bool in_first_column) {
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
