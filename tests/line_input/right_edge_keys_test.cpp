// Keys typed at the right edge of a window of 30 columns, where the word
// prompt leaves the cursor in column 21 and ten columns are left: Backspace
// after a letter that filled the row, after a wide letter, over two rows, on
// the bottom row after the screen has scrolled, over a tab inside a row and
// across the edge, and a combining mark after a letter in the last column,
// in the echo and in a listing. Every byte the program writes is checked.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

using screen::cat;

const std::string a_tilde = "\xc3\xa3";
const std::string cjk = "\xe4\xb8\xad";  // two columns
const std::string acute = "\xcc\x81";    // combining, no column
const std::string backspace = "\x7f";

// Up n rows, to column c, and the rest of that row erased.
std::string back_to(int rows_up, int column) {
    return "\x1b[" + std::to_string(rows_up) + "A\x1b[" + std::to_string(column) + "G\x1b[K";
}

// Drawn again with `base` at column c of the row above, then back to column
// 1 of the cursor's row.
std::string drawn_with(const std::string& base, int column) {
    return "\x1b[1A\x1b[" + std::to_string(column) + "G" + base + "\r\x1b[1B";
}

std::string times(int count, const std::string& text) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

struct EdgeCase {
    const char* name;
    std::string keys;    // typed at the word prompt of option 1, Enter included
    std::string echo;    // what they make the program send, Enter's line change included
    std::string listed;  // option 3's line, its line change included
};

const EdgeCase edge_cases[] = {
    {"BackspaceAfterAsciiAtTheEdge", times(10, "a") + backspace + "\r",
     times(10, "a") + "\r\n" + back_to(1, 30) + "\r\n", " chave : " + times(9, "a") + "\r\n"},
    {"BackspaceAfterAccentedLettersUpToTheEdge", times(10, a_tilde) + backspace + "\r",
     times(10, a_tilde) + "\r\n" + back_to(1, 30) + "\r\n",
     " chave : " + times(9, a_tilde) + "\r\n"},
    {"BackspaceAfterAWideLetterThatFilledTheRow", times(8, "y") + cjk + backspace + "\r",
     times(8, "y") + cjk + "\r\n" + back_to(1, 29) + "\r\n", " chave : " + times(8, "y") + "\r\n"},
    {"BackspaceAfterAWideLetterMovedToTheNextRow", times(9, "y") + cjk + backspace + "\r",
     times(9, "y") + "\r\n" + cjk + "\b\b  \b\b" + back_to(1, 30) + "\r\n",
     " chave : " + times(9, "y") + "\r\n"},
    // Three Backspaces: on the second row, then back to the first, then on
    // it; the letter typed next takes column 29 again.
    {"BackspaceAfterBackspaceOverTwoRows", times(10, "b") + "c" + times(3, backspace) + "z\r",
     times(10, "b") + "\r\nc\b \b" + back_to(1, 30) + "\b \bz\r\n",
     " chave : " + times(8, "b") + "z\r\n"},
    // From column 23 the tab gives two blanks.
    {"BackspaceOverATabInsideARow", "ab\tc" + backspace + backspace + "d\r",
     "ab  c\b \b\b\b  \b\bd\r\n", " chave : abd\r\n"},
    // From column 27 the tab gives six blanks: four to the edge, two on the
    // next row.
    {"BackspaceOverATabAcrossTheEdge", "abcdef\tg" + backspace + backspace + "\r",
     "abcdef    \r\n  g\b \b\b\b  \b\b" + back_to(1, 27) + "\r\n", " chave : abcdef\r\n"},
    {"CombiningMarkAfterTheEdgeThenBackspace", times(9, "a") + "e" + acute + backspace + "\r",
     times(9, "a") + "e\r\n" + drawn_with("e" + acute, 30) + back_to(1, 30) + "\r\n",
     " chave : " + times(9, "a") + "\r\n"},
    // The echo breaks after ten letters; in the listing the e is the letter
    // that fills the row.
    {"CombiningMarkAfterTheEdgeInAListing", times(20, "a") + "e" + acute + "\r",
     times(10, "a") + "\r\n" + times(10, "a") + "e" + acute + "\r\n",
     " chave : " + times(20, "a") + "e\r\n" + drawn_with("e" + acute, 30) + "\x1b[1B"},
};

class RightEdgeKeys : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(RightEdgeKeys, ScreenShowsWhatTheLineHolds) {
    const EdgeCase& edge = GetParam();
    PtyOptions options;
    options.columns = 30;
    options.rows = 60;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    session.type("1\r" + edge.keys + "3\r0\r");
    ASSERT_TRUE(session.wait_for(" saindo... \r\n"));
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.transcript(),
              cat({screen::start, screen::menu, "1\r\n", screen::word_prompt, edge.echo,
                   screen::menu, "3\r\n", edge.listed, screen::menu, screen::leaving}));
}

INSTANTIATE_TEST_SUITE_P(Keyboard, RightEdgeKeys, ::testing::ValuesIn(edge_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor starts on the bottom row, so every line change scrolls: the
// letter that filled the row is one row up after the scroll, Backspace goes
// up to it, and the letter typed next fills that row and comes down again.
TEST(RightEdgeKeysAtTheBottom, BackspaceReachesTheRowScrolledUp) {
    PtyOptions options;
    options.columns = 30;
    options.rows = 25;
    options.cursor_row = 25;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    session.type("1\r" + times(10, "a") + backspace + "b\r3\r0\r");
    ASSERT_TRUE(session.wait_for(" saindo... \n\r"));
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string menu = "\n\r" + menu_lines_bottom + number_prompt;
    EXPECT_EQ(session.transcript(),
              cat({screen::start, menu, "1\n\r", word_prompt, times(10, "a"), "\n\r",
                   back_to(1, 30), "b\r\n", "\n\r", menu, "3\n\r", " chave : ", times(9, "a"),
                   "b\n\r", menu, "0\n\r saindo... \n\r"}));
}

}  // namespace
}  // namespace dicionario::testing
