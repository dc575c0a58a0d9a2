// A small model of how the program edits and shows UTF-8 letters at a
// terminal, written straight from the rules and kept apart from the code:
//
// - A letter is a well-formed UTF-8 sequence (one that decodes to a code
//   point of at most U+10FFFF, not a surrogate, and encodes back to the
//   same bytes), or else a single byte.
// - A single byte takes one column; a sequence what wcwidth gives in
//   C.UTF-8, and one column where wcwidth calls it unprintable.
// - Backspace takes off the last letter, and with a letter of no columns the
//   ones before it up to the nearest that takes a column; the echo is w BS,
//   w blanks, w BS for its w columns.
// - On the screen a letter is sent whole: on to the next row when it does
//   not fit, a line change at once when it fills the row, and where the
//   cursor stands when it takes no column.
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

// Line assembly of keys that are single bytes (no ESC): the line as handed
// on and the bytes echoed. Enter (CR or LF) ends it with a line feed, 256
// bytes without one end it as they stand.
struct Assembly {
    std::string line;
    std::string echo;
    std::size_t keys_taken = 0;
};

inline Assembly assemble(const std::string& keys) {
    Assembly made;
    for (const char key : keys) {
        if (made.line.size() == 256) break;
        ++made.keys_taken;
        if (key == '\r' || key == '\n') {
            made.line += '\n';
            made.echo += '\n';
            break;
        }
        if (key != '\b' && key != '\x7f') {
            made.line += key;
            made.echo += key;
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
        made.echo += std::string(removed_columns, '\b') + std::string(removed_columns, ' ') +
                     std::string(removed_columns, '\b');
    }
    return made;
}

// The bytes that text gives on a terminal of `width` x `height` with the
// cursor starting at (column, row), by the layer's rules of line changes.
class Screen {
  public:
    Screen(int width, int height, int column, int row)
        : width_(width), height_(height), column_(column), row_(row) {}

    std::string show(const std::string& text) {
        std::string run;
        for (const char byte : text) {
            if (byte == '\b' || byte == '\t' || byte == '\n' || byte == '\r' || byte == '\x1b') {
                place_text(run);
                run.clear();
                special(byte);
            } else {
                run += byte;
            }
        }
        place_text(run);
        return sent_;
    }

  private:
    void special(char byte) {
        switch (byte) {
            case '\b':
                sent_ += '\b';
                if (column_ > 1) --column_;
                break;
            case '\t':
                place_text(std::string(8 - (column_ - 1) % 8, ' '));
                break;
            case '\n':
                line_change(column_ == 1);
                break;
            case '\r':
                if (column_ != 1) sent_ += '\r';
                column_ = 1;
                break;
            default:
                break;
        }
    }

    void place_text(const std::string& run) {
        for (const ModelLetter& letter : letters(run)) place(letter.bytes, columns(letter));
    }

    void place(const std::string& bytes, int columns) {
        if (columns > width_ - column_ + 1 && column_ != 1) line_change(false);
        sent_ += bytes;
        if (columns == 0) return;
        if (columns >= width_ - column_ + 1) {
            line_change(false);
            return;
        }
        column_ += columns;
    }

    void line_change(bool in_first_column) {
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
    std::string sent_;
};

}  // namespace dicionario::testing::letter_model
