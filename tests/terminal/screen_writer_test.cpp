// ScreenWriter writing into one end of a packet socket: every write request
// arrives as one packet, so the tests see both the bytes and how many
// requests carried them.
#include "terminal/screen_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

namespace dicionario {
namespace {

using namespace std::string_literals;

// Drives a ScreenWriter through tables of input and compares the exact bytes sent, the number of
// write requests and the tracked cursor. A Start describes the output and the cursor position;
// attach applies it, write sends text through the writer, and requests or output then empties the
// other end of the socket. Table rows share the fixture's writer and socket, so each row has to
// attach first and read its output before the next one begins. Later tests cover letters split
// between calls, rubbing out to a mark and failed writes, the last of these without the fixture.
struct Start {
    // False stands for redirected output, where bytes are counted instead of letters and a line
    // change is a bare line feed.
    bool terminal = true;
    // 0 is taken as 80 and anything above 255 as 255; the height is treated likewise, with 25 for
    // 0.
    int width = 80;
    int height = 25;
    int column = 1;
    int row = 1;
};

// Owns the socket pair: the writer sends into ends_[1] and the tests read from ends_[0].
// GoogleTest builds a new fixture for each test, so neither cursor nor unread packets pass from
// one test to another.
class ScreenWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // SOCK_SEQPACKET keeps the boundaries between writes, which a stream socket would merge. A
        // fatal failure here keeps the test body from running.
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_.data()), 0);
    }
    // Runs even when SetUp failed; ends_ then still holds -1, for which close merely returns an
    // error.
    void TearDown() override {
        for (const int fd : ends_) ::close(fd);
    }

    // Starts a table row afresh on the same writer.
    void attach(const Start& start) {
        writer_.attach(ends_[1], start.terminal, start.width, start.height);
        // A row that starts at column 1, row 1 skips place_cursor, so it also tests that attach
        // itself puts the cursor there.
        if (start.column != 1 || start.row != 1) writer_.place_cursor(start.column, start.row);
    }

    // The size goes along, so text with a NUL inside arrives whole if the caller's string has its
    // length, as with the s literals.
    void write(std::string_view text) { writer_.write(text.data(), text.size()); }

    // One element per write request made since the last call.
    std::vector<std::string> requests() {
        std::vector<std::string> received;
        // Must be larger than the biggest request, as recv throws away the part of a packet that
        // does not fit. The tests below expect at most 1024 bytes in one.
        std::array<char, 8192> buffer{};
        while (true) {
            // Without MSG_DONTWAIT the call would block once the packets are used up. With it, an
            // empty socket gives -1, which ends the loop. ends_[1] has to be open still, because a
            // closed peer gives 0 instead of an error.
            const ssize_t n = ::recv(ends_[0], buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            received.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        return received;
    }

    // For tests that care about the bytes and not how they were divided. It empties the socket
    // like requests, so a second call returns only what was sent in between.
    std::string output() {
        std::string all;
        for (const std::string& request : requests()) all += request;
        return all;
    }

    ScreenWriter writer_;
    std::array<int, 2> ends_{-1, -1};
};

// One row: text written in a single call from a given start, and the bytes that must come out.
struct ByteCase {
    const char* name;
    Start start;
    std::string text;
    std::string expected;
};

constexpr Start terminal80{};
// Width and height 0 fall back to 80 and 25, so the redirected rows still break after 80 bytes.
constexpr Start redirected{false, 0, 0, 1, 1};

// On a terminal a line change depends on where the cursor is. "ab" and two line feeds give CR LF
// from column 3, then ESC [ 1 B from column 1; on the bottom row it is LF CR, which scrolls.
// Filling the last column changes the line at once, so ten bytes and a line feed at width 10 move
// down two rows. A tab from column 9 at width 10 needs eight blanks: two fit, and six go on the
// next row.
TEST_F(ScreenWriterTest, ConvertsEveryByteByTheRules) {
    const std::vector<ByteCase> cases = {
        // Line changes on a terminal.
        {"text then line feed", terminal80, "abc\n", "abc\r\n"},
        {"empty line in column 1", terminal80, "\n", "\x1b[1B"},
        {"text, then an empty line", terminal80, "ab\n\n", "ab\r\n\x1b[1B"},
        {"bottom row after text", {true, 80, 25, 1, 25}, "ab\n", "ab\n\r"},
        {"bottom row in column 1", {true, 80, 25, 1, 25}, "\n\n", "\n\r\n\r"},
        {"reaching the bottom row", {true, 80, 25, 1, 24}, "a\nb\nc\n", "a\r\nb\n\rc\n\r"},
        {"placed column counts", {true, 80, 25, 10, 5}, "\n", "\r\n"},
        // Line changes when redirected: always a single line feed.
        {"redirected line feeds", redirected, "ab\n\n", "ab\n\n"},
        {"redirected never scrolls", {false, 80, 2, 1, 1}, "a\nb\nc\n", "a\nb\nc\n"},
        // Carriage return.
        {"CR after text", terminal80, "ab\rc", "ab\rc"},
        {"CR in column 1 is not sent", terminal80, "\rab\r\r", "ab\r"},
        {"CR returns to column 1",
         {true, 10, 25, 1, 1},
         "abcdefgh\rabcdefghij",
         "abcdefgh\rabcdefghij\r\n"},
        {"redirected CR is dropped",
         {false, 10, 25, 1, 1},
         "abcdefgh\rabcdefghij",
         "abcdefghabcdefghij\n"},
        // Backspace.
        {"BS is sent", terminal80, "ab\b", "ab\b"},
        {"BS moves one column back", {true, 4, 25, 1, 1}, "abc\bde", "abc\bde\r\n"},
        {"BS in column 1 stays there", {true, 4, 25, 1, 1}, "\babcd", "\babcd\r\n"},
        {"redirected BS is sent", redirected, "ab\bc", "ab\bc"},
        // Tab: blanks up to the next multiple of eight columns.
        {"tab in column 1", terminal80, "\tx", "        x"},
        {"tab after two bytes", terminal80, "ab\tx", "ab      x"},
        {"tab after seven bytes", terminal80, "abcdefg\tx", "abcdefg x"},
        {"tab in column 9", terminal80, "abcdefgh\tx", "abcdefgh        x"},
        {"tab breaks at the edge", {true, 10, 25, 1, 1}, "abcdefgh\tx", "abcdefgh  \r\n      x"},
        {"redirected tab", {false, 10, 25, 1, 1}, "abcdefgh\tx", "abcdefgh  \n      x"},
        // ESC: dropped on a terminal, a plain byte when redirected.
        {"ESC dropped on a terminal", terminal80, "a\x1b[2Jb", "a[2Jb"},
        {"dropped ESC takes no column",
         {true, 5, 25, 1, 1},
         "\x1b\x1b\x1b"
         "abcde",
         "abcde\r\n"},
        {"redirected ESC passed on", redirected, "a\x1b[2Jb", "a\x1b[2Jb"},
        {"redirected ESC takes a column", redirected, "\x1b" + std::string(80, 'x'),
         "\x1b" + std::string(79, 'x') + "\nx"},
        // Other bytes are plain text, one column each.
        {"control bytes are plain", {true, 4, 25, 1, 1}, "\a\0\x7f\x01x"s, "\a\0\x7f\x01\r\nx"s},
        {"a byte is a column when redirected",
         {false, 10, 25, 1, 1},
         "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7",
         "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\n"},
        // Lines at and beyond the right edge.
        {"exact width, then empty row",
         {true, 10, 25, 1, 1},
         "0123456789\n",
         "0123456789\r\n\x1b[1B"},
        {"exact width from column 5", {true, 10, 25, 5, 1}, "abcdef\n", "abcdef\r\n\x1b[1B"},
        {"exact width on the bottom row",
         {true, 10, 3, 1, 3},
         "0123456789\n",
         "0123456789\n\r\n\r"},
        {"long line breaks",
         {true, 10, 25, 1, 1},
         "0123456789012345678901234",
         "0123456789\r\n0123456789\r\n01234"},
        {"redirected exact width", redirected, std::string(80, 'x') + "\n",
         std::string(80, 'x') + "\n\n"},
        {"redirected long line", redirected, std::string(170, 'x'),
         std::string(80, 'x') + "\n" + std::string(80, 'x') + "\n" + std::string(10, 'x')},
        // Screen sizes and placed positions.
        {"width 0 is 80", {true, 0, 0, 1, 1}, std::string(81, 'x'), std::string(80, 'x') + "\r\nx"},
        {"height 0 is 25", {true, 0, 0, 1, 25}, "\n", "\n\r"},
        {"width above 255 is 255",
         {true, 300, 300, 1, 1},
         std::string(256, 'x'),
         std::string(255, 'x') + "\r\nx"},
        {"height above 255 is 255", {true, 300, 300, 1, 254}, "\n\n", "\x1b[1B\n\r"},
        {"column clamped to width", {true, 80, 25, 200, 1}, "ab", "a\r\nb"},
        {"row clamped to height", {true, 80, 25, 1, 99}, "\n", "\n\r"},
        {"row 0 clamped to 1", {true, 80, 25, 5, 0}, "\n\n", "\r\n\x1b[1B"},
    };
    for (const ByteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Resets the cursor that the row before left behind; without it the expected line changes
        // would depend on the order of the table.
        attach(c.start);
        write(c.text);
        // Reading here also clears the socket for the next row. EXPECT lets the remaining rows run
        // after a mismatch.
        EXPECT_EQ(output(), c.expected);
    }
}

// On a terminal the columns are the letters'.
struct LetterCase {
    // The cursor is checked beside the bytes because the bytes alone can hide a miscount: C3, ESC,
    // A7 sends C3 A7 either way, but column 3 shows that the dropped ESC kept the two from joining
    // into one letter.
    const char* name;
    Start start;
    std::string text;
    std::string expected;
    int column;  // where the tracked cursor stands afterwards
    int row;
};

// Widths: c with cedilla (C3 A7) and the euro sign (E2 82 AC) one column,
// the CJK letter (E4 B8 AD) and the emoji (F0 9F 98 80) two, the combining
// acute (CC 81) none.
TEST_F(ScreenWriterTest, CountsTheColumnsOfLetters) {
    // Five letters in ten bytes, which tells the two ways of counting apart: the cursor ends in
    // column 6 by letters, while by bytes the row of ten would be full.
    const std::string c5 = "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7";
    const Start narrow{true, 10, 25, 1, 1};
    // A wide letter needs both its columns on one row. From column 10 of 10 the line changes first
    // and the letter ends at column 3 of the next row; from column 9 it fits, and the line changes
    // after it. On a screen of one column it can never fit, so it is sent where it is, with one
    // line change after it.
    const std::vector<LetterCase> cases = {
        {"a letter of two bytes is a column", narrow, c5, c5, 6, 1},
        {"a row of letters", narrow, c5 + c5, c5 + c5 + "\r\n", 1, 2},
        {"a row and one letter more", narrow, c5 + c5 + "\xc3\xa7", c5 + c5 + "\r\n\xc3\xa7", 2, 2},
        {"a letter of three bytes in the last column",
         {true, 10, 25, 10, 1},
         "\xe2\x82\xac",
         "\xe2\x82\xac\r\n",
         1,
         2},
        {"a wide letter in the last column goes to the next row",
         {true, 10, 25, 10, 1},
         "\xe4\xb8\xad",
         "\r\n\xe4\xb8\xad",
         3,
         2},
        {"a wide letter in the last column of the bottom row",
         {true, 10, 3, 10, 3},
         "\xe4\xb8\xad",
         "\n\r\xe4\xb8\xad",
         3,
         3},
        {"a wide letter that fills the row",
         {true, 10, 25, 9, 1},
         "\xe4\xb8\xad",
         "\xe4\xb8\xad\r\n",
         1,
         2},
        {"an emoji is wide", narrow, "a\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80", 4, 1},
        {"wide letters and a line feed",
         {true, 5, 25, 1, 1},
         "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\n",
         "\xe4\xb8\xad\xe4\xb8\xad\r\n\xe4\xb8\xad\r\n",
         1,
         3},
        {"a combining mark stays where the cursor is", narrow, "e\xcc\x81x", "e\xcc\x81x", 3, 1},
        {"a combining mark on its own", narrow, "\xcc\x81\xcc\x81", "\xcc\x81\xcc\x81", 1, 1},
        {"stray bytes are a column each", narrow, "\xff\xfe\xa7", "\xff\xfe\xa7", 4, 1},
        {"a lead byte not continued is a column", narrow,
         "\xe1\x80"
         "a",
         "\xe1\x80"
         "a",
         4, 1},
        {"a surrogate is three letters", narrow, "\xed\xa0\x80", "\xed\xa0\x80", 4, 1},
        {"a lead byte before a line feed", narrow, "\xc3\n", "\xc3\r\n", 1, 2},
        {"a lead byte before a backspace", narrow, "ab\xc3\b", "ab\xc3\b", 3, 1},
        {"a lead byte, a dropped ESC and a continuation byte", narrow, "\xc3\x1b\xa7", "\xc3\xa7",
         3, 1},
        {"a tab after letters", narrow, "\xc3\xa7\xc3\xa7\tx", "\xc3\xa7\xc3\xa7      x", 10, 1},
        {"a C1 control is a column", narrow, "\xc2\x80x", "\xc2\x80x", 3, 1},
        {"a backspace after a wide letter", narrow, "\xe4\xb8\xad\b\b", "\xe4\xb8\xad\b\b", 1, 1},
        {"a wide letter on a screen of one column",
         {true, 1, 25, 1, 1},
         "\xe4\xb8\xad",
         "\xe4\xb8\xad\r\n",
         1,
         2},
    };
    for (const LetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        attach(c.start);
        write(c.text);
        EXPECT_EQ(output(), c.expected);
        EXPECT_EQ(writer_.column(), c.column);
        EXPECT_EQ(writer_.row(), c.row);
    }
}

// A zero-width letter right after a letter that filled the last column is
// drawn with that letter on the row above, the cursor brought back to
// column 1 below: ESC [ 1 A, ESC [ c G, the letter and its marks so far, CR,
// ESC [ 1 B.
TEST_F(ScreenWriterTest, DrawsAZeroWidthLetterAfterTheEdgeWithItsBase) {
    // Ten columns, so that "abcdefghij" fills the row and the cursor already stands in column 1 of
    // the next one when the mark comes.
    const Start narrow{true, 10, 25, 1, 1};
    // Ten letters of one column each, in twenty bytes.
    const std::string c10 =
        "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7";
    const std::string acute = "\xcc\x81";
    const std::string cedilla = "\xcc\xa7";
    const std::string up = "\x1b[1A";
    const std::string back = "\r\x1b[1B";
    std::string fifteen_marks;
    // With a base of one byte this makes 1 + 15 * 2 = 31 bytes; one more mark would make 33 and
    // pass the limit of 32.
    for (int i = 0; i < 15; ++i) fifteen_marks += acute;
    // The base is drawn again from its own first column: 10 for "j", 9 for a wide letter that took
    // columns 9 and 10. Anything that comes between, be it a letter, a line feed or even a dropped
    // ESC, ends the link, and the mark is sent plainly. So it is after a tab, and on a screen of
    // one row, where there is no row above to go back to.
    const std::vector<LetterCase> cases = {
        {"after ASCII", narrow, "abcdefghij" + acute,
         "abcdefghij\r\n" + up + "\x1b[10Gj" + acute + back, 1, 2},
        {"two marks, each drawn with all before it", narrow, "abcdefghij" + acute + cedilla,
         "abcdefghij\r\n" + up + "\x1b[10Gj" + acute + back + up + "\x1b[10Gj" + acute + cedilla +
             back,
         1, 2},
        {"after a letter of two bytes", narrow, c10 + acute,
         c10 + "\r\n" + up + "\x1b[10G\xc3\xa7" + acute + back, 1, 2},
        {"after a wide letter, from its first column",
         {true, 10, 25, 9, 1},
         "\xe4\xb8\xad" + acute,
         "\xe4\xb8\xad\r\n" + up + "\x1b[9G\xe4\xb8\xad" + acute + back,
         1,
         2},
        {"after a letter sent by itself",
         {true, 10, 25, 10, 1},
         "\x03" + acute,
         "\x03\r\n" + up + "\x1b[10G\x03" + acute + back,
         1,
         2},
        {"on the bottom row, after the scroll",
         {true, 10, 3, 1, 3},
         "abcdefghij" + acute,
         "abcdefghij\n\r" + up + "\x1b[10Gj" + acute + back,
         1,
         3},
        {"the letter after it goes on at column 1", narrow, "abcdefghij" + acute + "k",
         "abcdefghij\r\n" + up + "\x1b[10Gj" + acute + back + "k", 2, 2},
        {"a letter between", narrow, "abcdefghijk" + acute, "abcdefghij\r\nk" + acute, 2, 2},
        {"a line feed between", narrow, "abcdefghij\n" + acute, "abcdefghij\r\n\x1b[1B" + acute, 1,
         3},
        {"a dropped ESC between", narrow, "abcdefghij\x1b" + acute, "abcdefghij\r\n" + acute, 1, 2},
        {"a tab's blanks are no letter",
         {true, 8, 25, 1, 1},
         "\t" + acute,
         "        \r\n" + acute,
         1,
         2},
        {"a screen of one row",
         {true, 10, 1, 1, 1},
         "abcdefghij" + acute,
         "abcdefghij\n\r" + acute,
         1,
         1},
        {"up to 32 bytes with the base", narrow, "abcdefghij" + fifteen_marks + acute,
         [&] {
             // Builds the long expectation step by step, since each mark repeats the base and the
             // marks before it.
             std::string sent = "abcdefghij\r\n";
             std::string drawn = "j";
             for (int i = 0; i < 15; ++i) {
                 drawn += acute;
                 sent += up + "\x1b[10G" + drawn + back;
             }
             // The sixteenth mark goes out without cursor movement because the letter and its
             // marks would no longer fit.
             return sent + acute;
         }(),
         1, 2},
    };
    for (const LetterCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The base remembered from the row before must not survive this, or a mark could be drawn
        // with a letter of another case.
        attach(c.start);
        write(c.text);
        EXPECT_EQ(output(), c.expected);
        EXPECT_EQ(writer_.column(), c.column);
        EXPECT_EQ(writer_.row(), c.row);
    }
}

// Neither the empty call nor the one that brings only CC may forget the base "j". CC is held
// without a request, so the mark finished by 81 comes out as the second of just two requests.
TEST_F(ScreenWriterTest, DrawsAZeroWidthLetterWithItsBaseAcrossCalls) {
    attach({true, 10, 25, 1, 1});
    write("abcdefghij");
    write("");
    write("\xcc");
    write("\x81");
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"abcdefghij\r\n", "\x1b[1A\x1b[10Gj\xcc\x81\r\x1b[1B"}));
}

