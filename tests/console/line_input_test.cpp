// Line assembly from keys (console/line_input.cpp): what each key does to
// the line, its echo, Backspace by bytes and by letters, and the 256-byte
// hand-on. The echo goes through a screen writer of 80 x 25 into a packet
// socket, so that each write request the echo makes is seen apart.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "console/line_input.h"
#include "tests/support/scripted_bytes.h"

namespace dicionario::testing {
namespace {

ScreenWriter* screen = nullptr;

const EchoScreen echo_screen{
    [](const char* bytes, std::size_t count) { screen->write(bytes, count); },
    [] { return screen->mark(); },
    [](ScreenMark from) { screen->rub_out(from); },
};

struct Assembled {
    std::string line;
    std::vector<std::string> echoes;  // the write requests, one element each
};

class LineAssembly : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_.data()), 0);
        writer_.attach(ends_[1], true, 80, 25);
        screen = &writer_;
    }
    void TearDown() override {
        for (const int fd : ends_) ::close(fd);
    }

    // One call of the line assembly with the usual room of 256 bytes.
    Assembled next_line(const EchoScreen* echo = &echo_screen) { return assemble(echo, nullptr); }

    // Backspace by letters, their columns counted by `widths`, as the
    // screen writer's are.
    Assembled next_letter_line(LetterWidths& widths = terminal_letter_widths()) {
        return assemble(&echo_screen, &widths);
    }

    Assembled assemble(const EchoScreen* echo, LetterWidths* letters) {
        unsigned char line[256];
        const std::size_t length = assemble_line(decoder, line, sizeof line, echo, letters);
        return {std::string(reinterpret_cast<const char*>(line), length), requests()};
    }

    std::vector<std::string> requests() {
        std::vector<std::string> received;
        std::array<char, 4096> buffer{};
        while (true) {
            const ssize_t n = ::recv(ends_[0], buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n < 0) break;
            received.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
        return received;
    }

    ScriptedBytes bytes;
    KeyDecoder decoder{bytes};
    ScreenWriter writer_;
    std::array<int, 2> ends_{-1, -1};
};

using Echoes = std::vector<std::string>;

TEST_F(LineAssembly, EnterAndCtrlJEndTheLineWithALineFeed) {
    bytes.then("casa\rmesa\n");
    const Assembled first = next_line();
    EXPECT_EQ(first.line, "casa\n");
    EXPECT_EQ(first.echoes, (Echoes{"c", "a", "s", "a", "\r\n"}));
    const Assembled second = next_line();
    EXPECT_EQ(second.line, "mesa\n");
    EXPECT_EQ(second.echoes, (Echoes{"m", "e", "s", "a", "\r\n"}));
}

TEST_F(LineAssembly, BackspaceRemovesOneByteAndRubsItOut) {
    bytes.then(
        "cx\x08s\x7f"
        "asa\r");
    const Assembled line = next_line();
    EXPECT_EQ(line.line, "casa\n");
    EXPECT_EQ(line.echoes, (Echoes{"c", "x", "\b \b", "s", "\b \b", "a", "s", "a", "\r\n"}));
}

TEST_F(LineAssembly, BackspaceOnAnEmptyLineEchoesNothing) {
    bytes.then(
        "\x08\x7f"
        "a\x7f\x7f\x08\r");
    const Assembled line = next_line();
    EXPECT_EQ(line.line, "\n");
    EXPECT_EQ(line.echoes, (Echoes{"a", "\b \b", "\x1b[1B"}));
}

// By bytes, as where output is redirected and nothing is echoed.
TEST_F(LineAssembly, TwoByteLetterTakesTwoBackspaces) {
    bytes.then("\xc3\xa9\x7f")
        .then("\r")
        .then(
            "\xc3\xa9\x7f\x7f"
            "e\r");
    EXPECT_EQ(next_line(nullptr).line, "\xc3\n");
    EXPECT_EQ(next_line(nullptr).line, "e\n");
}

