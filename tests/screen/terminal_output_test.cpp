// Line changes and line breaks, byte for byte, on a terminal and when
// output is redirected. Input comes from a pipe, so nothing is echoed and
// the output after a prompt continues on its row.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_texts.h"
#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

// The transcript of a run on a terminal of `columns` x `rows` whose input
// comes from a pipe (no query reply: the output starts top-left).
std::string screen_of(const std::string& input, unsigned short columns, unsigned short rows) {
    PtyOptions options;
    options.columns = columns;
    options.rows = rows;
    options.stdin_on_terminal = false;
    options.input_file_text = input;
    PtySession session(options);
    EXPECT_EQ(session.wait_exit(), 0);
    return session.transcript();
}

const std::string key51(51, 'a');    // " chave : " after the prompt: exactly 80 columns
const std::string key150(150, 'b');  // " chave : " from column 1: 159 columns
const std::string two_keys_listed = "1\n" + key51 + "\n1\n" + key150 + "\n3\n0\n";

TEST(TerminalOutput, LineChangesAndBreaksOnATerminal) {
    const std::string expected =
        // Row 1: the empty line is a cursor movement.
        "\x1b[H\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt + word_prompt +
        // After text: CR LF.
        "\r\n" + menu_lines_crlf + number_prompt + word_prompt +  //
        "\r\n" + menu_lines_crlf + number_prompt +
        // Exactly to the right edge: the line change comes at once, and the
        // line's own end makes an empty row.
        " chave : " + key51 + "\r\n\x1b[1B" +
        // Longer than the row: broken after 80 columns.
        " chave : " + std::string(71, 'b') + "\r\n" + std::string(79, 'b') + "\r\n" +  //
        "\x1b[1B" + menu_lines_crlf + number_prompt + " saindo... \r\n";
    EXPECT_EQ(screen_of(two_keys_listed, 80, 60), expected);
}

TEST(TerminalOutput, RedirectedOutputHasPlainLineFeeds) {
    const RunResult result = run_program(two_keys_listed);
    EXPECT_EQ(result.exit_status, 0);
    const std::string expected = menu_text() + word_prompt + menu_text() + word_prompt +
                                 menu_text() + " chave : " + key51 + "\n\n" +
                                 " chave : " + std::string(71, 'b') + "\n" + std::string(79, 'b') +
                                 "\n" + menu_text() + " saindo... \n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(result.out.find('\r'), std::string::npos);
}

// A line of 200 bytes from column 1 when output is redirected: a line
// feed after every 80 bytes.
TEST(TerminalOutput, RedirectedLongLineBreaksEvery80Bytes) {
    const std::string key(191, 'd');  // " chave : " and the key: 200 bytes
    const RunResult result = run_program("1\nc\n1\n" + key + "\n3\n0\n");
    const std::string listing = menu_text() + " chave : c\n" + " chave : " + std::string(71, 'd') +
                                "\n" + std::string(80, 'd') + "\n" + std::string(40, 'd') + "\n" +
                                menu_text() + " saindo... \n";
    ASSERT_GE(result.out.size(), listing.size());
    EXPECT_EQ(result.out.substr(result.out.size() - listing.size()), listing);
}

// On 24 columns the menu lines of 26 bytes break, and the line of exactly
// 24 bytes is followed by an empty row.
TEST(TerminalOutput, NarrowScreenBreaksMenuLines) {
    const std::string expected = "\x1b[H\x1b[m\x1b[1B" + menu_lines_broken(24, "\r\n", "\x1b[1B") +
                                 number_prompt + " sai\r\nndo... \r\n";
    EXPECT_EQ(screen_of("0\n", 24, 40), expected);
}

// Output that starts on the bottom row: every line change is LF CR, the
// terminal scrolling, also for breaks and after an exactly full row.
TEST(TerminalOutput, BottomRowScrolls) {
    PtyOptions options;
    options.columns = 24;
    options.rows = 20;
    options.cursor_row = 20;
    options.cursor_column = 1;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(number_prompt));
    EXPECT_EQ(session.transcript(),
              "\x1b[6n\x1b[m\n\r" + menu_lines_broken(24, "\n\r", "\n\r") + number_prompt);
    session.type("0\r");
    EXPECT_EQ(session.wait_exit(), 0);
    const std::string screen = session.transcript();
    const std::string last = " saindo... \n\r";
    ASSERT_GE(screen.size(), last.size());
    EXPECT_EQ(screen.substr(screen.size() - last.size()), last);
}

// Text from redirected input: ESC is dropped on a terminal, a tab becomes
// blanks to the next multiple of eight columns; when output is redirected
// ESC is passed on.
TEST(TerminalOutput, EscapeAndTabInText) {
    const std::string input = "1\na\x1b[2Jb\tc\n3\n0\n";
    // " chave : " from column 21 ends in column 29; "a[2Jb" fills 30 to 34,
    // so the tab gives 6 blanks.
    const std::string on_screen = number_prompt + " chave : a[2Jb      c\r\n";
    const std::string screen = screen_of(input, 80, 60);
    EXPECT_NE(screen.find(on_screen), std::string::npos) << screen;
    // ESC [ H, ESC [ m and the two empty lines in column 1 (ESC [ 1 B).
    EXPECT_EQ(count_of(screen, "\x1b"), 4) << screen;

    const RunResult result = run_program(input);
    EXPECT_NE(result.out.find(number_prompt + " chave : a\x1b[2Jb     c\n"), std::string::npos)
        << result.out;
}

}  // namespace
}  // namespace dicionario::testing