// Backspace's echo: what was sent since a mark is rubbed out, by columns on
// one row, and by a move up and an erase to the end of the row when line
// changes came between.
struct RubOutCase {
    // The cursor expected at the end is where the mark was taken, except when scrolling has moved
    // the marked row up.
    const char* name;
    Start start;
    std::string before;    // sent before the mark
    std::string typed;     // sent after it, then rubbed out
    std::string expected;  // what the typed text and the rub-out send
    int column;
    int row;
};

TEST_F(ScreenWriterTest, RubsOutBackToAMark) {
    const Start narrow{true, 10, 25, 1, 1};
    // One row up, to column 10, then erase from there to the end of the row: the way back to a
    // mark in the last column after one line change.
    const std::string up_to_10 = "\x1b[1A\x1b[10G\x1b[K";
    // On one row the columns count, not the bytes: a wide letter takes two backspaces, two blanks
    // and two backspaces, and a tab from column 3 takes six of each. Over several rows, 23 letters
    // from column 5 at width 10 split into 6, 10 and 7, so seven columns are rubbed out before
    // going up two rows to column 5. Three scrolls on a screen of two rows ask for three rows up,
    // but the tracked row stops at 1.
    const std::vector<RubOutCase> cases = {
        {"a letter on the row", narrow, "ab", "c", "c\b \b", 3, 1},
        {"a wide letter on the row", narrow, "ab", "\xe4\xb8\xad", "\xe4\xb8\xad\b\b  \b\b", 3, 1},
        {"a base letter and its mark", narrow, "ab", "e\xcc\x81", "e\xcc\x81\b \b", 3, 1},
        {"a tab in the row: all its blanks", narrow, "ab", "\t",
         "      \b\b\b\b\b\b      \b\b\b\b\b\b", 3, 1},
        {"a letter that filled the row", narrow, "abcdefghi", "j", "j\r\n" + up_to_10, 10, 1},
        {"a letter of two bytes that filled the row", narrow, "abcdefghi", "\xc3\xa7",
         "\xc3\xa7\r\n" + up_to_10, 10, 1},
        {"a wide letter that filled the row",
         {true, 10, 25, 9, 1},
         "",
         "\xe4\xb8\xad",
         "\xe4\xb8\xad\r\n\x1b[1A\x1b[9G\x1b[K",
         9,
         1},
        {"a wide letter moved whole to the next row", narrow, "abcdefghi", "\xe4\xb8\xad",
         "\r\n\xe4\xb8\xad\b\b  \b\b" + up_to_10, 10, 1},
        {"a tab whose blanks cross the edge",
         {true, 10, 25, 9, 1},
         "",
         "\t",
         "  \r\n      \b\b\b\b\b\b      \b\b\b\b\b\b\x1b[1A\x1b[9G\x1b[K",
         9,
         1},
        {"a tab of blanks that end at the edge",
         {true, 16, 25, 9, 1},
         "",
         "\t",
         "        \r\n\x1b[1A\x1b[9G\x1b[K",
         9,
         1},
        {"a mark drawn with its base at the edge", narrow, "abcdefghi", "j\xcc\x81",
         "j\r\n\x1b[1A\x1b[10Gj\xcc\x81\r\x1b[1B" + up_to_10, 10, 1},
        {"on the bottom row after the scroll",
         {true, 10, 3, 1, 3},
         "abcdefghi",
         "j",
         "j\n\r" + up_to_10,
         10,
         2},
        {"a line of several rows",
         {true, 10, 25, 5, 2},
         "",
         std::string(23, 'x'),
         std::string(6, 'x') + "\r\n" + std::string(10, 'x') + "\r\n" + std::string(7, 'x') +
             "\b\b\b\b\b\b\b       \b\b\b\b\b\b\b\x1b[2A\x1b[5G\x1b[K",
         5,
         2},
        {"the tracked row stops at the top as the terminal does",
         {true, 10, 2, 1, 2},
         "",
         std::string(30, 'x'),
         std::string(10, 'x') + "\n\r" + std::string(10, 'x') + "\n\r" + std::string(10, 'x') +
             "\n\r\x1b[3A\x1b[1G\x1b[K",
         1,
         1},
        {"a held byte is sent, then rubbed out", narrow, "a", "\xc3", "\xc3\b \b", 2, 1},
    };
    for (const RubOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        attach(c.start);
        write(c.before);
        // Throws away what the text before the mark sent, so that the expectation covers only the
        // typed text and the rub-out.
        output();
        // Taken after the text before it and ahead of the typed text; its position is the one
        // rub_out has to restore.
        const ScreenMark mark = writer_.mark();
        write(c.typed);
        // Bytes still held are sent by this call first. C3 alone therefore appears in the output
        // and is then rubbed out as one column.
        writer_.rub_out(mark);
        EXPECT_EQ(output(), c.expected);
        EXPECT_EQ(writer_.column(), c.column);
        EXPECT_EQ(writer_.row(), c.row);
    }
}

