// A second, deliberately plain reading of the number syntax, used as the
// oracle of the fuzz targets: the magnitude is gathered in 128 bits, so the
// range tests are simple comparisons instead of overflow checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dicionario::fuzz {

inline int reference_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 99;
}

inline std::optional<std::int64_t> reference_number(std::string_view token) {
    std::size_t at = 0;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        ++at;
    }
    int radix = 10;
    if (at < token.size()) {
        const char c = token[at];
        if (c == '$' || c == 'x' || c == 'X') {
            radix = 16;
            at += 1;
        } else if (c == '%') {
            radix = 2;
            at += 1;
        } else if (c == '&') {
            radix = 8;
            at += 1;
        } else if (c == '0' && at + 1 < token.size() &&
                   (token[at + 1] == 'x' || token[at + 1] == 'X')) {
            radix = 16;
            at += 2;
        }
    }
    if (at == token.size()) return std::nullopt;

    constexpr unsigned __int128 beyond_64_bits = static_cast<unsigned __int128>(1) << 64;
    unsigned __int128 magnitude = 0;
    for (; at < token.size(); ++at) {
        const int digit = reference_digit(token[at]);
        if (digit >= radix) return std::nullopt;
        magnitude = magnitude * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
        if (magnitude >= beyond_64_bits) magnitude = beyond_64_bits;  // too large, stays so
    }
    if (magnitude >= beyond_64_bits) return std::nullopt;

    if (radix == 10) {
        const __int128 value =
            negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
        if (value < INT64_MIN || value > INT64_MAX) return std::nullopt;
        return static_cast<std::int64_t>(value);
    }
    // Bases 16, 8 and 2: the 64 bits are a two's-complement value, which
    // "-" negates (with the wrap that negating the lowest value gives).
    const auto bits = static_cast<std::uint64_t>(magnitude);
    return static_cast<std::int64_t>(negative ? 0 - bits : bits);
}

}  // namespace dicionario::fuzz
