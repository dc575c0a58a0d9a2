// The start on a terminal: the cursor query, the reply or its absence, and
// the start sequences, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/pty_session.h"
#include "tests/support/screen_texts.h"

namespace dicionario::testing {
namespace {

using std::chrono::duration;
using std::chrono::steady_clock;

double seconds(steady_clock::duration span) {
    return duration<double>(span).count();
}

TEST(TerminalStart, AnsweredQueryThenMenuThenExit) {
    PtySession session;
    ASSERT_TRUE(session.wait_for(number_prompt));
    EXPECT_EQ(session.transcript(), "\x1b[6n\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt);
    session.type("0\r");
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.transcript().find("\x1b[H"), std::string::npos);
}

// The reply places the tracked cursor: it decides how the first (empty)
// line and the following ones are made. A row beyond the screen is taken
// as the bottom row.
TEST(TerminalStart, ReplyPlacesTheCursor) {
    struct Case {
        const char* name;
        int row;
        int column;
        std::string expected;
    };
    const Case cases[] = {
        {"top-left corner", 1, 1, "\x1b[6n\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt},
        {"inside a row", 5, 10, "\x1b[6n\x1b[m\r\n" + menu_lines_crlf + number_prompt},
        {"bottom row", 25, 1, "\x1b[6n\x1b[m\n\r" + menu_lines_bottom + number_prompt},
        {"row beyond the screen", 99, 1, "\x1b[6n\x1b[m\n\r" + menu_lines_bottom + number_prompt},
        {"two rows above the bottom", 23, 1,
         "\x1b[6n\x1b[m\x1b[1B" + std::string(menu_lines[0]) + "\r\n" +
             menu_lines_ended("\n\r", 1) + number_prompt},
        {"column 0: no position", 5, 0,
         "\x1b[6n\x1b[H\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions options;
        options.cursor_row = c.row;
        options.cursor_column = c.column;
        PtySession session(options);
        ASSERT_TRUE(session.wait_for(number_prompt));
        EXPECT_EQ(session.transcript(), c.expected);
    }
}

// Every byte read while the reply is awaited is consumed, reply or not, so
// none of it is read as input later.
TEST(TerminalStart, BytesAwaitingTheReplyAreConsumed) {
    struct Case {
        const char* name;
        std::vector<std::string> reply;
        std::string expected;
    };
    const Case cases[] = {
        // Keys typed ahead are lost, and a reply may come in pieces.
        {"keys before a reply in pieces",
         {"7x\x1b[5;", "10R"},
         "\x1b[6n\x1b[m\r\n" + menu_lines_crlf + number_prompt},
        // A reply that never completes is given up like silence.
        {"incomplete reply",
         {"\x1b[12;40"},
         "\x1b[6n\x1b[H\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt},
        // At most 256 bytes are gathered: a reply after them is not looked for.
        {"reply after 256 bytes",
         {std::string(256, 'x'), "\x1b[5;10R"},
         "\x1b[6n\x1b[H\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyOptions options;
        options.cursor_reply = c.reply;
        PtySession session(options);
        ASSERT_TRUE(session.wait_for(number_prompt));
        EXPECT_EQ(session.transcript(), c.expected);
        session.type("0\r");
        EXPECT_EQ(session.wait_exit(), 0);
    }
}

// A terminal that does not answer: about one second after the query the
// cursor is sent home, then the attributes are reset.
TEST(TerminalStart, SilentTerminalPausesThenHomesTheCursor) {
    PtyOptions options;
    options.answer_cursor_query = false;
    const auto begin = steady_clock::now();
    PtySession session(options);
    ASSERT_TRUE(session.wait_for("\x1b[H"));
    const auto home = steady_clock::now() - begin;
    ASSERT_TRUE(session.wait_for(number_prompt));
    EXPECT_EQ(session.transcript(), "\x1b[6n\x1b[H\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt);
    ASSERT_TRUE(session.query_seen());
    // Seen from here, the pause can only look longer than it was when
    // counted from before the start, and only shorter when counted from the
    // moment the reader noticed the query, which may be late on a busy
    // machine.
    EXPECT_GT(seconds(home), 0.9);
    const double pause = seconds(home - session.query_delay());
    EXPECT_GT(pause, 0.5);
    EXPECT_LT(pause, 3.0);
}

// Standard input from a socket: the query goes nowhere (not to the
// terminal, not into the socket), the same pause follows, and nothing read
// is echoed. The exact bytes also show that the terminal does no output
// processing of its own.
TEST(TerminalStart, RedirectedInputGetsNoQuery) {
    PtyOptions options;
    options.stdin_on_terminal = false;
    options.stdin_socket = true;
    options.input_file_text = "0\n";
    const auto begin = steady_clock::now();
    PtySession session(options);
    ASSERT_TRUE(session.wait_for("\x1b[H"));
    const double pause = seconds(steady_clock::now() - begin);
    EXPECT_EQ(session.wait_exit(), 0);
    EXPECT_EQ(session.transcript(),
              "\x1b[H\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt + " saindo... \r\n");
    EXPECT_EQ(session.stdin_text(), "");
    EXPECT_GT(pause, 0.9);
    EXPECT_LT(pause, 3.0);
}

// Standard input on another terminal: the query goes to that terminal,
// the reply would come through standard output's, so none arrives.
TEST(TerminalStart, QueryGoesToTheInputTerminal) {
    PtyOptions options;
    options.stdin_on_other_terminal = true;
    PtySession session(options);
    ASSERT_TRUE(session.wait_for(number_prompt));
    EXPECT_EQ(session.transcript(), "\x1b[H\x1b[m\x1b[1B" + menu_lines_crlf + number_prompt);
    EXPECT_EQ(session.other_transcript(), "\x1b[6n");
}

}  // namespace
}  // namespace dicionario::testing