// Backspace after Backspace: each goes back to its own mark, and the
// letters typed after them take the places they would have taken anyway.
TEST_F(ScreenWriterTest, RubsOutMarkAfterMark) {
    // From column 8 the letters x, y and z take columns 8, 9 and 10, and z fills the row and
    // changes the line.
    attach({true, 10, 25, 8, 1});
    const ScreenMark first = writer_.mark();
    write("x");
    const ScreenMark second = writer_.mark();
    write("y");
    const ScreenMark third = writer_.mark();
    write("z");
    // The only step here that crosses a line change, hence the move up to column 10 and the erase.
    writer_.rub_out(third);
    writer_.rub_out(second);
    write("w");
    // The same mark is used a second time: it records a position, so it stays good for the "w"
    // typed there after the first rub-out.
    writer_.rub_out(second);
    writer_.rub_out(first);
    write("v");
    // After the erase come y rubbed out, w typed and rubbed out, x rubbed out and v typed in
    // column 8, which leaves the cursor in column 9.
    EXPECT_EQ(output(), "xyz\r\n\x1b[1A\x1b[10G\x1b[K\b \bw\b \b\b \bv");
    EXPECT_EQ(writer_.column(), 9);
    EXPECT_EQ(writer_.row(), 1);
}

// The bytes held for a letter count a column each in a mark, as they are
// sent when nothing finishes them.
TEST_F(ScreenWriterTest, MarkCountsHeldBytesAsColumns) {
    attach({true, 10, 25, 9, 1});
    // Two of the three bytes of a letter, so nothing is sent yet. Counted as a column each they
    // would take columns 9 and 10 and fill the row.
    write("\xe2\x82");
    const ScreenMark mark = writer_.mark();
    // The line change that the held bytes would cause is counted already, which is why the mark
    // stands in column 1 of the next row.
    EXPECT_EQ(mark.line_count, 1U);
    EXPECT_EQ(mark.column, 1);
    writer_.rub_out(mark);
    // Sending the held bytes brings the cursor exactly to the mark, so no backspace or erase
    // follows.
    EXPECT_EQ(output(), "\xe2\x82\r\n");
}

