// The number syntax of the number prompt:
//
//   number ::= sign? prefix? digit+
//   sign   ::= "+" | "-"
//   prefix ::= "$" | "x" | "X" | "0x" | "0X"      base 16
//            | "%"                                base 2
//            | "&"                                base 8
//
// Base 10 covers -9223372036854775808 to 9223372036854775807. Bases 16, 8
// and 2 take any magnitude up to 18446744073709551615 as a 64-bit two's-
// complement value, which "-" then negates.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace dicionario {

// The value of the whole token, or nothing when it does not fit the syntax
// or the range.
[[nodiscard]] std::optional<std::int64_t> parse_number(std::string_view token) noexcept;

}  // namespace dicionario
