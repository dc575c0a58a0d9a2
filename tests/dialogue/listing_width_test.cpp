// Listing lines longer than a row of redirected output: a line feed after
// every 80 bytes of a row, so a line of exactly 80 bytes is followed by an
// empty line.

#include <gtest/gtest.h>

#include <string>

#include "tests/dialogue/session.h"

namespace dicionario::testing {
namespace {

std::string add_key_input(const std::string& key) {
    return "1\n" + key + "\n";
}

TEST(ListingWidth, KeyLinesOf79And80And81Bytes) {
    const std::string k70(70, 'k');
    const std::string k71(71, 'k');
    const std::string k72(72, 'k');
    expect_session(add_key_input(k72) + add_key_input(k70) + add_key_input(k71) + "5\n0\n",
                   menu + word + menu + word + menu + word + menu +
                       // 79 bytes: one row
                       "\n chave : " + k70 + "\n   dicionario vazio \n" +
                       // 80 bytes: the row is full, then the line end makes an empty line
                       "\n chave : " + k71 + "\n\n   dicionario vazio \n" +
                       // 81 bytes: the last byte on a row of its own
                       "\n chave : " + k71 + "\nk\n   dicionario vazio \n" + menu + leaving);
}

TEST(ListingWidth, AnEntryLineOfTwoFullRows) {
    const std::string w77(77, 'w');
    const std::string t77(77, 't');
    expect_session("1\nw\n2\n" + w77 + "\n" + t77 + "\n5\n0\n",
                   menu + word + menu + " digite a palavra em portugues : \n" + word +
                       " digite a traducao em ingles : \n" + word + menu + "\n chave : w\n" +
                       "   " + w77 + "\n = " + t77 + "\n\n" + menu + leaving);
}

TEST(ListingWidth, ALineRightAfterTheNumberPromptHas60BytesInItsFirstRow) {
    const std::string k51(51, 'k');
    const std::string k52(52, 'k');
    expect_session(add_key_input(k51) + "3\n0\n",
                   menu + word + menu + " chave : " + k51 + "\n\n" + menu + leaving);
    expect_session(add_key_input(k52) + "3\n0\n",
                   menu + word + menu + " chave : " + k51 + "\nk\n" + menu + leaving);
}

TEST(ListingWidth, TheLongestEntryLine) {
    // 3 + 255 + 3 + 255 = 516 bytes: six full rows and 36 bytes.
    const std::string w(255, 'w');
    const std::string t(255, 't');
    const std::string row_w(80, 'w');
    const std::string row_t(80, 't');
    expect_session("1\nw\n2\n" + w + "\n" + t + "\n5\n0\n",
                   menu + word + menu + " digite a palavra em portugues : \n" + word +
                       " digite a traducao em ingles : \n" + word + menu + "\n chave : w\n" +
                       "   " + std::string(77, 'w') + "\n" + row_w + "\n" + row_w + "\n" +
                       std::string(18, 'w') + " = " + std::string(59, 't') + "\n" + row_t + "\n" +
                       row_t + "\n" + std::string(36, 't') + "\n" + menu + leaving);
}

}  // namespace
}  // namespace dicionario::testing