// Without the UTF-8 locale a letter takes a column per byte, and is still
// sent whole.
TEST_F(ScreenWriterTest, WithoutTheLocaleALetterTakesAColumnPerByte) {
    // The failed look-up makes c with cedilla two columns wide and the euro sign three.
    LetterWidths bytes_wide("xx_XX.no-such-locale");
    writer_.attach(ends_[1], true, 10, 25, bytes_wide);
    // Five letters fill the ten columns and the sixth goes to the next row.
    write("\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7");
    EXPECT_EQ(output(), "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\r\n\xc3\xa7");
    // Attaching again brings the cursor back from column 3 of the second row.
    writer_.attach(ends_[1], true, 10, 25, bytes_wide);
    writer_.place_cursor(9, 1);
    // Three columns are needed and only 9 and 10 are left. The letter moves whole to the next row
    // instead of being split, and ends before column 4.
    write("\xe2\x82\xac");
    EXPECT_EQ(output(), "\r\n\xe2\x82\xac");
    EXPECT_EQ(writer_.column(), 4);
}

// A letter whose bytes come in separate calls is held until a call shows
// how it ends.
struct SplitCase {
    // A row lists the write calls and the packets they must cause. The two lists may differ in
    // length, as a call that only adds held bytes sends nothing.
    const char* name;
    Start start;
    std::vector<std::string> calls;
    std::vector<std::string> requests;
    // Where the cursor stands after the last call; bytes still held are not counted in it.
    int column;
};

