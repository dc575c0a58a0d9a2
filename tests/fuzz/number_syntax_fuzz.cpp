// Fuzz target for the number syntax of the number prompt.
//
// Every input is judged twice:
//  - as a token: parse_number must agree with the plain reference reading,
//    both on whether the token fits and on its value;
//  - as a 64-bit value with a few choices of writing: written in decimal,
//    and with $, x, X, 0x, 0X, % and &, with or without a sign and with
//    leading zeros, it must read back as itself. In bases 16, 8 and 2 the
//    digits give the 64 bits of the value; written with "-" they give the
//    bits of its negation.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console/number_syntax.h"
#include "tests/fuzz/reference_number.h"

namespace {

using dicionario::parse_number;
using dicionario::fuzz::reference_number;

[[noreturn]] void fail(std::string_view what, std::string_view token) {
    std::fprintf(stderr, "%.*s: token \"%.*s\"\n", static_cast<int>(what.size()), what.data(),
                 static_cast<int>(token.size()), token.data());
    std::abort();
}

void expect_value(const std::string& token, std::int64_t expected) {
    const auto value = parse_number(token);
    if (!value) fail("refused", token);
    if (*value != expected) fail("read back as another value", token);
}

template <typename Number>
std::string digits_of(Number number, int radix) {
    std::array<char, 80> room{};
    const auto end = std::to_chars(room.data(), room.data() + room.size(), number, radix).ptr;
    return {room.data(), end};
}

std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

void check_token(std::string_view token) {
    const auto value = parse_number(token);
    const auto expected = reference_number(token);
    if (value.has_value() != expected.has_value()) {
        fail(value ? "accepted, should fail" : "refused, should fit", token);
    }
    if (value && *value != *expected) fail("wrong value", token);
}

void check_round_trips(FuzzedDataProvider& data) {
    const auto value = data.ConsumeIntegral<std::int64_t>();
    const auto zeros = std::string(data.ConsumeIntegralInRange<std::size_t>(0, 70), '0');
    const bool plus = data.ConsumeBool();
    const bool upper_digits = data.ConsumeBool();
    const auto bits = static_cast<std::uint64_t>(value);
    const std::uint64_t negated_bits = 0 - bits;

    // Decimal, the sign in front of the leading zeros.
    if (value < 0) {
        expect_value("-" + zeros + digits_of(negated_bits, 10), value);
    } else {
        expect_value((plus ? "+" : "") + zeros + digits_of(bits, 10), value);
    }

    static constexpr std::array<std::string_view, 7> prefixes = {"$",  "x", "X", "0x",
                                                                 "0X", "%", "&"};
    for (const std::string_view prefix : prefixes) {
        const int radix = prefix == "%" ? 2 : prefix == "&" ? 8 : 16;
        auto written = [&](std::uint64_t magnitude) {
            std::string digits = zeros + digits_of(magnitude, radix);
            return std::string(prefix) + (upper_digits ? upper(digits) : digits);
        };
        expect_value((plus ? "+" : "") + written(bits), value);
        expect_value("-" + written(negated_bits), value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    check_token(std::string_view(reinterpret_cast<const char*>(bytes), size));
    FuzzedDataProvider data(bytes, size);
    check_round_trips(data);
    return 0;
}
