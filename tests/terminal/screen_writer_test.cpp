// ScreenWriter writing into one end of a packet socket: every write request
// arrives as one packet, so the tests see both the bytes and how many
// requests carried them.
#include "terminal/screen_writer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace dicionario {
namespace {

using namespace std::string_literals;

struct Start {
    bool terminal = true;
    int width = 80;
    int height = 25;
    int column = 1;
    int row = 1;
};

class ScreenWriterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_.data()), 0);
    }
    void TearDown() override {
        for (const int fd : ends_) ::close(fd);
    }

    void attach(const Start& start) {
        writer_.attach(ends_[1], start.terminal, start.width, start.height);
        if (start.column != 1 || start.row != 1) writer_.place_cursor(start.column, start.row);
    }

    void write(std::string_view text) { writer_.write(text.data(), text.size()); }

    // One element per write request made since the last call.
    std::vector<std::string> requests() {
        std::vector<std::string> received;
        std::array<char, 8192> buffer{};
        while (true) {
            const ssize_t n = ::recv(ends_[0], buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            received.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        return received;
    }

    std::string output() {
        std::string all;
        for (const std::string& request : requests()) all += request;
        return all;
    }

    ScreenWriter writer_;
    std::array<int, 2> ends_{-1, -1};
};

struct ByteCase {
    const char* name;
    Start start;
    std::string text;
    std::string expected;
};

constexpr Start terminal80{};
constexpr Start redirected{false, 0, 0, 1, 1};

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
        {"a byte is a column",
         {true, 10, 25, 1, 1},
         "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7",
         "\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\xc3\xa7\r\n"},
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
        attach(c.start);
        write(c.text);
        EXPECT_EQ(output(), c.expected);
    }
}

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
    write(" digite um numero : ");
    write(std::string(1012, 'x'));  // 60 + 11 * 80 + 72 bytes: 1024 with the line feeds
    std::string rows = std::string(60, 'x') + "\n";
    for (int i = 0; i < 11; ++i) rows += std::string(80, 'x') + "\n";
    rows += std::string(72, 'x');
    EXPECT_EQ(requests(), (std::vector<std::string>{" digite um numero : ", rows}));
}

TEST_F(ScreenWriterTest, MoreThan1024BytesTakeMoreRequests) {
    attach({false, 255, 25, 1, 1});
    write(std::string(1500, 'x'));  // 1500 bytes and 5 line feeds
    const std::vector<std::string> sent = requests();
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[0].size(), 1024U);
    EXPECT_EQ(sent[0] + sent[1], std::string(255, 'x') + "\n" + std::string(255, 'x') + "\n" +
                                     std::string(255, 'x') + "\n" + std::string(255, 'x') + "\n" +
                                     std::string(255, 'x') + "\n" + std::string(225, 'x'));
}

TEST_F(ScreenWriterTest, NothingToWriteMakesNoRequest) {
    attach(terminal80);
    write("");
    EXPECT_TRUE(requests().empty());
}

}  // namespace
}  // namespace dicionario