TEST_F(ScreenWriterTest, HoldsALetterSplitBetweenCalls) {
    const Start narrow{true, 10, 25, 1, 1};
    // Held bytes go out with the call that settles them: C3, then A7 and "b", leave as one
    // request. A second C3 proves the first unfinished, so the first is sent alone and the second
    // is held in its place. Redirected output has no letters to keep whole and passes each call on
    // at once.
    const std::vector<SplitCase> cases = {
        {"two bytes",
         narrow,
         {"a\xc3",
          "\xa7"
          "b"},
         {"a",
          "\xc3\xa7"
          "b"},
         4},
        {"one byte a call", narrow, {"\xf0", "\x9f", "\x98", "\x80"}, {"\xf0\x9f\x98\x80"}, 3},
        {"an empty call between", narrow, {"\xc3", "", "\xa7"}, {"\xc3\xa7"}, 2},
        {"a line feed shows it unfinished", narrow, {"\xe2\x82", "\n"}, {"\xe2\x82\r\n"}, 1},
        {"a backspace shows it unfinished", narrow, {"\xc3", "\b \b"}, {"\xc3\b \b"}, 1},
        {"an ASCII byte shows it unfinished", narrow, {"\xe4\xb8", "x"}, {"\xe4\xb8x"}, 4},
        {"a lead byte shows it unfinished",
         narrow,
         {"\xc3", "\xc3", "\xa7"},
         {"\xc3", "\xc3\xa7"},
         3},
        {"a wide letter split at the right edge",
         {true, 10, 25, 10, 1},
         {"\xe4\xb8", "\xad"},
         {"\r\n\xe4\xb8\xad"},
         3},
        {"what the next call does not need is sent with it",
         narrow,
         {"\xc3", "\xa7\xc3\xa3\xe2"},
         {"\xc3\xa7\xc3\xa3"},
         3},
        {"redirected output holds nothing",
         {false, 10, 25, 1, 1},
         {"a\xc3", "\xa7"},
         {"a\xc3", "\xa7"},
         4},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // One row ends with E2 still held, and the row after it expects no trace of that byte, so
        // attaching must drop held bytes without sending them.
        attach(c.start);
        for (const std::string& call : c.calls) write(call);
        // Read after the last call only; the packet boundaries still show which bytes went out
        // together.
        EXPECT_EQ(requests(), c.requests);
        EXPECT_EQ(writer_.column(), c.column);
    }
}

