// The number syntax, one table: every base prefix with every sign, on the
// boundary values of each base, and then with junk after or inside them.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "console/number_syntax.h"

namespace dicionario::testing {
namespace {

using Value = std::optional<std::int64_t>;
// The table names both limits because the range is lopsided: -max64 exists, while the negation of
// min64 does not fit, so rows write min64 itself.
constexpr std::int64_t max64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
constexpr std::nullopt_t fails = std::nullopt;

struct Row {
    std::string digits;
    Value unsigned_value;  // with no sign or with "+"
    // Kept apart rather than computed from `unsigned_value`: 9223372036854775808 fails without a
    // sign but is min64 with a minus.
    Value negated;         // with "-"
};

// The rows hold for each of the prefixes alike, so a spelling such as 0X gets the full set of
// boundary values just by being listed.
struct Base {
    std::vector<std::string> prefixes;
    std::vector<Row> rows;
    // Put only after the digits in the tests: in front, an x would turn the decimal 7 into the
    // valid x7.
    std::vector<std::string> foreign;  // letters and digits that are no digit of the base
};

// Decimal numbers must fit the signed range. The other bases accept 64 bits as a pattern: sixteen
// F are -1, and a minus turns that into 1, while 8000000000000000 stays min64 with a minus, since
// its negation wraps round to itself. The limit is on the value, not the length: four zeros before
// sixteen F still give -1, but a 1 followed by sixteen zeros needs a 65th bit and fails. The table
// is built at the first call and shared from then on.
const std::vector<Base>& bases() {
    static const std::vector<Base> all = {
        {{""},
         {
             {"0", 0, 0},
             {"7", 7, -7},
             {"007", 7, -7},
             {"65536", 65536, -65536},
             {"9223372036854775807", max64, -max64},
             {"0009223372036854775807", max64, -max64},
             {"9223372036854775808", fails, min64},
             {"9223372036854775809", fails, fails},
             {"18446744073709551615", fails, fails},
             {"18446744073709551616", fails, fails},
             {"99999999999999999999999", fails, fails},
         },
         {"a", "A", "f", "e", "x", "X"}},
        {{"$", "x", "X", "0x", "0X"},
         {
             {"0", 0, 0},
             {"1F", 31, -31},
             {"1f", 31, -31},
             {"aBcDeF", 0xABCDEF, -0xABCDEF},
             {"FFFF", 65535, -65535},
             {"7FFFFFFFFFFFFFFF", max64, -max64},
             {"8000000000000000", min64, min64},
             {"FFFFFFFFFFFFFFFF", -1, 1},
             {"ffffffffffffffff", -1, 1},
             {"0000FFFFFFFFFFFFFFFF", -1, 1},
             {"10000000000000000", fails, fails},
             {"FFFFFFFFFFFFFFFFF", fails, fails},
         },
         {"g", "G", "x", "X", "h"}},
        {{"&"},
         {
             {"0", 0, 0},
             {"17", 15, -15},
             {"777777777777777777777", max64, -max64},
             {"1000000000000000000000", min64, min64},
             {"1777777777777777777777", -1, 1},
             {"01777777777777777777777", -1, 1},
             {"2000000000000000000000", fails, fails},
         },
         {"8", "9", "a"}},
        {{"%"},
         {
             {"0", 0, 0},
             {"101", 5, -5},
             {std::string(63, '1'), max64, -max64},
             {'1' + std::string(63, '0'), min64, min64},
             {std::string(64, '1'), -1, 1},
             {'0' + std::string(64, '1'), -1, 1},
             {'1' + std::string(64, '0'), fails, fails},
         },
         {"2", "9", "a"}},
    };
    return all;
}

const std::vector<std::string> signs = {"", "+", "-"};

// Bytes that no base accepts as a digit.
const std::vector<std::string> junk = {".", "+", "-", "$", "%", "&", "_", "\x7f", "\xc3\xa9", " "};

// Makes a failing token readable: bytes outside the printable range, and the blank, appear as hex,
// so a blank is shown as \x20.
std::string shown(const std::string& token) {
    std::string out;
    for (const char c : token) {
        // Where char is signed, 0xC3 would be negative without the cast, and the shift below would
        // give an index in front of `hex`. As unsigned it gives 12 and 3, the digits C and 3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E) {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return '"' + out + '"';
}

TEST(ParseNumber, EveryPrefixWithEverySignOnTheBoundaries) {
    for (const Base& base : bases()) {
        for (const std::string& prefix : base.prefixes) {
            for (const std::string& sign : signs) {
                for (const Row& row : base.rows) {
                    // The sign stands before the prefix, as in -$1F; the reverse, $-1, is among
                    // the failures in the prompt's examples below.
                    const std::string token = sign + prefix + row.digits;
                    const Value expected = sign == "-" ? row.negated : row.unsigned_value;
                    EXPECT_EQ(parse_number(token), expected) << shown(token);
                }
            }
        }
    }
}

TEST(ParseNumber, JunkAfterOrInsideTheDigitsFails) {
    for (const Base& base : bases()) {
        for (const std::string& prefix : base.prefixes) {
            for (const std::string& sign : signs) {
                for (const Row& row : base.rows) {
                    for (const std::string& byte : base.foreign) {
                        // With no prefix, the row 0 and the byte x make 0x, a bare hexadecimal
                        // prefix, which must fail as well.
                        const std::string after = sign + prefix + row.digits + byte;
                        EXPECT_EQ(parse_number(after), fails) << shown(after);
                    }
                    for (const std::string& byte : junk) {
                        const std::string after = sign + prefix + row.digits + byte;
                        // The byte goes after the first digit: 1F and a dot give 1.F. For a row of
                        // one digit the rest is empty and this is the same token as `after`.
                        const std::string inside =
                            sign + prefix + row.digits.substr(0, 1) + byte + row.digits.substr(1);
                        EXPECT_EQ(parse_number(after), fails) << shown(after);
                        EXPECT_EQ(parse_number(inside), fails) << shown(inside);
                        // In front, a sign or prefix byte may make a valid token.
                        const bool starts_valid =
                            sign.empty() &&
                            (byte == "+" || byte == "-" ||
                             (prefix.empty() && (byte == "$" || byte == "%" || byte == "&")));
                        // Without this, 7 with a minus in front would be expected to fail, though
                        // -7 is a number. The skip goes by the bytes alone, so it also passes over
                        // tokens that are not valid, such as %7. With a sign already there nothing
                        // is skipped: +-7 has to fail.
                        if (starts_valid) continue;
                        const std::string before = byte + sign + prefix + row.digits;
                        EXPECT_EQ(parse_number(before), fails) << shown(before);
                    }
                }
            }
        }
    }
}

TEST(ParseNumber, ASignOrPrefixWithoutDigitsFails) {
    for (const std::string& sign : signs) {
        // The empty prefix adds the empty token, a lone plus and a lone minus. In 0x the zero
        // belongs to the prefix and does not count as a digit.
        for (const char* prefix : {"", "$", "x", "X", "0x", "0X", "%", "&"}) {
            const std::string token = sign + prefix;
            EXPECT_EQ(parse_number(token), fails) << shown(token);
        }
    }
}

TEST(ParseNumber, TheExamplesOfTheNumberPrompt) {
    // Leading zeros do not select a base, so 09 is 9, and a prefix has to be exact and come once:
    // 00x1, x0x1 and $$1 fail. 65536 and 65537 come back whole, with no wrap at 16 bits. Forms
    // known from other languages, 0b101 and 1e3, are not part of the syntax.
    const std::pair<const char*, Value> cases[] = {
        {"007", 7},
        {"+5", 5},
        {"$1F", 31},
        {"x1f", 31},
        {"0X1F", 31},
        {"%101", 5},
        {"&17", 15},
        {"65536", 65536},
        {"65537", 65537},
        {"32768", 32768},
        {"65535", 65535},
        {"$FFFF", 65535},
        {"-9223372036854775808", min64},
        {"9223372036854775807", max64},
        {"-0", 0},
        {"-$1", -1},
        {"0", 0},
        {"09", 9},
        {"9223372036854775808", fails},
        {"1.5", fails},
        {"12a", fails},
        {"5-", fails},
        {"+", fails},
        {"-", fails},
        {"$", fails},
        {"0x", fails},
        {"&8", fails},
        {"%2", fails},
        {"a", fails},
        {"--1", fails},
        {"+-1", fails},
        {"-+1", fails},
        {"$-1", fails},
        {"$+1", fails},
        {"$$1", fails},
        {"0x$1", fails},
        {"00x1", fails},
        {"x0x1", fails},
        {"%$1", fails},
        {"0b101", fails},
        {"1e3", fails},
        {"", fails},
    };
    // These tokens are printable ASCII, so a failure can print them as they are, without `shown`.
    for (const auto& [token, expected] : cases) EXPECT_EQ(parse_number(token), expected) << token;
}

}  // namespace
}  // namespace dicionario::testing
