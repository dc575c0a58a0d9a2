#include "terminal/screen_writer.h"

#include <algorithm>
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

std::uint8_t screen_size(int reported, int fallback) {
    if (reported <= 0) return static_cast<std::uint8_t>(fallback);
    return static_cast<std::uint8_t>(std::min(reported, largest_size));
}

}  // namespace

void ScreenWriter::attach(int fd, bool terminal, int width, int height) noexcept {
    fd_ = fd;
    terminal_ = terminal;
    width_ = screen_size(width, 80);
    height_ = screen_size(height, 25);
    column_ = 1;
    row_ = 1;
    used_ = 0;
}

void ScreenWriter::place_cursor(int column, int row) noexcept {
    column_ = static_cast<std::uint8_t>(std::clamp(column, 1, static_cast<int>(width_)));
    row_ = static_cast<std::uint8_t>(std::clamp(row, 1, static_cast<int>(height_)));
}

void ScreenWriter::write(const char* bytes, std::size_t count) {
    const auto* text = reinterpret_cast<const unsigned char*>(bytes);
    const unsigned char* run = text;
    const unsigned char* const end = text + count;
    for (const unsigned char* p = text; p != end; ++p) {
        const unsigned char byte = *p;
        const bool plain = byte != backspace && byte != tab && byte != line_feed &&
                           byte != carriage_return && (byte != escape || !terminal_);
        if (plain) continue;
        send_text(run, static_cast<std::size_t>(p - run));
        run = p + 1;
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
    send_text(run, static_cast<std::size_t>(end - run));
    flush();
}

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

// The results of the write requests are ignored: bytes that cannot be
// written are lost, and nothing is reported.
void ScreenWriter::flush() noexcept {
    write_all(fd_, area_.data(), used_);
    used_ = 0;
}

}  // namespace dicionario