TEST_F(ScreenWriterTest, WhatIsHeldAtTheEndIsWrittenOut) {
    attach({true, 10, 25, 1, 1});
    // "ab" is sent at once, and E2 82 waits for a third byte that never comes.
    write("ab\xe2\x82");
    writer_.finish();
    EXPECT_EQ(requests(), (std::vector<std::string>{"ab", "\xe2\x82"}));
    // Two columns for "ab" and one for each of the two bytes sent unfinished.
    EXPECT_EQ(writer_.column(), 5);
    // Calling it again is harmless: the bytes are no longer held, so they are not sent twice.
    writer_.finish();
    EXPECT_TRUE(requests().empty());
}

// Each call's output depends on where the one before stopped. "abcde" leaves column 6, so "fghij"
// fills the row and "kl" starts row 2. The first line feed leaves column 3 and reaches row 3, the
// bottom; from there on the line changes are LF CR.
TEST_F(ScreenWriterTest, CursorCarriesOverFromCallToCall) {
    attach({true, 10, 3, 1, 1});
    write("abcde");
    write("fghijkl");
    write("\n");
    write("\n");
    write("x\n");
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"abcde", "fghij\r\nkl", "\r\n", "\n\r", "x\n\r"}));
    EXPECT_EQ(writer_.column(), 1);
    EXPECT_EQ(writer_.row(), 3);
}

