// A small model of how the program edits and shows UTF-8 letters at a
// terminal, written straight from the rules and kept apart from the code:
//
// - A letter is a well-formed UTF-8 sequence (one that decodes to a code
//   point of at most U+10FFFF, not a surrogate, and encodes back to the
//   same bytes), or else a single byte.
// - A single byte takes one column; a sequence what wcwidth gives in
//   C.UTF-8, and one column where wcwidth calls it unprintable.
// - Backspace takes off the last letter, and with a letter of no columns the
//   ones before it up to the nearest that takes a column. When that takes
//   a column, the screen rubs out what the removed bytes showed, back to
//   where the first of them began: on its row, w BS, w blanks, w BS for the
//   w columns between; when line changes came between, the columns on the
//   cursor's row so, then ESC [ n A, ESC [ c G, ESC [ K for n line changes
//   back and column c, the row stopping at the top. Where a byte began
//   counts the bytes of a letter not yet finished as letters of one column.
// - On the screen a letter is sent whole: on to the next row when it does
//   not fit, a line change at once when it fills the row, and where the
//   cursor stands when it takes no column; but right after a letter that
//   filled the row (nothing else between), on a screen of two rows or more,
//   it is drawn with that letter on the row above: ESC [ 1 A, ESC [ c G
//   (c the letter's first column), the letter with every zero-width letter
//   after it so far, CR, ESC [ 1 B; while those take at most 32 bytes.
// - A letter is settled once the bytes after it are there to say where it
//   ends (three more); a rub-out, and the end, settle all, a sequence left
//   unfinished being single bytes.
#pragma once

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

namespace dicionario::testing::letter_model {

inline std::string encode(char32_t code) {
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xF0 | (code >> 18));
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

// The code point that `length` bytes at `at` would carry, by their bits.
inline char32_t bits_of(const std::string& text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i)
        code = (code << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return code;
}

struct ModelLetter {
    std::string bytes;
    char32_t code = 0;
    bool sequence = false;
};

inline std::vector<ModelLetter> letters(const std::string& text) {
    std::vector<ModelLetter> all;
    std::size_t at = 0;
    while (at < text.size()) {
        bool found = false;
        for (std::size_t length = 2; length <= 4 && at + length <= text.size(); ++length) {
            const char32_t code = bits_of(text, at, length);
            const bool valid = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF) &&
                               encode(code) == text.substr(at, length);
            if (!valid) continue;
            all.push_back({text.substr(at, length), code, true});
            at += length;
            found = true;
            break;
        }
        if (found) continue;
        all.push_back({text.substr(at, 1), static_cast<unsigned char>(text[at]), false});
        ++at;
    }
    return all;
}

inline int columns(const ModelLetter& letter) {
    if (!letter.sequence) return 1;
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    const locale_t before = ::uselocale(utf8);
    const int width = ::wcwidth(static_cast<wchar_t>(letter.code));
    ::uselocale(before);
    return width < 0 ? 1 : width;
}

// A place on the screen: the line changes made by then, less those that
// rub-outs took back, and the column.
struct Mark {
    long line_count = 0;
    int column = 1;
};

// The bytes that text gives on a terminal of `width` x `height` with the
// cursor starting at (column, row), by the layer's rules of line changes,
// with the rub-outs of Backspace among the text.
class Screen {
  public:
    Screen(int width, int height, int column, int row)
        : width_(width), height_(height), column_(column), row_(row) {}

    // Everything sent so far, the text shown settled.
    std::string show(const std::string& text) {
        pending_ += text;
        settle(false);
        return sent_;
    }

    // Where the next byte shown begins: the pending text settled, on a copy.
    [[nodiscard]] Mark mark() {
        std::string kept;
        kept.swap(sent_);
        Screen copy = *this;
        sent_.swap(kept);
        copy.settle(true);
        return {copy.line_count_, copy.column_};
    }

    void rub_out(Mark from) {
        settle(true);
        edge_.clear();
        const long rows_up = line_count_ - from.line_count;
        if (rows_up == 0) {
            rub_out_columns(column_ - from.column);
            return;
        }
        rub_out_columns(column_ - 1);
        sent_ +=
            "\x1b[" + std::to_string(rows_up) + "A\x1b[" + std::to_string(from.column) + "G\x1b[K";
        row_ = rows_up < row_ ? static_cast<int>(row_ - rows_up) : 1;
        column_ = from.column;
        line_count_ = from.line_count;
    }

