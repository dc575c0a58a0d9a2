// UTF-8 letters in the program's output on a terminal: the cursor counts
// the columns they take, so lines break at the visible width and a wide
// letter never straddles the right edge; redirected output still breaks
// every 80 bytes. Input comes from a pipe, so nothing is echoed.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

std::string times(int count, const std::string& text) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

const std::string c_cedilla = "\xc3\xa7";  // one column
const std::string cjk = "\xe4\xb8\xad";    // two columns
const std::string e_acute = "e\xcc\x81";   // e and a combining acute: one column
const std::string start_top_left = "\x1b[H\x1b[m";

std::string screen_of(const std::string& input) {
    PtyOptions options;
    options.columns = 80;
    options.rows = 60;
    options.stdin_on_terminal = false;
    options.input_file_text = input;
    PtySession session(options);
    EXPECT_EQ(session.wait_exit(), 0);
    return session.transcript();
}

// Redirected output: a line feed after every 80 bytes, inside a letter or not.
std::string broken_every_80_bytes(const std::string& line) {
    std::string broken;
    for (std::size_t at = 0; at < line.size(); at += 80) broken += line.substr(at, 80) + "\n";
    return broken;
}

// " chave : " begins in column 21 after the number prompt. The first key
// reaches column 79, so its wide letter goes to the next row; the second
// takes 79 columns in 219 bytes, and its line breaks after 80 columns.
TEST(LetterOutput, WideLetterAtTheEdgeAndCombiningMarks) {
    const std::string wide_key = std::string(50, 'a') + cjk + "b";
    const std::string marked_key = times(70, e_acute) + "zzz";
    const std::string input = "1\n" + wide_key + "\n1\n" + marked_key + "\n3\n0\n";
    const std::string expected = start_top_left + "\x1b[1B" + menu_lines_crlf + number_prompt +
                                 word_prompt + "\r\n" + menu_lines_crlf + number_prompt +
                                 word_prompt + "\r\n" + menu_lines_crlf + number_prompt +
                                 " chave : " + std::string(50, 'a') + "\r\n" + cjk + "b\r\n" +  //
                                 " chave : " + times(70, e_acute) + "z\r\nzz\r\n" +             //
                                 "\x1b[1B" + menu_lines_crlf + number_prompt + " saindo... \r\n";
    EXPECT_EQ(screen_of(input), expected);

    const RunResult redirected = run_program(input);
    EXPECT_EQ(redirected.exit_status, 0);
    // After the prompt, the break comes after the first byte of the wide letter.
    EXPECT_NE(redirected.out.find(broken_every_80_bytes(number_prompt + " chave : " + wide_key)),
              std::string::npos);
    EXPECT_NE(redirected.out.find(broken_every_80_bytes(" chave : " + marked_key)),
              std::string::npos);
}

// A word line of 261 bytes and 135 columns. The standard output channel
// hands on its first 256 bytes, which end with the first byte of a c with
// cedilla: the terminal side holds it until the rest of the line comes.
TEST(LetterOutput, LongAccentedLineBreaksAtTheVisibleWidth) {
    const std::string word = "aa" + times(126, c_cedilla);
    const std::string input = "1\na\n2\n" + word + "\nx\n5\n0\n";
    const std::string word_line = "   " + word + " = x";
    ASSERT_EQ(word_line.size(), 261U);
    const std::string screen = screen_of(input);
    const std::string listing = number_prompt + "\r\n chave : a\r\n" + "   aa" +
                                times(75, c_cedilla) + "\r\n" + times(51, c_cedilla) + " = x\r\n" +
                                "\x1b[1B" + menu_lines_crlf;
    EXPECT_NE(screen.find(listing), std::string::npos) << screen;
    EXPECT_EQ(screen.substr(0, start_top_left.size()), start_top_left);

    const RunResult redirected = run_program(input);
    EXPECT_EQ(redirected.exit_status, 0);
    EXPECT_NE(
        redirected.out.find("\n chave : a\n" + broken_every_80_bytes(word_line) + menu_text()),
        std::string::npos)
        << redirected.out;
}

}  // namespace
}  // namespace dicionario::testing
