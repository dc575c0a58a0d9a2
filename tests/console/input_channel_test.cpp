// The reading rules over a source that delivers chosen pieces, one piece
// per read, so that every way of dividing the input among reads is tried.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input_channel.h"
#include "runtime/run_error.h"

namespace dicionario::testing {
namespace {

using namespace std::string_literals;

// Delivers one piece per read, as a pipe would: a piece longer than the
// room asked for comes in over several reads.
class PieceSource final : public ByteSource {
  public:
    // Takes the pieces by value and moves them in, so a test may pass a temporary list. No piece
    // may be empty: read would return 0 for it, the same answer as the end of input, without
    // setting ended_.
    explicit PieceSource(std::vector<std::string> pieces) : pieces_(std::move(pieces)) {}

    // Gives bytes from one piece only, even when the room would hold more, so a piece boundary is
    // always a read boundary. Once the pieces run out it returns 0 a single time; a further call
    // fails the test, which obliges the channel to remember the end.
    std::size_t read(unsigned char* buffer, std::size_t room) override {
        EXPECT_FALSE(ended_) << "read again after the end of input";
        EXPECT_GT(room, 0U);
        EXPECT_LE(room, 256U);
        // The read that reports the end counts too: two pieces read to the end make three.
        ++reads;
        if (next_ == pieces_.size()) {
            ended_ = true;
            return 0;
        }
        const std::string& piece = pieces_[next_];
        // copy stops at the room or at the end of the piece, whichever comes first: 300 bytes
        // asked for with room 256 come as 256 and then 44.
        const std::size_t count = piece.copy(reinterpret_cast<char*>(buffer), room, offset_);
        offset_ += count;
        if (offset_ == piece.size()) {
            ++next_;
            offset_ = 0;
        }
        return count;
    }

    int reads = 0;

  private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    // Bytes of pieces_[next_] already handed out; back to 0 whenever next_ moves on.
    std::size_t offset_ = 0;
    bool ended_ = false;
};

// finish_line is needed after the text: read_text leaves the line end, and whatever exceeds the
// capacity, for it to drop.
std::string read_line(InputChannel& input) {
    Text255 text;
    input.read_text(text, Text255::capacity);
    input.finish_line();
    return std::string(text.view());
}

// The count may exceed the lines in the input; the surplus reads come after the end and give empty
// strings.
std::vector<std::string> read_lines(const std::vector<std::string>& pieces, int count) {
    PieceSource source(pieces);
    InputChannel input(source);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) lines.push_back(read_line(input));
    return lines;
}

// Every division of `input` into two reads, and one byte per read.
std::vector<std::vector<std::string>> divisions(const std::string& input) {
    // An input of 11 bytes gives 12 divisions: the whole, ten cuts in two, and one byte per read.
    std::vector<std::vector<std::string>> all = {{input}};
    // The cut runs from 1 to size - 1 so that neither half is empty, which PieceSource would
    // deliver as an end of input.
    for (std::size_t cut = 1; cut < input.size(); ++cut) {
        all.push_back({input.substr(0, cut), input.substr(cut)});
    }
    std::vector<std::string> bytes;
    for (const char byte : input) bytes.emplace_back(1, byte);
    all.push_back(bytes);
    return all;
}

// Names a division in failure messages, with line ends made visible: the pieces casa CR and LF
// print as [casa\r][\n].
std::string shown(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        out += '[';
        for (const char c : piece) {
            out += c == '\r' ? "\\r"s : c == '\n' ? "\\n"s : std::string(1, c);
        }
        out += ']';
    }
    return out;
}

class InputChannelTest : public ::testing::Test {
  protected:
    // io_status outlives the channel, so a 106 left by one test would otherwise reach the next.
    void TearDown() override { io_status = 0; }
};

using ChannelLineEnds = InputChannelTest;
using ReadText = InputChannelTest;
using ReadInteger = InputChannelTest;
using ChannelEndOfInput = InputChannelTest;

TEST_F(ChannelLineEnds, LfCrAndCrLfEndALineHoweverTheReadsDivideThem) {
    // CR LF is one line end, but LF CR is two, so "casa\n\rmesa\n" also has an empty line in the
    // middle. The closing empty strings are reads past the last line.
    const std::vector<std::string> expected = {"casa", "", "mesa", "", ""};
    const char* const inputs[] = {
        "casa\n\nmesa\n",   "casa\r\rmesa\r",   "casa\r\n\r\nmesa\r\n", "casa\r\n\rmesa",
        "casa\n\r\nmesa\n", "casa\r\n\nmesa\r", "casa\n\rmesa\n",       "casa\r\r\nmesa",
    };
    for (const std::string input : inputs) {
        for (const auto& pieces : divisions(input)) {
            EXPECT_EQ(read_lines(pieces, 5), expected) << shown(pieces);
        }
    }
}

