/*
 * Feeds scripted key bytes through a key decoder into the line assembly and compares both results:
 * the line stored and the separate echo calls made on the way. The echo callback is a plain
 * function, so it appends to a list shared by the whole file, which is emptied before each test
 * and each assembled line. Source and decoder last for a whole test, so a second call goes on with
 * the keys the first one left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/line_input.h"
#include "tests/support/scripted_bytes.h"

namespace dicionario::testing {
namespace {

// Every echo call, each one kept apart.
std::vector<std::string> echoes;

void record_echo(const char* bytes, std::size_t count) {
    // Built from pointer and count, so that an echoed zero byte is kept as a string of one byte.
    echoes.emplace_back(bytes, count);
}

struct Assembled {
    std::string line;
    std::vector<std::string> echoes;
};

class LineAssembly : public ::testing::Test {
  protected:
    void SetUp() override { echoes.clear(); }

    // One call of the line assembly with the usual room of 256 bytes.
    Assembled next_line(EchoWriter echo = record_echo) {
        echoes.clear();
        unsigned char line[256];
        const std::size_t length = assemble_line(decoder, line, sizeof line, echo);
        return {std::string(reinterpret_cast<const char*>(line), length), echoes};
    }

    // Declared before the decoder, which is constructed from it: members are initialised in this
    // order.
    ScriptedBytes bytes;
    KeyDecoder decoder{bytes};
};

using Echoes = std::vector<std::string>;

TEST_F(LineAssembly, EnterAndCtrlJEndTheLineWithALineFeed) {
    bytes.then("casa\rmesa\n");
    const Assembled first = next_line();
    EXPECT_EQ(first.line, "casa\n");
    EXPECT_EQ(first.echoes, (Echoes{"c", "a", "s", "a", "\n"}));
    const Assembled second = next_line();
    EXPECT_EQ(second.line, "mesa\n");
    EXPECT_EQ(second.echoes, (Echoes{"m", "e", "s", "a", "\n"}));
}

TEST_F(LineAssembly, BackspaceRemovesOneByteAndRubsItOut) {
    // The literal is split after \x7f because a hex escape takes every hex digit that follows, and
    // the a of asa is one.
    bytes.then(
        "cx\x08s\x7f"
        "asa\r");
    const Assembled line = next_line();
    EXPECT_EQ(line.line, "casa\n");
    EXPECT_EQ(line.echoes, (Echoes{"c", "x", "\b \b", "s", "\b \b", "a", "s", "a", "\n"}));
}

TEST_F(LineAssembly, BackspaceOnAnEmptyLineEchoesNothing) {
    bytes.then(
        "\x08\x7f"
        "a\x7f\x7f\x08\r");
    const Assembled line = next_line();
    EXPECT_EQ(line.line, "\n");
    EXPECT_EQ(line.echoes, (Echoes{"a", "\b \b", "\n"}));
}

// Backspace counts bytes here: after C3 A9 a single one leaves C3 in the line, and only the second
// empties it.
TEST_F(LineAssembly, TwoByteLetterTakesTwoBackspaces) {
    bytes.then("\xc3\xa9\x7f")
        .then("\r")
        .then(
            "\xc3\xa9\x7f\x7f"
            "e\r");
    const Assembled one = next_line();
    EXPECT_EQ(one.line, "\xc3\n");
    EXPECT_EQ(one.echoes, (Echoes{"\xc3", "\xa9", "\b \b", "\n"}));
    const Assembled two = next_line();
    EXPECT_EQ(two.line, "e\n");
    EXPECT_EQ(two.echoes, (Echoes{"\xc3", "\xa9", "\b \b", "\b \b", "e", "\n"}));
}

TEST_F(LineAssembly, SpecialKeysEscapeAndCutSequencesChangeNothing) {
    // ESC takes the b after it along, so b is missing from the line; c is stored because a pause
    // separates it from the unfinished ESC [.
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
    EXPECT_EQ(line.echoes, (Echoes{"a", "c", "\n"}));
}

TEST_F(LineAssembly, ControlBytesAndHighBytesAreStoredAndEchoed) {
    // The length is given because the fourth byte is zero and would end the string early. ESC
    // before 7F makes it a stored byte instead of a Backspace, and ESC [ G comes out as the digit
    // 5.
    bytes.then(std::string("\x03\x04\x1a\x00\x1c\t\xff\x1b\x7f\x1b[G\r", 13));
    const Assembled line = next_line();
    EXPECT_EQ(line.line, std::string("\x03\x04\x1a\x00\x1c\t\xff\x7f"
                                     "5\n",
                                     10));
    EXPECT_EQ(line.echoes, (Echoes{"\x03", "\x04", "\x1a", std::string(1, '\0'), "\x1c", "\t",
                                   "\xff", "\x7f", "5", "\n"}));
}

TEST_F(LineAssembly, EscapeBeforeEnterStillEndsTheLine) {
    bytes.then("ab\x1b\r");
    EXPECT_EQ(next_line().line, "ab\n");
}

TEST_F(LineAssembly, FullLineIsHandedOnAndBackspaceCannotReachBack) {
    // 1 + 254 + 1 bytes fill the room of 256, so the line is handed on without a line feed, and
    // the two Backspaces then meet an empty line.
    const std::string typed = "a" + std::string(254, 'b') + "c";
    bytes.then(typed).then(
        "\x7f\x7f"
        "d\r");
    const Assembled full = next_line();
    EXPECT_EQ(full.line, typed);
    EXPECT_EQ(full.echoes.size(), 256U);
    const Assembled rest = next_line();
    EXPECT_EQ(rest.line, "d\n");
    EXPECT_EQ(rest.echoes, (Echoes{"d", "\n"}));
}

TEST_F(LineAssembly, LineEndFitsAsTheLastOfTheRoom) {
    // With 255 bytes stored one place is left, which the line feed takes.
    const std::string typed(255, 'x');
    bytes.then(typed).then("\rz\r");
    EXPECT_EQ(next_line().line, typed + "\n");
    EXPECT_EQ(next_line().line, "z\n");
}

TEST_F(LineAssembly, KeysAfterTheLineWaitForTheNextOne) {
    bytes.then("1\rab\r");
    const Assembled first = next_line();
    EXPECT_EQ(first.echoes, (Echoes{"1", "\n"}));
    EXPECT_EQ(next_line().echoes, (Echoes{"a", "b", "\n"}));
}

TEST_F(LineAssembly, EndOfInputHandsOnThePartLineThenNothing) {
    // The input ends inside a sequence: its bytes are dropped, and the part line comes back
    // without a line feed.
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

}  // namespace
}  // namespace dicionario::testing
