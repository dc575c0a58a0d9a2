// The number syntax of the number prompt (number_syntax.h).
#include "console/number_syntax.h"

#include <limits>

namespace dicionario {

namespace {

// The base that the digits are read in, and how many characters of prefix parse_number drops
// before it reads them.
struct Base {
    unsigned radix;
    std::size_t prefix_length;
};

// Expects the sign already taken off. A leading zero alone does not mean octal: "017" is
// seventeen.
Base base_of(std::string_view digits) noexcept {
    if (digits.empty()) return {10, 0};
    switch (digits[0]) {
        case '$':
        case 'x':
        case 'X':
            return {16, 1};
        case '%':
            return {2, 1};
        case '&':
            return {8, 1};
        case '0':
            if (digits.size() > 1 && (digits[1] == 'x' || digits[1] == 'X')) return {16, 2};
            return {10, 0};
        default:
            return {10, 0};
    }
}

unsigned digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    // Larger than any radix, so the one comparison in parse_number turns away both non-digits and
    // digits too high for the base.
    return std::numeric_limits<unsigned>::max();
}

}  // namespace

std::optional<std::int64_t> parse_number(std::string_view token) noexcept {
    const bool negative = !token.empty() && token[0] == '-';
    if (!token.empty() && (token[0] == '-' || token[0] == '+')) token.remove_prefix(1);
    const Base base = base_of(token);
    token.remove_prefix(base.prefix_length);
    // Nothing is left after an empty token, a lone sign or a bare prefix such as "0x".
    if (token.empty()) return std::nullopt;

    constexpr std::uint64_t largest_positive = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t limit = base.radix != 10 ? std::numeric_limits<std::uint64_t>::max()
                                : negative       ? largest_positive + 1
                                                 : largest_positive;
    std::uint64_t magnitude = 0;
    for (const char c : token) {
        const unsigned digit = digit_value(c);
        if (digit >= base.radix) return std::nullopt;
        // Tested before multiplying, so magnitude never wraps. At the last digit of
        // 9223372036854775808 the bound is 922337203685477579, one less than magnitude, and the
        // token is refused; with "-" the limit is one higher, the bound is 922337203685477580, and
        // it passes.
        if (magnitude > (limit - digit) / base.radix) return std::nullopt;
        magnitude = magnitude * base.radix + digit;
    }
    // Negated while unsigned, where wrapping is defined; negating the lowest value as signed would
    // overflow. "$FFFFFFFFFFFFFFFF" gives -1, and with "-" in front 1.
    return static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
}

}  // namespace dicionario
