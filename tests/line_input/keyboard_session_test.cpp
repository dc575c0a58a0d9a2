// Whole sessions typed at a terminal: keyboard input on the program's own
// terminal, and line-mode input from a terminal in its own canonical mode
// with standard output elsewhere.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/program_texts.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

using namespace std::chrono_literals;
using screen::cat;

// Add the key c, add casa = house (with a slip mended by Backspace), list
// everything, look casa up, remove it, list again, leave.
constexpr std::string_view session_keys[] = {
    "1", "\r", "c", "\r",                                           // add a key
    "2", "\r", "c", "a",      "s",      "x", "\x7f",    "a", "\r",  // the word
    "h", "o",  "u", "\x1b[D", "\x1bOP", "s", "\x1b[3~", "e", "\r",  // its translation
    "5", "\r",                                                      // list everything
    "4", "\r", "c", "a",      "s",      "a", "\r",                  // look it up
    "7", "\r", "c", "a",      "s",      "a", "\r",                  // remove it
    "5", "\r",                                                      // list again
    "0", "\r",
};

TEST(KeyboardSession, WholeSessionByteForByte) {
    PtyOptions options;
    options.columns = 80;
    options.rows = 100;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    for (const std::string_view key : session_keys) {
        session.type(key);
        std::this_thread::sleep_for(15ms);
    }
    ASSERT_TRUE(session.wait_for(" saindo... \r\n"));
    EXPECT_EQ(session.wait_exit(), 0);

    const std::string_view menu = screen::menu;
    const std::string_view word = screen::word_prompt;
    EXPECT_EQ(session.transcript(), cat({screen::start,
                                         menu,
                                         "1\r\n",
                                         word,
                                         "c\r\n",
                                         menu,
                                         "2\r\n",
                                         " digite a palavra em portugues : \r\n",
                                         word,
                                         "casx\b \ba\r\n",
                                         " digite a traducao em ingles : \r\n",
                                         word,
                                         "house\r\n",
                                         menu,
                                         "5\r\n",
                                         "\x1b[1B",
                                         " chave : c\r\n",
                                         "   casa = house\r\n",
                                         menu,
                                         "4\r\n",
                                         " digite a palavra : \r\n",
                                         word,
                                         "casa\r\n",
                                         "\x1b[1B",
                                         " chave : c\r\n",
                                         "casa = house\r\n",
                                         menu,
                                         "7\r\n",
                                         " digite a palavra : \r\n",
                                         word,
                                         "casa\r\n",
                                         " palavra removida \r\n",
                                         menu,
                                         "5\r\n",
                                         "\x1b[1B",
                                         " chave : c\r\n",
                                         "   dicionario vazio \r\n",
                                         menu,
                                         screen::leaving}));

    const termios before = session.initial_mode();
    const termios after = session.mode();
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

PtyOptions line_mode() {
    PtyOptions options;
    options.stdout_on_terminal = false;
    return options;
}

// The terminal edits and echoes each line itself and hands it on at Enter;
// the program echoes nothing, and its output is the redirected text.
TEST(LineModeInput, TerminalEchoesAndEditsTheProgramDoesNot) {
    PtySession session(line_mode());
    session.type(
        "1\nc\n2\ncasx\x7f"
        "a\nhouse\n5\n4\ncasa\n0\n");
    EXPECT_EQ(session.wait_exit(), 0);

    const std::string menu = menu_text();
    EXPECT_EQ(session.out_text(),
              cat({menu, " digite a palavra : ", menu, " digite a palavra em portugues : \n",
                   " digite a palavra : ", " digite a traducao em ingles : \n",
                   " digite a palavra : ", menu, "\n chave : c\n   casa = house\n", menu,
                   " digite a palavra : \n", " digite a palavra : ", "\n chave : c\ncasa = house\n",
                   menu, " saindo... \n"}));
    // Only the terminal's own echo reaches the terminal: no query, no start
    // sequences, no echo by the program.
    EXPECT_EQ(session.transcript(),
              "1\r\nc\r\n2\r\ncasx\b \ba\r\nhouse\r\n5\r\n4\r\ncasa\r\n0\r\n");
    const termios mode = session.mode();
    EXPECT_NE(mode.c_lflag & ICANON, 0U);
    EXPECT_NE(mode.c_lflag & ECHO, 0U);
}

// Standard output on a terminal of its own, standard input on another one
// in its canonical mode: the keys come from the input terminal, which
// echoes and edits them itself; the program echoes nothing on either.
TEST(LineModeInput, OutputOnAnotherTerminalGetsNoEcho) {
    PtyOptions options;
    options.rows = 60;
    options.stdin_on_other_terminal = true;
    PtySession session(options);
    // Nobody answers the query, which went to the input terminal.
    ASSERT_TRUE(session.wait_for(screen::number_prompt));
    session.type_other(
        "1\ncasx\x7f"
        "a\n3\n0\n");
    EXPECT_EQ(session.wait_exit(), 0);

    // A menu after a prompt opens with a line change after text.
    const std::string_view menu = screen::menu;
    const std::string menu_after_prompt = cat({"\r\n", menu.substr(4)});
    EXPECT_EQ(session.transcript(),
              cat({"\x1b[H\x1b[m", menu, screen::word_prompt, menu_after_prompt,
                   " chave : casa\r\n", menu, " saindo... \r\n"}));
    EXPECT_EQ(session.other_transcript(), "\x1b[6n1\r\ncasx\b \ba\r\n3\r\n0\r\n");
}

// The end-of-file key gives a read of no bytes, which is not the end of
// input: the program reads on.
TEST(LineModeInput, EndOfFileKeyIsNotTheEndOfInput) {
    PtySession session(line_mode());
    session.type("\x04");
    session.type("3\n\x04");
    session.type("0\n");
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string menu = menu_text();
    EXPECT_EQ(session.out_text(), cat({menu, " lista vazia \n", menu, " saindo... \n"}));
}

// Waits until the program's standard output (a pipe here) holds `text`.
bool output_shows(PtySession& session, std::string_view text) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (session.out_text().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Ctrl+C is the terminal's own signal key in line mode, as the terminal
// was left as it was found. It is typed once the program is reading, so
// that the program is the terminal's foreground process by then.
TEST(LineModeInput, SignalKeysStayTheTerminals) {
    PtySession session(line_mode());
    ASSERT_TRUE(output_shows(session, screen::number_prompt));
    session.type("\x03");
    EXPECT_EQ(session.wait_exit(), 128 + SIGINT);
}

}  // namespace
}  // namespace dicionario::testing
