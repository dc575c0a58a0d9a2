// Letters as a terminal shows them: the text stays bytes, but at a terminal
// a well-formed UTF-8 sequence is one letter, drawn and rubbed out whole.
//
// Well-formed sequences (shortest form, no surrogates, at most U+10FFFF):
//
//   first byte     second   third    fourth   code points
//   00-7F                                     U+0000..U+007F
//   C2-DF          80-BF                      U+0080..U+07FF
//   E0             A0-BF    80-BF             U+0800..U+0FFF
//   E1-EC, EE-EF   80-BF    80-BF             U+1000..U+CFFF, U+E000..U+FFFF
//   ED             80-9F    80-BF             U+D000..U+D7FF
//   F0             90-BF    80-BF    80-BF    U+10000..U+3FFFF
//   F1-F3          80-BF    80-BF    80-BF    U+40000..U+FFFFF
//   F4             80-8F    80-BF    80-BF    U+100000..U+10FFFF
//
// Every other byte is a letter of its own: C0, C1 and F5-FF, a continuation
// byte (80-BF) that no lead byte claims, and a lead byte whose next byte
// does not continue it.
#pragma once

#include <array>
#include <clocale>  // locale_t
#include <cstddef>
#include <cstdint>

namespace dicionario {

struct Letter {
    enum class Kind : std::uint8_t {
        single,     // one byte: ASCII, or a byte that no sequence claims
        sequence,   // a well-formed sequence of 2 to 4 bytes
        cut_short,  // the bytes end inside a sequence that is well-formed so far
    };
    Kind kind = Kind::single;
    std::uint8_t length = 1;  // bytes taken; for cut_short, all that were there
    char32_t code_point = 0;  // for a sequence; the byte itself for a single
};

// The letter that begins at bytes[0]; `count` is at least 1.
[[nodiscard]] Letter decode_letter(const unsigned char* bytes, std::size_t count) noexcept;

// The code point of the letter of two bytes (lead C2-DF) that begins at
// bytes[0], or 0 when none does: what decode_letter gives for such a
// letter, with fewer tests, for the quick path of accented Latin text.
[[nodiscard]] inline char32_t two_byte_letter(const unsigned char* bytes,
                                              std::size_t count) noexcept {
    constexpr unsigned first_lead = 0xC2;
    constexpr unsigned last_lead = 0xDF;
    constexpr unsigned continuation_mask = 0xC0;
    constexpr unsigned continuation_bits = 0x80;
    if (bytes[0] - first_lead > last_lead - first_lead || count < 2 ||
        (bytes[1] & continuation_mask) != continuation_bits) {
        return 0;
    }
    return ((bytes[0] & 0x1FU) << 6U) | (bytes[1] & 0x3FU);
}

// Where the last letter of bytes[0, count) begins; `count` is at least 1.
// Bytes at the end that begin a sequence without finishing it are letters
// of their own, so the last of them is the last letter.
[[nodiscard]] std::size_t last_letter_start(const unsigned char* bytes, std::size_t count) noexcept;

// How many bytes at the end of bytes[0, count) begin a sequence without
// finishing it: 0 to 3.
[[nodiscard]] std::size_t unfinished_tail(const unsigned char* bytes, std::size_t count) noexcept;

// The columns a letter takes: one for a single byte; for a sequence, what
// the C library's wcwidth gives in the named locale (0 for a combining
// mark, 2 for a wide letter), and one where it calls the letter
// unprintable. Without that locale a letter takes a column per byte. The
// locale is opened on the first look-up and is the thread's current
// locale only during each look-up, so nothing else in the program sees it.
// The widths of letters of two and three bytes (below U+10000: the
// accented Latin letters, the CJK ones and most others) are kept once
// looked up, in a table of 64 KiB whose pages the system gives only as
// letters of their ranges come.
class LetterWidths {
  public:
    // The terminal's: the C.UTF-8 locale. Every member is zero then, so that
    // a static one takes no room in the program file.
    constexpr LetterWidths() noexcept = default;
    explicit constexpr LetterWidths(const char* locale_name) noexcept : locale_name_(locale_name) {}
    ~LetterWidths();
    LetterWidths(const LetterWidths&) = delete;
    LetterWidths& operator=(const LetterWidths&) = delete;

    [[nodiscard]] int columns(const Letter& letter) noexcept;

    // The letter of two bytes with this code point takes one column; false
    // for the code point 0, which two_byte_letter() gives for no letter.
    // The writer's quick path for accented Latin text.
    [[nodiscard]] bool is_one_column(char32_t code_point) noexcept {
        const std::int8_t known = kept_columns_[code_point];
        return known == 2 || (known == 0 && code_point != 0 && learn(code_point) == 1);
    }

  private:
    static constexpr char32_t first_four_byte_letter = 0x10000;

    int learn(char32_t code_point) noexcept;
    int look_up(char32_t code_point) noexcept;

    const char* locale_name_ =
        nullptr;                 // the locale whose wcwidth counts, null for C.UTF-8; set once
    locale_t locale_ = nullptr;  // that locale once opened; null when the system lacks it
    bool opened_ = false;        // the first look-up has tried to open it
    // Each letter below U+10000: its columns plus one, or 0 until looked up.
    std::array<std::int8_t, first_four_byte_letter> kept_columns_{};
};

// The widths of the terminal.
[[nodiscard]] LetterWidths& terminal_letter_widths() noexcept;

}  // namespace dicionario
