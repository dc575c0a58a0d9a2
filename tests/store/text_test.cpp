// Texts and their ordering (store/text.h): compare_text, texts_equal and
// upcase_letter, on short texts and on long ones that agree up to the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/text.h"
#include "tests/store/store_view.h"

namespace dicionario::testing {
namespace {

using namespace std::string_literals;

struct Ordered {
    std::string a;
    std::string b;
    int expected;
};

TEST(CompareText, OrdersBytesUnsignedThenShorterFirst) {
    const Ordered cases[] = {
        {"", "", 0},
        {"", "a", -1},
        {"", " ", -1},
        {"a", "a", 0},
        {"a", "b", -1},
        {"B", "a", -1},  // every capital before every small letter
        {"Z", "[", -1},  // 0x5B..0x60 between capitals and small letters
        {"`", "a", -1},
        {"z", "{", -1},  // 0x7B..0x7F after all letters
        {"~", "\x7f", -1},
        {" ", "0", -1},  // blank before digits
        {"9", "A", -1},
        {"z", "\x80", -1},  // bytes from 0x80 after all ASCII
        {"\x7f", "\xc3\xa9", -1},
        {"\x80", "\xff", -1},
        {"a", "ab", -1},  // a text before every longer text beginning with it
        {"abc", "abd", -1},
        {"abd", "abcz", 1},  // the first differing byte decides, not the length
        {"a"s, "a\0"s, -1},  // a zero byte is an ordinary byte
        {"a\0"s, "a\x01"s, -1},
        {"casa", "casa ", -1},
        {"Casa", "casa", -1},
    };
    for (const Ordered& c : cases) {
        SCOPED_TRACE("\"" + c.a + "\" vs \"" + c.b + "\"");
        EXPECT_EQ(compare_text(text(c.a), text(c.b)), c.expected);
        EXPECT_EQ(compare_text(text(c.b), text(c.a)), -c.expected);
        EXPECT_EQ(texts_equal(text(c.a), text(c.b)), c.expected == 0);
    }
}

// The ordering written out byte by byte, as the reference for long texts.
int bytewise_order(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A text whose room past its length holds `filler`, so that a comparison
// that reads one byte too many sees a difference.
Text255 text_over(std::string_view bytes, unsigned char filler) {
    Text255 made;
    made.bytes.fill(filler);
    std::copy(bytes.begin(), bytes.end(), made.bytes.begin());
    made.length = static_cast<std::uint8_t>(bytes.size());
    return made;
}

// `length` bytes, none of them alike in neighbouring places, with a byte
// above 0x7F now and then.
std::string long_text(std::size_t length) {
    std::string made(length, ' ');
    for (std::size_t i = 0; i < length; ++i) {
        made[i] = i % 7 == 6 ? static_cast<char>(0xC3) : static_cast<char>('a' + i % 26);
    }
    return made;
}

std::string with_byte(std::string made, std::size_t at, unsigned char byte) {
    made[at] = static_cast<char>(byte);
    return made;
}

struct LongPair {
    std::string what;
    std::string a;
    std::string b;
    int expected;  // compare_text(a, b)
};

// Texts of 8, 9, 16, 17 and 255 bytes, around the bytes tested one by one:
// equal, apart at the ninth byte, apart at the last byte, apart in both
// places the other way round, apart only in length.
std::vector<LongPair> long_pairs() {
    std::vector<LongPair> pairs;
    for (const std::size_t length : {8, 9, 16, 17, 255}) {
        const std::string base = long_text(length);
        const std::size_t last = length - 1;
        const std::string at = " (" + std::to_string(length) + " bytes)";
        pairs.push_back({"the same" + at, base, base, 0});
        pairs.push_back(
            {"last byte 1 higher" + at, base, with_byte(base, last, base[last] + 1), -1});
        pairs.push_back({"last byte 0x7F against 0x80" + at, with_byte(base, last, 0x7F),
                         with_byte(base, last, 0x80), -1});
        pairs.push_back({"last byte 0x00 against 0xFF" + at, with_byte(base, last, 0x00),
                         with_byte(base, last, 0xFF), -1});
        if (length > 8) {
            pairs.push_back(
                {"ninth byte 1 higher" + at, base, with_byte(base, 8, base[8] + 1), -1});
            pairs.push_back({"ninth byte 0x7F against 0x80" + at, with_byte(base, 8, 0x7F),
                             with_byte(base, 8, 0x80), -1});
        }
        if (length > 9) {
            // The first difference decides, whatever comes after it.
            pairs.push_back({"ninth byte lower, last byte higher" + at,
                             with_byte(with_byte(base, 8, 'A'), last, 0xFF),
                             with_byte(base, last, 0x00), -1});
            pairs.push_back({"tenth byte lower, last byte higher" + at,
                             with_byte(with_byte(base, 9, 'A'), last, 0xFF),
                             with_byte(base, last, 0x00), -1});
        }
        pairs.push_back({"one byte shorter" + at, base.substr(0, last), base, -1});
        if (length < Text255::capacity) {
            pairs.push_back({"one byte longer" + at, base + '\0', base, 1});
        }
    }
    return pairs;
}

TEST(CompareText, LongTextsOrderAsTheirBytesDoInBothFunctions) {
    for (const LongPair& pair : long_pairs()) {
        SCOPED_TRACE(pair.what);
        ASSERT_EQ(bytewise_order(pair.a, pair.b), pair.expected);
        // Each text once with zero bytes and once with 0xFF bytes past its
        // length, against the other with the opposite.
        for (const unsigned char filler : {0x00, 0xFF}) {
            const auto other = static_cast<unsigned char>(~filler);
            const Text255 a = text_over(pair.a, filler);
            const Text255 b = text_over(pair.b, other);
            EXPECT_EQ(compare_text(a, b), bytewise_order(pair.a, pair.b));
            EXPECT_EQ(compare_text(b, a), bytewise_order(pair.b, pair.a));
            EXPECT_EQ(texts_equal(a, b), pair.a == pair.b);
            EXPECT_EQ(texts_equal(b, a), pair.a == pair.b);
            EXPECT_EQ(compare_text(a, a), 0);
            EXPECT_TRUE(texts_equal(b, b));
        }
    }
}

TEST(CompareText, LooksOnlyAtTheFirstLengthBytes) {
    Text255 a = text("abcdef");
    Text255 b = text("abcxyz");
    a.length = 3;
    b.length = 3;
    EXPECT_EQ(compare_text(a, b), 0);
    EXPECT_TRUE(texts_equal(a, b));
    b.length = 4;
    EXPECT_EQ(compare_text(a, b), -1);
    EXPECT_FALSE(texts_equal(a, b));
}

TEST(TextsEqual, IsExactNoFoldingNoTrimming) {
    EXPECT_TRUE(texts_equal(text("casa"), text("casa")));
    EXPECT_FALSE(texts_equal(text("casa"), text("Casa")));
    EXPECT_FALSE(texts_equal(text("casa"), text(" casa")));
    EXPECT_FALSE(texts_equal(text("casa"), text("casa\t")));
    EXPECT_FALSE(texts_equal(text(""), text(" ")));
    EXPECT_TRUE(texts_equal(text(""), text("")));
    EXPECT_FALSE(texts_equal(text("a\0b"s), text("a\0c"s)));
}

TEST(UpcaseLetter, FoldsOnlyAsciiSmallLetters) {
    const std::pair<unsigned char, unsigned char> cases[] = {
        {'a', 'A'},   {'m', 'M'},   {'z', 'Z'},   {'A', 'A'},   {'Z', 'Z'},   {'`', '`'},
        {'{', '{'},   {'@', '@'},   {'[', '['},   {'0', '0'},   {0x00, 0x00}, {0x80, 0x80},
        {0xC3, 0xC3}, {0xE1, 0xE1}, {0xFA, 0xFA}, {0xFF, 0xFF},
    };
    for (const auto& [byte, folded] : cases) {
        EXPECT_EQ(upcase_letter(byte), folded) << "byte " << int{byte};
    }
    int changed = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (upcase_letter(static_cast<unsigned char>(byte)) != byte) ++changed;
    }
    EXPECT_EQ(changed, 26);
}

TEST(Text255, IsAValueCutTo255Bytes) {
    const std::string long_text = std::string(255, 'x') + "yz";
    const Text255 cut = text(long_text);
    EXPECT_EQ(cut.length, 255);
    EXPECT_EQ(str(cut), std::string(255, 'x'));
    EXPECT_EQ(text(std::string(255, 'q')).length, 255);

    Text255 original = text("casa");
    Text255 copy = original;
    copy.bytes[0] = 'm';
    EXPECT_EQ(str(original), "casa");
    EXPECT_EQ(str(copy), "masa");
    copy = text("ab");
    original = copy;
    EXPECT_EQ(str(original), "ab");
    EXPECT_EQ(original.length, 2);
}

}  // namespace
}  // namespace dicionario::testing