TEST_F(ChannelLineEnds, AnLfInTheNextReadStillBelongsToTheCr) {
    EXPECT_EQ(read_lines({"casa\r", "\nmesa\n"}, 3),
              (std::vector<std::string>{"casa", "mesa", ""}));
    // The CR claims one LF only; the second LF ends an empty line.
    EXPECT_EQ(read_lines({"casa\r", "\n", "\n", "mesa\n"}, 3),
              (std::vector<std::string>{"casa", "", "mesa"}));
    EXPECT_EQ(read_lines({"casa\r", "\r\n", "mesa\n"}, 3),
              (std::vector<std::string>{"casa", "", "mesa"}));
    EXPECT_EQ(read_lines({"casa\r", "mesa\r"}, 3), (std::vector<std::string>{"casa", "mesa", ""}));
}

TEST_F(ChannelLineEnds, NoReadIsMadeJustToLookForTheLf) {
    PieceSource source({"1\r", "\ncasa\r", "\n"});
    InputChannel input(source);
    EXPECT_EQ(input.read_integer(), 1);
    input.finish_line();
    // The line is finished at the CR, though whether an LF follows is still unknown.
    EXPECT_EQ(source.reads, 1);
    EXPECT_EQ(read_line(input), "casa");
    // The second read brings the LF left over from the first line, which is skipped before casa is
    // taken.
    EXPECT_EQ(source.reads, 2);
    EXPECT_EQ(read_line(input), "");  // the LF belongs to the CR; then the end
    EXPECT_EQ(source.reads, 4);
}

TEST_F(ChannelLineEnds, ALineEndingAtTheEndOfAReadNeedsNoFurtherRead) {
    PieceSource source({"casa\n", "mesa\n"});
    InputChannel input(source);
    EXPECT_EQ(read_line(input), "casa");
    EXPECT_EQ(source.reads, 1);
}

TEST_F(ReadText, KeepsEveryByteButTheLineEnds) {
    // The s suffix gives the literal its full length; without it the string would stop at the zero
    // byte and lose the x after it.
    const std::string line = "  casa \t\x01\x03\x04\x1a\x1b\x7f\xc3\xa7\xff\0x"s;
    EXPECT_EQ(read_lines({line + "\n"}, 1), std::vector<std::string>{line});
    EXPECT_EQ(read_lines({"  casa \n"}, 1)[0].size(), 7U);
}

TEST_F(ReadText, CutsALongLineAndDropsTheRestWithItsLineEnd) {
    const std::string kept(255, 'k');
    // 300 bytes of text and 7 more make pieces of 256 and 51, so the 45 bytes to drop lie on both
    // sides of a read boundary.
    const std::string line = kept + std::string(45, 'z');
    // As plain reads of 256 bytes would bring it in.
    const std::string input = line + "\r\nnext\n";
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < input.size(); at += 256) pieces.push_back(input.substr(at, 256));
    EXPECT_EQ(read_lines(pieces, 2), (std::vector<std::string>{kept, "next"}));

    // Exactly 255 bytes fit with nothing to drop; the next case has one byte too many.
    EXPECT_EQ(read_lines({std::string(255, 'a') + "\nb\n"}, 2),
              (std::vector<std::string>{std::string(255, 'a'), "b"}));
    EXPECT_EQ(read_lines({std::string(256, 'a') + "\nb\n"}, 2),
              (std::vector<std::string>{std::string(255, 'a'), "b"}));
    // The rest is dropped even when it holds a CR, in a later read.
    EXPECT_EQ(read_lines({std::string(255, 'a'), "zz\r", "\nb\n"}, 2),
              (std::vector<std::string>{std::string(255, 'a'), "b"}));
}

TEST_F(ReadText, StopsAtTheLargestCountGiven) {
    PieceSource source({"casamento\nmesa\n"});
    InputChannel input(source);
    Text255 text;
    input.read_text(text, 4);
    EXPECT_EQ(text.view(), "casa");
    input.finish_line();
    EXPECT_EQ(read_line(input), "mesa");
}

TEST_F(ReadInteger, SkipsEveryByteUpTo0x20AcrossLinesAndReads) {
    // Four pieces hold nothing but bytes to skip, 0x1A and zero among them, so neither counts as
    // an end of input.
    PieceSource source({"\n", " \t\r\n", "\r", "\x01\x1a\0 "s, "  42 7\n", "-3"});
    InputChannel input(source);
    EXPECT_EQ(input.read_integer(), 42);
    input.finish_line();  // the 7 goes with the rest of the line
    EXPECT_EQ(input.read_integer(), -3);
    EXPECT_EQ(io_status, 0);
}