TEST_F(LineAssembly, SpecialKeysEscapeAndCutSequencesChangeNothing) {
    bytes
        .then(
            "a\x1b[A\x1b[D\x1b[H\x1b[4~\x1b[3~\x1bOP\x1b[24~\x1b"
            "b\x1b[1;5C")
        .then("\x1b")
        .pause()
        .then("\x1b[")
        .pause()
        .then("c\r");
    const Assembled line = next_line();
    EXPECT_EQ(line.line, "ac\n");
    EXPECT_EQ(line.echoes, (Echoes{"a", "c", "\r\n"}));
}

TEST_F(LineAssembly, ControlBytesAndHighBytesAreStoredAndEchoed) {
    bytes.then(std::string("\x03\x04\x1a\x00\x1c\t\xff\x1b\x7f\x1b[G\r", 13));
    const Assembled line = next_line();
    EXPECT_EQ(line.line, std::string("\x03\x04\x1a\x00\x1c\t\xff\x7f"
                                     "5\n",
                                     10));
    // The tab is blanks to column 9.
    EXPECT_EQ(line.echoes, (Echoes{"\x03", "\x04", "\x1a", std::string(1, '\0'), "\x1c", "   ",
                                   "\xff", "\x7f", "5", "\r\n"}));
}

TEST_F(LineAssembly, EscapeBeforeEnterStillEndsTheLine) {
    bytes.then("ab\x1b\r");
    EXPECT_EQ(next_line().line, "ab\n");
}

TEST_F(LineAssembly, FullLineIsHandedOnAndBackspaceCannotReachBack) {
    const std::string typed = "a" + std::string(254, 'b') + "c";
    bytes.then(typed).then(
        "\x7f\x7f"
        "d\r");
    const Assembled full = next_line();
    EXPECT_EQ(full.line, typed);
    EXPECT_EQ(full.echoes.size(), 256U);
    const Assembled rest = next_line();
    EXPECT_EQ(rest.line, "d\n");
    EXPECT_EQ(rest.echoes, (Echoes{"d", "\r\n"}));
}

TEST_F(LineAssembly, LineEndFitsAsTheLastOfTheRoom) {
    const std::string typed(255, 'x');
    bytes.then(typed).then("\rz\r");
    EXPECT_EQ(next_line().line, typed + "\n");
    EXPECT_EQ(next_line().line, "z\n");
}

TEST_F(LineAssembly, KeysAfterTheLineWaitForTheNextOne) {
    bytes.then("1\rab\r");
    const Assembled first = next_line();
    EXPECT_EQ(first.echoes, (Echoes{"1", "\r\n"}));
    EXPECT_EQ(next_line().echoes, (Echoes{"a", "b", "\r\n"}));
}

TEST_F(LineAssembly, EndOfInputHandsOnThePartLineThenNothing) {
    bytes.then("ab\x1b[");
    EXPECT_EQ(next_line().line, "ab");
    EXPECT_EQ(next_line().line, "");
    EXPECT_EQ(next_line().line, "");
}

TEST_F(LineAssembly, WithoutEchoNothingIsWritten) {
    bytes.then(
        "ab\x7f"
        "c\r");
    const Assembled line = next_line(nullptr);
    EXPECT_EQ(line.line, "ac\n");
    EXPECT_TRUE(line.echoes.empty());
}

// Backspace by letters: what is typed before one Backspace, what that
// Backspace leaves of the line, and its echo after the typed bytes, each
// line from column 1.
struct RubOutCase {
    const char* name;
    std::string typed;
    std::string left;
    std::string echo;
};

