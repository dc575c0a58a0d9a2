// Texts of 0 to 255 bytes and the byte-wise ordering of the store.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dicionario {

// Bytes that the comparisons test one by one before handing the rest of a
// long text to memcmp.
inline constexpr std::size_t text_bytewise = 8;

// A text of 0 to 255 uninterpreted bytes. Copies move `length` bytes only;
// the room past them is no part of the text.
struct Text255 {
    static constexpr std::size_t capacity = 255;

    std::uint8_t length = 0;                    // the bytes of the text, 0 to 255
    std::array<unsigned char, capacity> bytes;  // NOLINT: only `length` bytes are ever read

    Text255() noexcept {}  // NOLINT(modernize-use-equals-default): leaves the room unset
    Text255(const Text255& other) noexcept : length(other.length) {  // NOLINT
        std::memcpy(bytes.data(), other.bytes.data(), length);
    }
    Text255& operator=(const Text255& other) noexcept {
        if (this != &other) {
            length = other.length;
            std::memcpy(bytes.data(), other.bytes.data(), length);
        }
        return *this;
    }
    ~Text255() = default;

    // The text of `view`, cut to its first 255 bytes.
    static Text255 from(std::string_view view) noexcept {
        Text255 text;
        text.length = static_cast<std::uint8_t>(view.size() < capacity ? view.size() : capacity);
        std::memcpy(text.bytes.data(), view.data(), text.length);
        return text;
    }

    [[nodiscard]] std::string_view view() const noexcept {
        return {reinterpret_cast<const char*>(bytes.data()), length};
    }
};

// -1 when a orders before b, 0 when they are the same text, +1 after:
// unsigned bytes in turn, then the shorter text first. Inline, since every
// walk of the store makes one call per entry it visits: the bytes are tested
// one by one from the first, which decides nearly every comparison of words,
// and only a long shared beginning goes on to memcmp, whose wide loads would
// otherwise touch more of the record than the comparison needs.
[[nodiscard]] inline int compare_text(const Text255& a, const Text255& b) noexcept {
    const std::size_t common = a.length < b.length ? a.length : b.length;
    const std::size_t bytewise = common < text_bytewise ? common : text_bytewise;
    for (std::size_t i = 0; i < bytewise; ++i) {
        if (a.bytes[i] != b.bytes[i]) return a.bytes[i] < b.bytes[i] ? -1 : 1;
    }
    if (common > bytewise) {
        const int rest =
            std::memcmp(a.bytes.data() + bytewise, b.bytes.data() + bytewise, common - bytewise);
        if (rest != 0) return rest < 0 ? -1 : 1;
    }
    if (a.length == b.length) return 0;
    return a.length < b.length ? -1 : 1;
}

// Same length and the same bytes; no folding, no trimming. The lengths are
// tested first, then the bytes from the first on, as in compare_text.
[[nodiscard]] inline bool texts_equal(const Text255& a, const Text255& b) noexcept {
    if (a.length != b.length) return false;
    const std::size_t bytewise = a.length < text_bytewise ? a.length : text_bytewise;
    for (std::size_t i = 0; i < bytewise; ++i) {
        if (a.bytes[i] != b.bytes[i]) return false;
    }
    return a.length == bytewise || std::memcmp(a.bytes.data() + bytewise, b.bytes.data() + bytewise,
                                               a.length - bytewise) == 0;
}

// a..z to A..Z; every other byte unchanged.
[[nodiscard]] constexpr unsigned char upcase_letter(unsigned char byte) noexcept {
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - ('a' - 'A')) : byte;
}

}  // namespace dicionario
