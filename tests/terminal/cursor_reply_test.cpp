// The reply to the cursor query (terminal/cursor_reply.cpp): where it is
// found in the bytes gathered, and how its fields read.
#include "terminal/cursor_reply.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dicionario {
namespace {

// A field that is empty or holds anything but digits is expected as 0 while the reply still counts
// as found, so `found` and a zero field are separate outcomes. Where `found` is false, `row` and
// `column` are never compared.
struct ReplyCase {
    const char* name;
    std::string bytes;
    bool found;
    int row;
    int column;
};

// The length goes along with the pointer, so a prefix or an empty string is judged by its size and
// not by a terminator.
std::optional<CursorPosition> parse(const std::string& bytes) {
    return parse_cursor_reply(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(CursorReply, ParsesByTheRules) {
    // Limits are tested from both sides: five bytes after ESC can be a reply but four cannot, and
    // R may be the 16th byte after [ but not the 17th. Values wrap modulo 256, so 300 reads as 44
    // and 513 as 1.
    const std::vector<ReplyCase> cases = {
        {"complete reply", "\x1b[12;40R", true, 12, 40},
        {"smallest complete reply", "\x1b[1;1R", true, 1, 1},
        {"bytes after the reply", "\x1b[2;3Rxyz", true, 2, 3},
        {"garbage before", "abc\x1b[5;6R", true, 5, 6},
        {"lone ESC before", "x\x1b\x1b[3;7R", true, 3, 7},
        {"ESC without [ before", "\x1bO\x1b[2;3R", true, 2, 3},
        {"leading zeros", "\x1b[007;0009R", true, 7, 9},
        {"R as the 16th byte after [", "\x1b[00000000001;002R", true, 1, 2},
        {"R as the 17th byte after [", "\x1b[000000000001;002R", false, 0, 0},
        {"no R yet", "\x1b[12;40", false, 0, 0},
        {"four bytes after ESC", "\x1b[;1R", false, 0, 0},
        {"three bytes after ESC", "\x1b[1R", false, 0, 0},
        {"ESC [ alone", "\x1b[", false, 0, 0},
        {"ESC alone", "\x1b", false, 0, 0},
        {"nothing", "", false, 0, 0},
        {"no ESC at all", "12;40R12;40R", false, 0, 0},
        {"no ';': no column", "\x1b[123R", true, 123, 0},
        {"empty row", "\x1b[;15R", true, 0, 15},
        {"empty column", "\x1b[15;R", true, 15, 0},
        {"letter in the row", "\x1b[1a;5R", true, 0, 5},
        {"sign in the row", "\x1b[+3;5R", true, 0, 5},
        {"letter in the column", "\x1b[3;x5R", true, 3, 0},
        {"second ';' spoils the column", "\x1b[3;4;5R", true, 3, 0},
        {"blank in the column", "\x1b[3; 5R", true, 3, 0},
        {"values keep their low 8 bits", "\x1b[300;513R", true, 44, 1},
        {"256 keeps nothing", "\x1b[256;256R", true, 0, 0},
        {"255 stays", "\x1b[255;255R", true, 255, 255},
        // The first ESC [ is the reply, even when it is a typed-ahead key.
        {"key before the reply", "\x1b[A\x1b[2;3R", true, 0, 3},
        {"first ESC [ without R hides a later reply", "\x1b[Axxxxxxxxxxxxxxxxxxxxx\x1b[2;3R", false,
         0, 0},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<CursorPosition> position = parse(c.bytes);
        // Stops the whole test on a mismatch, since the lines below dereference the position;
        // later cases then do not run.
        ASSERT_EQ(position.has_value(), c.found);
        if (!c.found) continue;
        EXPECT_EQ(position->row, c.row);
        EXPECT_EQ(position->column, c.column);
    }
}

// The reply arrives in pieces; each gathered prefix is looked at again.
TEST(CursorReply, SplitReplyIsFoundOnceComplete) {
    const std::string reply = "ab\x1b[24;80R";
    for (std::size_t length = 0; length < reply.size(); ++length) {
        SCOPED_TRACE(length);
        // The longest prefix, of 9 bytes, already holds 24;80 in full, yet without the R the
        // column could still gain digits, so it must not count as a reply.
        EXPECT_FALSE(parse(reply.substr(0, length)).has_value());
    }
    const std::optional<CursorPosition> position = parse(reply);
    // Guards the dereferences below.
    ASSERT_TRUE(position.has_value());
    EXPECT_EQ(position->row, 24);
    EXPECT_EQ(position->column, 80);
}

}  // namespace
}  // namespace dicionario