TEST_F(LineAssembly, BackspaceTakesOffTheLastLetter) {
    const RubOutCase cases[] = {
        {"ASCII", "ab", "a", "\b \b"},
        {"a letter of two bytes", "a\xc3\xa7", "a", "\b \b"},
        {"a letter of three bytes", "a\xe2\x82\xac", "a", "\b \b"},
        {"a letter ending in the last continuation byte", "a\xd0\xbf", "a", "\b \b"},
        {"an inverted question mark", "a\xc2\xbf", "a", "\b \b"},
        {"a wide letter", "a\xe4\xb8\xad", "a", "\b\b  \b\b"},
        {"an emoji", "a\xf0\x9f\x98\x80", "a", "\b\b  \b\b"},
        {"a base letter with its combining mark", "ae\xcc\x81", "a", "\b \b"},
        {"a base letter with two combining marks", "ae\xcc\x81\xcc\xa7", "a", "\b \b"},
        {"a wide letter with a combining mark", "a\xe4\xb8\xad\xcc\x81", "a", "\b\b  \b\b"},
        {"combining marks with no base letter", "\xcc\x81\xcc\x81", "", ""},
        {"a combining mark after a stray byte", "a\xa7\xcc\x81", "a", "\b \b"},
        {"a lone lead byte", "a\xc3", "a", "\b \b"},
        {"a sequence still being typed", "a\xe2\x82", "a\xe2", "\b \b"},
        {"a stray continuation byte", "\xc3\xa7\xa7", "\xc3\xa7", "\b \b"},
        {"a byte that never leads", "a\xff", "a", "\b \b"},
        {"an overlong form is two letters", "a\xc0\xaf", "a\xc0", "\b \b"},
        {"a surrogate is three letters", "a\xed\xa0\x80", "a\xed\xa0", "\b \b"},
        {"a C1 control", "a\xc2\x80", "a", "\b \b"},
        {"a control byte", "a\x03", "a", "\b \b"},
    };
    for (const RubOutCase& c : cases) {
        SCOPED_TRACE(c.name);
        bytes.then(c.typed).then("\x7f\r");
        writer_.attach(ends_[1], true, 80, 25);
        const Assembled line = next_letter_line();
        EXPECT_EQ(line.line, c.left + "\n");
        std::string screen_bytes;
        for (const std::string& request : line.echoes) screen_bytes += request;
        EXPECT_EQ(screen_bytes, c.typed + c.echo + (c.left.empty() ? "\x1b[1B" : "\r\n"));
    }
}

TEST_F(LineAssembly, MacaWithTwoBackspacesAndATildeA) {
    bytes.then("ma\xc3\xa7\xc3\xa3\x7f\x7f\xc3\xa3\r");
    const Assembled line = next_letter_line();
    EXPECT_EQ(line.line, "ma\xc3\xa3\n");
    // The first byte of a letter waits in the screen writer for the rest.
    EXPECT_EQ(line.echoes,
              (Echoes{"m", "a", "\xc3\xa7", "\xc3\xa3", "\b \b", "\b \b", "\xc3\xa3", "\r\n"}));
}

TEST_F(LineAssembly, BackspaceByLettersOnAnEmptyLineEchoesNothing) {
    bytes.then("\x7f\xc3\xa7\x7f\x7f\r");
    const Assembled line = next_letter_line();
    EXPECT_EQ(line.line, "\n");
    EXPECT_EQ(line.echoes, (Echoes{"\xc3\xa7", "\b \b", "\x1b[1B"}));
}

// The line handed on at 256 bytes ends with the first byte of a letter; the
// next line begins with the byte that finishes it, a letter of its own
// there, and Backspace takes that byte and nothing before it. On the screen
// the two bytes made one letter, which began before the mark of the second:
// Backspace rubs out no column of it.
TEST_F(LineAssembly, BackspaceByLettersCannotReachBackPastAFullLine) {
    const std::string typed = std::string(255, 'a') + "\xc3";
    bytes.then(typed).then(
        "\xa7\x7f\x7f"
        "b\r");
    EXPECT_EQ(next_letter_line().line, typed);
    const Assembled rest = next_letter_line();
    EXPECT_EQ(rest.line, "b\n");
    EXPECT_EQ(rest.echoes, (Echoes{"\xc3\xa7", "b", "\r\n"}));
}

TEST_F(LineAssembly, WithoutTheLocaleALetterTakesAColumnPerByte) {
    LetterWidths bytes_wide("xx_XX.no-such-locale");
    writer_.attach(ends_[1], true, 80, 25, bytes_wide);
    bytes.then("a\xc3\xa7\x7f\xe4\xb8\xad\x7f\r");
    const Assembled line = next_letter_line(bytes_wide);
    EXPECT_EQ(line.line, "a\n");
    EXPECT_EQ(line.echoes,
              (Echoes{"a", "\xc3\xa7", "\b\b  \b\b", "\xe4\xb8\xad", "\b\b\b   \b\b\b", "\r\n"}));
}

}  // namespace
}  // namespace dicionario::testing