TEST_F(ScreenWriterTest, OneWriteRequestPerCallUpTo1024Bytes) {
    attach(redirected);
    // Twenty bytes, which leave 60 of the 80 columns free for the next call.
    write(" digite um numero : ");
    write(std::string(1012, 'x'));  // 60 + 11 * 80 + 72 bytes: 1024 with the line feeds
    // The first row is shorter because the prompt already stands on it.
    std::string rows = std::string(60, 'x') + "\n";
    for (int i = 0; i < 11; ++i) rows += std::string(80, 'x') + "\n";
    rows += std::string(72, 'x');
    // The second call makes exactly 1024 bytes and must still arrive as one packet, so the limit
    // itself is included.
    EXPECT_EQ(requests(), (std::vector<std::string>{" digite um numero : ", rows}));
}

TEST_F(ScreenWriterTest, MoreThan1024BytesTakeMoreRequests) {
    // The widest screen allowed keeps the line feeds few: 1500 = 5 * 255 + 225.
    attach({false, 255, 25, 1, 1});
    write(std::string(1500, 'x'));  // 1500 bytes and 5 line feeds
    const std::vector<std::string> sent = requests();
    // Fatal, because the lines below index both elements. Of the 1505 bytes, 1024 go in the first
    // request and 481 in the second.
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].size(), 1024U);
    // The split may fall inside a row, so the rows are compared only after joining the requests.
    EXPECT_EQ(sent[0] + sent[1], std::string(255, 'x') + "\n" + std::string(255, 'x') + "\n" +
                                     std::string(255, 'x') + "\n" + std::string(255, 'x') + "\n" +
                                     std::string(255, 'x') + "\n" + std::string(225, 'x'));
}