TEST_F(ReadInteger, ATokenEndsAtAnyByteUpTo0x20) {
    // The prefixes choose the base: $, x and 0X sixteen, & eight, % two, so &17 is 1 * 8 + 7 = 15.
    // The literal with 0x1A is split because the 8 would otherwise be read as another digit of the
    // escape.
    const std::pair<std::string, std::int64_t> cases[] = {
        {"7 8\n", 7},
        {"7\t8\n", 7},
        {"7\x1a"
         "8\n",
         7},
        {"7\0"
         "8\n"s,
         7},
        {"7\r8\n", 7},
        {"7", 7},
        {"  +5  \n", 5},
        {"\x1a$1F\x1a\n", 31},
        {"&17\n", 15},
        {"%101\n", 5},
        {"0X1F\n", 31},
        {"x1f\n", 31},
    };
    for (const auto& [line, value] : cases) {
        PieceSource source({line});
        InputChannel input(source);
        EXPECT_EQ(input.read_integer(), value) << shown({line});
        EXPECT_EQ(io_status, 0);
    }
}

TEST_F(ReadInteger, JudgesOnlyTheFirst255BytesOfAToken) {
    // The token has 257 bytes over two reads. Its first 255 are 254 zeros and the 1, hence the
    // value 1; the 2 and 3 are ignored without an error.
    PieceSource source({std::string(254, '0') + "12", "3\nnext\n"});
    InputChannel input(source);
    EXPECT_EQ(input.read_integer(), 1);
    EXPECT_EQ(io_status, 0);
    input.finish_line();
    EXPECT_EQ(read_line(input), "next");
}

TEST_F(ReadInteger, ATokenOutsideTheSyntaxSets106AndGives0) {
    // Among these are signs and prefixes without digits, digits too large for their base, and a
    // number one above the largest 64-bit signed value. Byte 0x7F lies above 0x20, so it belongs
    // to the token and spoils it.
    for (const std::string token : {"a", "12a", "1.5", "5-", "+", "-", "$", "0x", "&8", "%2",
                                    "9223372036854775808", "\x7f", "\xc3\xa9", "7\x7f"}) {
        PieceSource source({token + " rest\n"});
        InputChannel input(source);
        // Reset for each token, or the 106 of the one before would satisfy the check below.
        io_status = 0;
        EXPECT_EQ(input.read_integer(), 0) << shown({token});
        EXPECT_EQ(io_status, 106) << shown({token});
    }
}

TEST_F(ChannelEndOfInput, ALastLineWithoutLineEndIsReadInFullThenEverythingIsEmpty) {
    PieceSource source({"cas", "a"});
    InputChannel input(source);
    EXPECT_EQ(read_line(input), "casa");
    EXPECT_EQ(read_line(input), "");
    EXPECT_EQ(input.read_integer(), 0);
    EXPECT_EQ(read_line(input), "");
    EXPECT_EQ(input.read_integer(), 0);
    EXPECT_EQ(io_status, 0);
    EXPECT_EQ(source.reads, 3);  // PieceSource fails the test on a read after the end
}

TEST_F(ChannelEndOfInput, EmptyInputReadsAsEmptyWordsAndZero) {
    PieceSource source({});
    InputChannel input(source);
    // No token at all gives 0 and leaves io_status at 0, unlike a malformed token, which gives 0
    // with 106.
    EXPECT_EQ(input.read_integer(), 0);
    EXPECT_EQ(read_line(input), "");
    EXPECT_EQ(io_status, 0);
    // The second call asks the source for nothing, since the end was already met.
    EXPECT_EQ(source.reads, 1);
}

TEST_F(ChannelEndOfInput, BlanksAndLineEndsAloneReadAsZero) {
    PieceSource source({" \n\t\r\n", "\r"});
    InputChannel input(source);
    EXPECT_EQ(input.read_integer(), 0);
    EXPECT_EQ(io_status, 0);
}

TEST_F(ChannelEndOfInput, ANumberAtTheVeryEndIsComplete) {
    PieceSource source({"1", "2"});
    InputChannel input(source);
    // The end of a read does not end a token: the 1 waits for the 2, and only the end of input
    // completes 12.
    EXPECT_EQ(input.read_integer(), 12);
    input.finish_line();
    EXPECT_EQ(input.read_integer(), 0);
}

}  // namespace
}  // namespace dicionario::testing
