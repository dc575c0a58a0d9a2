// UTF-8 letters at a terminal (terminal/letters.cpp): decoding, where the
// last letter begins, unfinished tails, and the columns a letter takes.
#include "terminal/letters.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace dicionario::testing {
namespace {

// Checks UTF-8 letter decoding and column widths against tables of byte strings. bytes_of and
// decode turn a std::string into the pointer and size the library takes, so a NUL byte counts like
// any other; the pointer is only lent, and the string must outlive it. The decoder tests compare
// kind, length and code point, then the start of the last letter and the length of an unfinished
// tail. The width tests feed decoded letters to a LetterWidths, with the UTF-8 locale and with a
// name that does not exist. SCOPED_TRACE names the table row in a failure, as the rows share one
// set of expectations.
const unsigned char* bytes_of(const std::string& text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

// The size matters as much as the bytes: C3 at the end of the string is cut_short, while C2
// followed by 7F is a single, because the next byte is there and does not fit.
Letter decode(const std::string& text) {
    return decode_letter(bytes_of(text), text.size());
}

using Kind = Letter::Kind;

// One row of the decoder's table. A malformed sequence gives up just its first byte, so E0 9F BF
// is expected as a single of length 1, not as one bad letter of three bytes.
struct DecodeCase {
    const char* name;
    // A literal converted to std::string ends at its first NUL, which is why the NUL row builds
    // its string by count.
    std::string bytes;
    Kind kind;
    // Bytes taken from the front. For a cut_short row it is the number of bytes at hand, such as 3
    // for F0 90 80.
    int length;
    // For a single this is the byte's own value, even when the byte is invalid, as with FF. The 0
    // in the cut_short rows is not compared.
    char32_t code_point;
};

// Every row of the table of well-formed sequences at both ends of its
// ranges, and each just outside them.
const DecodeCase decode_cases[] = {
    {"ASCII", "A", Kind::single, 1, 'A'},
    {"NUL", std::string(1, '\0'), Kind::single, 1, 0},
    {"DEL", "\x7f", Kind::single, 1, 0x7F},
    // C2-DF 80-BF
    {"C2 80, the first of two bytes", "\xc2\x80", Kind::sequence, 2, 0x80},
    {"DF BF, the last of two bytes", "\xdf\xbf", Kind::sequence, 2, 0x7FF},
    {"c with cedilla", "\xc3\xa7", Kind::sequence, 2, 0xE7},
    {"C2 then 7F", "\xc2\x7f", Kind::single, 1, 0xC2},
    {"C2 then C0", "\xc2\xc0", Kind::single, 1, 0xC2},
    {"DF then an ASCII byte",
     "\xdf"
     "a",
     Kind::single, 1, 0xDF},
    {"overlong C0 80", "\xc0\x80", Kind::single, 1, 0xC0},
    {"overlong C1 BF", "\xc1\xbf", Kind::single, 1, 0xC1},
    // E0 A0-BF 80-BF
    {"E0 A0 80", "\xe0\xa0\x80", Kind::sequence, 3, 0x800},
    {"E0 BF BF", "\xe0\xbf\xbf", Kind::sequence, 3, 0xFFF},
    {"overlong E0 9F BF", "\xe0\x9f\xbf", Kind::single, 1, 0xE0},
    {"overlong E0 80 80", "\xe0\x80\x80", Kind::single, 1, 0xE0},
    {"E0 A0 then C0", "\xe0\xa0\xc0", Kind::single, 1, 0xE0},
    // E1-EC 80-BF 80-BF
    {"E1 80 80", "\xe1\x80\x80", Kind::sequence, 3, 0x1000},
    {"EC BF BF", "\xec\xbf\xbf", Kind::sequence, 3, 0xCFFF},
    {"E1 7F 80", "\xe1\x7f\x80", Kind::single, 1, 0xE1},
    {"EC 80 7F", "\xec\x80\x7f", Kind::single, 1, 0xEC},
    // ED 80-9F 80-BF
    {"ED 80 80", "\xed\x80\x80", Kind::sequence, 3, 0xD000},
    {"ED 9F BF", "\xed\x9f\xbf", Kind::sequence, 3, 0xD7FF},
    {"surrogate ED A0 80", "\xed\xa0\x80", Kind::single, 1, 0xED},
    {"surrogate ED BF BF", "\xed\xbf\xbf", Kind::single, 1, 0xED},
    // EE-EF 80-BF 80-BF
    {"EE 80 80", "\xee\x80\x80", Kind::sequence, 3, 0xE000},
    {"EF BF BF", "\xef\xbf\xbf", Kind::sequence, 3, 0xFFFF},
    {"EF BF then C0", "\xef\xbf\xc0", Kind::single, 1, 0xEF},
    // F0 90-BF 80-BF 80-BF
    {"F0 90 80 80", "\xf0\x90\x80\x80", Kind::sequence, 4, 0x10000},
    {"F0 BF BF BF", "\xf0\xbf\xbf\xbf", Kind::sequence, 4, 0x3FFFF},
    {"overlong F0 8F BF BF", "\xf0\x8f\xbf\xbf", Kind::single, 1, 0xF0},
    {"F0 90 80 then 7F", "\xf0\x90\x80\x7f", Kind::single, 1, 0xF0},
    // F1-F3 80-BF 80-BF 80-BF
    {"F1 80 80 80", "\xf1\x80\x80\x80", Kind::sequence, 4, 0x40000},
    {"F3 BF BF BF", "\xf3\xbf\xbf\xbf", Kind::sequence, 4, 0xFFFFF},
    {"F1 C0 80 80", "\xf1\xc0\x80\x80", Kind::single, 1, 0xF1},
    // F4 80-8F 80-BF 80-BF
    {"F4 80 80 80", "\xf4\x80\x80\x80", Kind::sequence, 4, 0x100000},
    {"F4 8F BF BF, the last code point", "\xf4\x8f\xbf\xbf", Kind::sequence, 4, 0x10FFFF},
    {"above U+10FFFF, F4 90 80 80", "\xf4\x90\x80\x80", Kind::single, 1, 0xF4},
    {"above U+10FFFF, F5 80 80 80", "\xf5\x80\x80\x80", Kind::single, 1, 0xF5},
    {"FF", "\xff", Kind::single, 1, 0xFF},
    // Continuation bytes that no lead byte claims.
    {"stray 80", "\x80", Kind::single, 1, 0x80},
    {"stray BF", "\xbf\xbf", Kind::single, 1, 0xBF},
    // Sequences that the bytes end inside.
    {"C3 alone", "\xc3", Kind::cut_short, 1, 0},
    {"E0 A0 alone", "\xe0\xa0", Kind::cut_short, 2, 0},
    {"ED 9F alone", "\xed\x9f", Kind::cut_short, 2, 0},
    {"F0 90 80 alone", "\xf0\x90\x80", Kind::cut_short, 3, 0},
    {"F4 8F alone", "\xf4\x8f", Kind::cut_short, 2, 0},
    {"cut surrogate ED A0", "\xed\xa0", Kind::single, 1, 0xED},
    {"cut overlong E0 9F", "\xe0\x9f", Kind::single, 1, 0xE0},
    {"cut above U+10FFFF, F4 90", "\xf4\x90", Kind::single, 1, 0xF4},
    {"C0 alone", "\xc0", Kind::single, 1, 0xC0},
    {"F5 alone", "\xf5", Kind::single, 1, 0xF5},
};

TEST(LetterDecoder, DecodesByTheTableOfWellFormedSequences) {
    for (const DecodeCase& c : decode_cases) {
        SCOPED_TRACE(c.name);
        const Letter letter = decode(c.bytes);
        EXPECT_EQ(letter.kind, c.kind);
        EXPECT_EQ(letter.length, c.length);
        // A sequence that the bytes end inside has no code point yet, so only its kind and length
        // are checked.
        if (c.kind != Kind::cut_short) {
            EXPECT_EQ(static_cast<std::uint32_t>(letter.code_point),
                      static_cast<std::uint32_t>(c.code_point));
        }
    }
}

// The letter is decoded from the first bytes; what follows it stays.
TEST(LetterDecoder, TakesOnlyTheFirstLetter) {
    // C3 A7 decodes as 3 * 64 + 39 = 231, which is E7. The second letter is well formed too, so a
    // decoder that ran on would show up in the length.
    const Letter letter = decode("\xc3\xa7\xc3\xa3");
    EXPECT_EQ(letter.kind, Kind::sequence);
    EXPECT_EQ(letter.length, 2);
    EXPECT_EQ(static_cast<std::uint32_t>(letter.code_point), 0xE7U);
}

// The quick decoding of letters of two bytes gives what the whole decoder
// gives, for every pair of bytes, and nothing for a single byte.
TEST(LetterDecoder, TwoByteLettersDecodeAsTheWholeDecoderDoes) {
    // The counters are int because an unsigned char can never exceed 0xFF, and the loop would not
    // end.
    for (int first = 0; first <= 0xFF; ++first) {
        for (int second = 0; second <= 0xFF; ++second) {
            // Braces refuse to narrow an int to char without the casts. The list makes a string of
            // exactly two bytes, also when one of them is 0.
            const std::string bytes = {static_cast<char>(first), static_cast<char>(second)};
            const Letter letter = decode(bytes);
            // 0 means that the pair is no letter of two bytes. It cannot be mistaken for one,
            // since the smallest such letter is U+0080. Both "ab", a single first, and E0 A0, cut
            // short, expect 0.
            const char32_t expected =
                letter.kind == Kind::sequence && letter.length == 2 ? letter.code_point : 0;
            // ASSERT stops at the first wrong pair; a wrong range could otherwise report
            // thousands. The message gives the two bytes in decimal.
            ASSERT_EQ(static_cast<std::uint32_t>(two_byte_letter(bytes_of(bytes), 2)),
                      static_cast<std::uint32_t>(expected))
                << first << " " << second;
        }
        // Round brackets choose the constructor of count and character; braces would make a string
        // of two bytes.
        const std::string alone(1, static_cast<char>(first));
        EXPECT_EQ(static_cast<std::uint32_t>(two_byte_letter(bytes_of(alone), 1)), 0U) << first;
    }
}

// Shared by the next two tests, which read the expected number differently.
struct PositionCase {
    const char* name;
    std::string bytes;
    // An index from the front for last_letter_start, but a count of bytes from the end for
    // unfinished_tail: "a", E2, 82 gives 2 in both, once as the position of 82 and once as the
    // length of E2 82.
    std::size_t expected;
};

// The answer has to agree with decoding from the front. In F0 90 80 80 80 the first four bytes
// make a letter, so the fifth stands alone at index 4. Bytes that form no finished letter count
// one by one, so ED A0 80 gives 2. A combining mark is a letter of its own here, whatever its
// width.
TEST(LetterDecoder, FindsWhereTheLastLetterBegins) {
    const PositionCase cases[] = {
        {"one ASCII byte", "a", 0},
        {"ASCII", "abc", 2},
        {"a letter of two bytes", "a\xc3\xa7", 1},
        {"a letter of three bytes", "\xe4\xb8\xad", 0},
        {"a letter of four bytes", "x\xf0\x9f\x98\x80", 1},
        {"a stray byte after a letter", "\xc3\xa7\xa7", 2},
        {"stray bytes only", "\x80\x80\x80\x80", 3},
        {"a lead byte at the end", "a\xc3", 1},
        {"a sequence still being typed", "a\xe2\x82", 2},
        {"a combining mark", "e\xcc\x81", 1},
        {"an invalid lead before continuation bytes", "\xc0\x80", 1},
        {"a surrogate", "\xed\xa0\x80", 2},
        {"five continuation bytes after a lead", "\xf0\x90\x80\x80\x80", 4},
        // The last continuation byte, BF, ends many letters.
        {"an inverted question mark, C2 BF", "a\xc2\xbf", 1},
        {"y with diaeresis, C3 BF", "a\xc3\xbf", 1},
        {"Cyrillic pe, D0 BF", "a\xd0\xbf", 1},
        {"Greek omicron, CE BF", "a\xce\xbf", 1},
        {"U+FFFF, EF BF BF", "a\xef\xbf\xbf", 1},
        {"U+10FFFF's neighbour F3 BF BF BF", "a\xf3\xbf\xbf\xbf", 1},
        {"a stray BF", "a\xbf", 1},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(last_letter_start(bytes_of(c.bytes), c.bytes.size()), c.expected);
    }
}

// Only a tail that more bytes could still complete counts. E2 82 gives 2, but E0 80 gives 0,
// because 80 can never follow E0, and a finished letter or stray continuation bytes leave nothing
// to wait for.
TEST(LetterDecoder, FindsTheUnfinishedSequenceAtTheEnd) {
    const PositionCase cases[] = {
        {"nothing", "", 0},
        {"ASCII", "ab", 0},
        {"a lead byte", "a\xc3", 1},
        {"two of three bytes", "a\xe2\x82", 2},
        {"three of four bytes", "\xf0\x9f\x98", 3},
        {"a finished letter", "\xc3\xa7", 0},
        {"a finished letter of four bytes", "\xf0\x9f\x98\x80", 0},
        {"a lead that cannot be continued so", "\xe0\x80", 0},
        {"stray continuation bytes", "\xa7\xa7\xa7", 0},
        {"a lead byte after a finished letter", "\xc3\xa7\xc3", 1},
        {"a byte that is never a lead", "a\xff", 0},
        {"two of three bytes ending in BF", "a\xe0\xbf", 2},
        {"three of four bytes ending in BF", "\xf0\xbf\xbf", 3},
        {"a finished letter ending in BF", "\xd0\xbf", 0},
    };
    for (const PositionCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unfinished_tail(bytes_of(c.bytes), c.bytes.size()), c.expected);
    }
}

// One letter and its columns under both kinds of LetterWidths.
struct WidthCase {
    const char* name;
    std::string bytes;
    // A letter that cannot be printed, such as C2 80, and a byte that is no letter still take one
    // column; only the combining mark takes none.
    int in_utf8;
    // Equal to the number of bytes in the row, so even the combining mark takes 2.
    int without_locale;
};

const WidthCase width_cases[] = {
    {"ASCII", "a", 1, 1},
    {"e acute in two bytes", "\xc3\xa9", 1, 2},
    {"a combining acute", "\xcc\x81", 0, 2},
    {"a CJK letter", "\xe4\xb8\xad", 2, 3},
    {"an emoji", "\xf0\x9f\x98\x80", 2, 4},
    {"a C1 control, unprintable", "\xc2\x80", 1, 2},
    {"a stray byte", "\xff", 1, 1},
    {"a lead byte alone", "\xc3", 1, 1},
    // Where the sequences change length: two bytes up to U+07FF, three up
    // to U+FFFF, four from U+10000.
    {"U+07FF", "\xdf\xbf", 1, 2},
    {"U+0800", "\xe0\xa0\x80", 1, 3},
    {"U+FFFD", "\xef\xbf\xbd", 1, 3},
    {"U+10000", "\xf0\x90\x80\x80", 1, 4},
};

// Each letter twice: the second time from what the first look-up kept.
TEST(LetterWidths, ColumnsInTheUtf8Locale) {
    // One object serves both rounds; a new one in each round would never reach the second look-up.
    LetterWidths widths("C.UTF-8");
    for (int round = 0; round < 2; ++round) {
        for (const WidthCase& c : width_cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(widths.columns(decode(c.bytes)), c.in_utf8) << "round " << round;
        }
    }
}

TEST(LetterWidths, TheTerminalCountsInTheUtf8Locale) {
    for (const WidthCase& c : width_cases) {
        SCOPED_TRACE(c.name);
        // The rows and expectations are those of the test above, so the widths used for the
        // terminal cannot drift from a LetterWidths made for C.UTF-8.
        EXPECT_EQ(terminal_letter_widths().columns(decode(c.bytes)), c.in_utf8);
    }
}

TEST(LetterWidths, WithoutTheLocaleALetterTakesAColumnPerByte) {
    // A name no system should have, so that loading the locale fails and the count by bytes takes
    // over. The second round checks that the fallback holds for repeated letters too.
    LetterWidths widths("xx_XX.no-such-locale");
    for (int round = 0; round < 2; ++round) {
        for (const WidthCase& c : width_cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(widths.columns(decode(c.bytes)), c.without_locale) << "round " << round;
        }
    }
}

// The locale is current only during the look-up: the thread's locale and
// the program's global one are as they were.
TEST(LetterWidths, LeavesTheProgramsLocaleAlone) {
    // A null argument only asks for the thread's locale and changes nothing.
    const locale_t thread_before = ::uselocale(nullptr);
    // Copied into a string, since a later setlocale call may overwrite the text that the pointer
    // refers to.
    const std::string global_before = std::setlocale(LC_ALL, nullptr);
    // Made after both readings, so a change left behind by the constructor would be noticed as
    // well as one left by the look-up.
    LetterWidths widths("C.UTF-8");
    // The 2 proves that the UTF-8 locale was really used; the fallback would give 3, and the
    // checks below would then prove little.
    EXPECT_EQ(widths.columns(decode("\xe4\xb8\xad")), 2);
    EXPECT_EQ(::uselocale(nullptr), thread_before);
    EXPECT_EQ(std::string(std::setlocale(LC_ALL, nullptr)), global_before);
    // A program starts in the "C" locale, where a character is one byte at most. A UTF-8 locale
    // left current would raise this.
    EXPECT_EQ(MB_CUR_MAX, 1U);
}

}  // namespace
}  // namespace dicionario::testing
