// Keys from the bytes of a terminal, by the grammar of key_decoder.h.
#include "terminal/key_decoder.h"

#include "runtime/control_bytes.h"
namespace dicionario {

namespace {

using control::backspace;
using control::delete_byte;
using control::escape;

constexpr int longest_number = 2;  // digits of the longest listed parameter

constexpr Key byte_key(int byte) noexcept {
    return {Key::Kind::byte, static_cast<unsigned char>(byte), SpecialKey::unlisted};
}

constexpr Key special_key(SpecialKey special, int byte = 0) noexcept {
    return {Key::Kind::special, static_cast<unsigned char>(byte), special};
}

constexpr Key no_key{Key::Kind::nothing, 0, SpecialKey::unlisted};
constexpr Key escape_key{Key::Kind::escape, 0, SpecialKey::unlisted};
constexpr Key end_key{Key::Kind::end, 0, SpecialKey::unlisted};

constexpr bool is_alt_key(int byte) noexcept {
    return (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-' ||
           byte == '=';
}

constexpr bool is_parameter(int byte) noexcept {
    return byte >= 0x30 && byte <= 0x3F;
}
constexpr bool is_intermediate(int byte) noexcept {
    return byte >= 0x20 && byte <= 0x2F;
}
constexpr bool is_final(int byte) noexcept {
    return byte >= 0x40 && byte <= 0x7E;
}
// Only printable ASCII can be the last byte of ESC O or ESC [ [. Any other
// byte (Enter, Backspace, Esc, Ctrl+C, the first byte of a UTF-8 letter)
// ends the sequence being read and is a key of its own.
constexpr bool is_printable_ascii(int byte) noexcept {
    return byte >= 0x20 && byte < delete_byte;
}

constexpr SpecialKey add(SpecialKey first, int offset) noexcept {
    return static_cast<SpecialKey>(static_cast<int>(first) + offset);
}

// ESC [ number ~
constexpr SpecialKey numbered_key(int number) noexcept {
    switch (number) {
        case 1:
            return SpecialKey::home;
        case 2:
            return SpecialKey::insert;
        case 3:
            return SpecialKey::delete_key;
        case 4:
            return SpecialKey::end;
        case 5:
            return SpecialKey::page_up;
        case 6:
            return SpecialKey::page_down;
        case 15:
            return SpecialKey::f5;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return add(SpecialKey::f6, number - 17);
        case 23:
        case 24:
        case 25:
        case 26:
            return add(SpecialKey::f11, number - 23);
        case 28:
        case 29:
            return add(SpecialKey::f15, number - 28);
        case 31:
        case 32:
        case 33:
        case 34:
            return add(SpecialKey::f17, number - 31);
        default:
            return SpecialKey::unlisted;
    }
}

// ESC [ final, with no parameter
constexpr Key bare_final_key(int final) noexcept {
    switch (final) {
        case 'A':
            return special_key(SpecialKey::cursor_up);
        case 'B':
            return special_key(SpecialKey::cursor_down);
        case 'C':
            return special_key(SpecialKey::cursor_right);
        case 'D':
            return special_key(SpecialKey::cursor_left);
        case 'H':
            return special_key(SpecialKey::home);
        case 'K':
            return special_key(SpecialKey::end);
        case 'G':
            return byte_key('5');
        default:
            return special_key(SpecialKey::unlisted);
    }
}

}  // namespace

Key KeyDecoder::read_key() {
    const int byte = next_byte(TimedByteSource::no_limit);
    if (byte < 0) return end_key;
    if (byte == delete_byte) return byte_key(backspace);
    if (byte == escape) return after_escape();
    return byte_key(byte);
}

int KeyDecoder::next_byte(int wait_ms) {
    if (held_ >= 0) {
        const int byte = held_;
        held_ = TimedByteSource::timed_out;
        return byte;
    }
    return source_->next_byte(wait_ms);
}

Key KeyDecoder::after_escape() {
    while (true) {
        const int byte = next_byte(sequence_wait_ms);
        // At the end of input the Esc stands alone; the end shows with the
        // next key.
        if (byte < 0) return escape_key;
        if (byte == escape) continue;  // the first Esc is dropped
        if (byte == '[') return control_sequence();
        if (byte == 'O') return single_shift();
        if (is_alt_key(byte)) return special_key(SpecialKey::alt, byte);
        return byte_key(byte);  // 0x7F included: after Esc it is no Backspace
    }
}

Key KeyDecoder::control_sequence() {
    int byte = next_byte(sequence_wait_ms);
    if (byte < 0) return no_key;
    if (byte == '[') {
        byte = next_byte(sequence_wait_ms);
        if (byte < 0) return no_key;
        if (byte >= 'A' && byte <= 'E') return special_key(add(SpecialKey::f1, byte - 'A'));
        return unlisted_or_abandoned(byte);
    }

    // Only a number of one or two digits, without a leading zero, can make
    // a listed sequence.
    int number = 0;
    int digits = 0;
    bool listable = true;
    for (; is_parameter(byte); byte = next_byte(sequence_wait_ms)) {
        if (byte >= '0' && byte <= '9' && digits < longest_number &&
            !(digits == 0 && byte == '0')) {
            number = number * 10 + (byte - '0');
            ++digits;
        } else {
            listable = false;
        }
    }
    for (; is_intermediate(byte); byte = next_byte(sequence_wait_ms)) listable = false;
    if (byte < 0) return no_key;
    if (!is_final(byte)) {
        held_ = byte;
        return no_key;
    }
    if (!listable) return special_key(SpecialKey::unlisted);
    if (digits == 0) return bare_final_key(byte);
    return special_key(byte == '~' ? numbered_key(number) : SpecialKey::unlisted);
}

Key KeyDecoder::single_shift() {
    const int byte = next_byte(sequence_wait_ms);
    if (byte < 0) return no_key;
    if (is_parameter(byte)) return single_shift_with_parameters();
    if (byte >= 'A' && byte <= 'D') return special_key(add(SpecialKey::cursor_up, byte - 'A'));
    if (byte >= 'P' && byte <= 'S') return special_key(add(SpecialKey::f1, byte - 'P'));
    return unlisted_or_abandoned(byte);
}

// ESC O, a parameter byte already read, more of them and a final byte: what
// some terminals send for a function key with Alt, Ctrl or Shift held. It
// is one key, and names none listed.
Key KeyDecoder::single_shift_with_parameters() {
    int byte = next_byte(sequence_wait_ms);
    while (is_parameter(byte)) byte = next_byte(sequence_wait_ms);
    if (byte < 0) return no_key;
    if (is_final(byte)) return special_key(SpecialKey::unlisted);
    held_ = byte;
    return no_key;
}

// The last byte of ESC O or ESC [ [ that names no key: an unlisted key, or,
// for a byte other than printable ASCII, no key, and the byte is decoded
// next.
Key KeyDecoder::unlisted_or_abandoned(int byte) noexcept {
    if (is_printable_ascii(byte)) return special_key(SpecialKey::unlisted);
    held_ = byte;
    return no_key;
}

}  // namespace dicionario
