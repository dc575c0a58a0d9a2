#include <gtest/gtest.h>

#include <string>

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