// An empty packet would show up as an empty element, so this tells no request from a request
// without bytes.
TEST_F(ScreenWriterTest, NothingToWriteMakesNoRequest) {
    attach(terminal80);
    write("");
    EXPECT_TRUE(requests().empty());
}

// A failed write request is kept, the first one's reason, and the writer
// goes on tracking the cursor as if the bytes had arrived.
TEST(ScreenWriterFailure, KeepsTheFirstFailedWrite) {
    // Linux's /dev/full opens normally but fails writes with ENOSPC, which gives a dependable
    // error without filling a disk.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    ScreenWriter writer;
    writer.attach(full, true, 80, 25);
    writer.write("ab", 2);
    EXPECT_EQ(writer.write_failure(), ENOSPC);
    // Column 3 after two letters: the cursor moved although nothing was written.
    EXPECT_EQ(writer.column(), 3);
    writer.write("cd", 2);
    // A further failed write leaves the recorded error in place.
    EXPECT_EQ(writer.write_failure(), ENOSPC);
    EXPECT_EQ(writer.column(), 5);
    ::close(full);

    writer.attach(-1, true, 80, 25);  // no descriptor at all
    writer.write("", 0);
    // Attaching has cleared the old ENOSPC, and the empty write made no request; a request on
    // descriptor -1 would have failed.
    EXPECT_EQ(writer.write_failure(), 0);
    writer.write("e", 1);
    // The first real byte meets the missing descriptor, and its error is recorded anew.
    EXPECT_EQ(writer.write_failure(), EBADF);
}

}  // namespace
}  // namespace dicionario
