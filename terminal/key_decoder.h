// Turns the bytes typed at a terminal into keys.
//
// Grammar of what is decoded (ESC is 0x1B; every byte after the first one
// of a key must arrive within 10 ms of the one before it):
//
//   key    ::= 0x7F                          Backspace, delivered as 0x08
//            | ESC tail
//            | byte                          that byte (NUL included)
//   tail   ::= (nothing within 10 ms)        Esc on its own
//            | '[' csi
//            | 'O' ss3
//            | alt                           the Alt combination (special)
//            | ESC tail                      the first Esc is dropped
//            | 0x7F                          the byte 0x7F itself
//            | byte                          that byte, as if typed alone
//   alt    ::= 'a'..'z' | '0'..'9' | '-' | '='
//   csi    ::= '[' last                      [[A .. [[E are F1..F5
//            | params? inter? final
//   params ::= 0x30..0x3F ...                digits, ';', '<' .. '?'
//   inter  ::= 0x20..0x2F ...
//   final  ::= 0x40..0x7E
//   ss3    ::= params final                  a modified key (ESC O 5 Q,
//                                            ESC O 1 ; 5 S): unlisted
//            | last
//   last   ::= byte                          a control byte (0x00..0x1F,
//                                            0x7F) or a byte from 0x80 up
//                                            abandons the sequence
//
// Sequences with a meaning of their own (the bytes after ESC):
//
//   [A OA  cursor up        [H [1~  Home        [2~  Insert
//   [B OB  cursor down      [K [4~  End         [3~  Delete
//   [C OC  cursor right     [5~     Page Up     [G   the character 5
//   [D OD  cursor left      [6~     Page Down        (keypad centre)
//   [[A .. [[E  F1..F5      OP OQ OR OS  F1..F4
//   [15~ [17~ [18~ [19~  F5..F8     [20~ [21~ [23~ [24~  F9..F12
//   [25~ [26~ [28~ [29~ [31~ [32~ [33~ [34~  F13..F20
//
// Any other complete csi or ss3 sequence is an unlisted special key. A
// sequence whose next byte does not come in time yields no key at all. A
// byte that cannot go on a csi sequence (a control byte, say), or a byte
// other than printable ASCII where ss3 or '[[' wants its last byte, or a
// byte that is neither a parameter nor a final byte after the parameters of
// ss3, abandons the sequence, with no key, and is then decoded as the first byte of the
// next key: Enter still ends the line, Ctrl+C is still stored, and a letter
// of several bytes in UTF-8 keeps all of them.
#pragma once

#include <cstdint>

namespace dicionario {

// Where the decoder takes its bytes from.
class TimedByteSource {
  public:
    static constexpr int no_limit = -1;
    static constexpr int timed_out = -1;
    static constexpr int ended = -2;

    // The next byte (0 to 255), waiting at most `wait_ms` milliseconds for
    // it, or as long as it takes with `no_limit`. Otherwise `timed_out`, or
    // `ended` once no byte can come any more.
    virtual int next_byte(int wait_ms) = 0;

  protected:
    TimedByteSource() = default;
    TimedByteSource(const TimedByteSource&) = default;
    TimedByteSource& operator=(const TimedByteSource&) = default;
    ~TimedByteSource() = default;
};

enum class SpecialKey : std::uint8_t {
    cursor_up,
    cursor_down,
    cursor_right,
    cursor_left,
    home,
    end,
    insert,
    delete_key,
    page_up,
    page_down,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
    f13,
    f14,
    f15,
    f16,
    f17,
    f18,
    f19,
    f20,
    alt,       // with the key's byte in `Key::byte`
    unlisted,  // a complete sequence without a meaning here
};

struct Key {
    enum class Kind : std::uint8_t {
        byte,     // `byte` holds it; Backspace is 0x08
        special,  // `special` says which
        escape,   // Esc on its own
        nothing,  // a sequence that stopped before it was complete
        end,      // no more input
    };

    Kind kind = Kind::nothing;
    unsigned char byte = 0;                     // for Kind::byte, and the Alt combination's key
    SpecialKey special = SpecialKey::unlisted;  // for Kind::special

    friend bool operator==(const Key&, const Key&) = default;
};

class KeyDecoder {
  public:
    static constexpr int sequence_wait_ms = 10;

    explicit KeyDecoder(TimedByteSource& source) noexcept : source_(&source) {}
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;

    // Waits as long as it takes for the next key.
    Key read_key();

  private:
    int next_byte(int wait_ms);
    Key after_escape();
    Key control_sequence();
    Key single_shift();
    Key single_shift_with_parameters();
    Key unlisted_or_abandoned(int byte) noexcept;

    TimedByteSource* source_;                // where the bytes come from; set once
    int held_ = TimedByteSource::timed_out;  // a byte that ended a sequence, when >= 0:
                                             // the first byte of the next key
};

}  // namespace dicionario