    std::string sent() {
        settle(true);
        return sent_;
    }

  private:
    // Sends the letters of the pending text whose end is sure: all of them
    // when `all`, else those with three bytes after them.
    void settle(bool all) {
        std::size_t at = 0;
        for (const ModelLetter& letter : letters(pending_)) {
            if (!all && at + 4 > pending_.size()) break;
            at += letter.bytes.size();
            send(letter);
        }
        pending_.erase(0, at);
    }

    void send(const ModelLetter& letter) {
        if (!letter.sequence && letter.bytes.size() == 1) {
            switch (letter.bytes[0]) {
                case '\b':
                    edge_.clear();
                    sent_ += '\b';
                    if (column_ > 1) --column_;
                    return;
                case '\t':
                    edge_.clear();
                    for (int blanks = 8 - (column_ - 1) % 8; blanks > 0; --blanks) place(" ", 1);
                    edge_.clear();
                    return;
                case '\n':
                    edge_.clear();
                    line_change(column_ == 1);
                    return;
                case '\r':
                    edge_.clear();
                    if (column_ != 1) sent_ += '\r';
                    column_ = 1;
                    return;
                case '\x1b':
                    edge_.clear();
                    return;
                default:
                    break;
            }
        }
        place(letter.bytes, columns(letter));
    }

    void place(const std::string& bytes, int columns) {
        if (columns == 0) {
            if (!edge_.empty() && height_ > 1 && edge_.size() + bytes.size() <= 32) {
                edge_ += bytes;
                sent_ += "\x1b[1A\x1b[" + std::to_string(edge_column_) + "G" + edge_ + "\r\x1b[1B";
                return;
            }
            edge_.clear();
            sent_ += bytes;
            return;
        }
        edge_.clear();
        if (columns > width_ - column_ + 1 && column_ != 1) line_change(false);
        const int first_column = column_;
        sent_ += bytes;
        if (columns >= width_ - column_ + 1) {
            line_change(false);
            edge_ = bytes;
            edge_column_ = first_column;
            return;
        }
        column_ += columns;
    }

    void rub_out_columns(int columns) {
        if (columns <= 0) return;
        sent_ +=
            std::string(columns, '\b') + std::string(columns, ' ') + std::string(columns, '\b');
        column_ -= columns;
    }

    void line_change(bool in_first_column) {
        ++line_count_;
        if (row_ == height_) {
            sent_ += "\n\r";
        } else {
            sent_ += in_first_column ? "\x1b[1B" : "\r\n";
            ++row_;
        }
        column_ = 1;
    }

    int width_;
    int height_;
    int column_;
    int row_;
    long line_count_ = 0;
    std::string edge_;  // the letter that filled the row, with its marks so far
    int edge_column_ = 1;
    std::string pending_;
    std::string sent_;
};

// Line assembly of keys that are single bytes (no ESC): the line as handed
// on, with the echo on `screen` when there is one. Enter (CR or LF) ends it
// with a line feed, 256 bytes without one end it as they stand.
struct Assembly {
    std::string line;
    std::size_t keys_taken = 0;
};

inline Assembly assemble(const std::string& keys, Screen* screen) {
    Assembly made;
    std::vector<Mark> marks;  // where each byte of the line began
    for (const char key : keys) {
        if (made.line.size() == 256) break;
        ++made.keys_taken;
        if (key == '\r' || key == '\n') {
            made.line += '\n';
            if (screen != nullptr) screen->show("\n");
            break;
        }
        if (key != '\b' && key != '\x7f') {
            if (screen != nullptr) marks.push_back(screen->mark());
            made.line += key;
            if (screen != nullptr) screen->show(std::string(1, key));
            continue;
        }
        std::vector<ModelLetter> in_line = letters(made.line);
        int removed_columns = 0;
        while (!in_line.empty()) {
            const ModelLetter last = in_line.back();
            in_line.pop_back();
            made.line.resize(made.line.size() - last.bytes.size());
            removed_columns = columns(last);
            if (removed_columns > 0) break;
        }
        if (screen == nullptr) continue;
        const Mark from = made.line.size() < marks.size() ? marks[made.line.size()] : Mark{};
        marks.resize(made.line.size());
        if (removed_columns > 0) screen->rub_out(from);
    }
    return made;
}

}  // namespace dicionario::testing::letter_model
