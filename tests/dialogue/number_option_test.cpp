// The number syntax through the real program: the option read decides what
// the menu does, so each written form shows the low 16 bits of its value.
// A token that does not fit ends the run with error 106, and standard
// output ends right after the number prompt.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/dialogue/session.h"

namespace dicionario::testing {
namespace {

// What the menu does with the option, followed by what the rest of the
// input (an empty line, then 0) makes of it.
enum class Then { exit, add_key, add_word, list, look_up, remove_key, invalid, fail };

std::string after_menu(Then then) {
    switch (then) {
        case Then::exit:
            return leaving;
        case Then::add_key:  // the empty line is the key
            return word + menu + leaving;
        case Then::add_word:  // the empty line is the word, the 0 its translation
            return " digite a palavra em portugues : \n" + word +
                   " digite a traducao em ingles : \n" + word + " nenhuma chave encontrada \n" +
                   menu + leaving;
        case Then::list:
            return " lista vazia \n" + menu + leaving;
        case Then::look_up:
            return " digite a palavra : \n" + word + " palavra nao encontrada \n" + menu + leaving;
        case Then::remove_key:
            return " digite a chave : \n" + word + " chave nao encontrada \n" + menu + leaving;
        case Then::invalid:
            return " opcao invalida \n" + menu + leaving;
        case Then::fail:
            return "";
    }
    return "?";
}

struct Option {
    std::string typed;
    Then then;
};

const Option options[] = {
    // the written forms
    {"0", Then::exit},
    {"1", Then::add_key},
    {"007", Then::look_up},  // 7
    {"+5", Then::list},
    {"%101", Then::list},     // 5
    {"$1F", Then::invalid},   // 31
    {"x1f", Then::invalid},   // 31
    {"0X1F", Then::invalid},  // 31
    {"&17", Then::invalid},   // 15
    {"$3", Then::list},
    {"x2", Then::add_word},
    {"X4", Then::look_up},
    {"0x6", Then::remove_key},
    {"&6", Then::remove_key},
    {"%100", Then::look_up},
    {"%111", Then::look_up},
    {"-0", Then::exit},
    {"+0", Then::exit},
    {"-$0", Then::exit},
    // outside 0 to 7
    {"8", Then::invalid},
    {"-1", Then::invalid},
    {"-32768", Then::invalid},
    {"32767", Then::invalid},
    // the low 16 bits
    {"65536", Then::exit},
    {"65537", Then::add_key},
    {"32768", Then::invalid},    // -32768
    {"65535", Then::invalid},    // -1
    {"$FFFF", Then::invalid},    // -1
    {"-65531", Then::list},      // 5
    {"4294967299", Then::list},  // 3
    {"0x10002", Then::add_word},
    {"&200001", Then::add_key},                // 65537
    {"%10000000000000110", Then::remove_key},  // 65542
    {"$FFFFFFFFFFFF0004", Then::look_up},
    {"-$FFFFFFFFFFFFFFFB", Then::list},  // -(-5)
    {"-9223372036854775808", Then::exit},
    {"-9223372036854775807", Then::add_key},
    {"9223372036854775807", Then::invalid},  // -1
    {"$FFFFFFFFFFFFFFFF", Then::invalid},    // -1
    // blanks, tabs and the rest of the line
    {"  3  ", Then::list},
    {"\t5", Then::list},
    {"3 8", Then::list},
    {"1 ignored words", Then::add_key},
    {std::string(254, '0') + "1999", Then::add_key},  // only 255 bytes are judged
    // tokens that do not fit
    {"9223372036854775808", Then::fail},
    {"-9223372036854775809", Then::fail},
    {"1.5", Then::fail},
    {"12a", Then::fail},
    {"5-", Then::fail},
    {"+", Then::fail},
    {"-", Then::fail},
    {"$", Then::fail},
    {"x", Then::fail},
    {"0x", Then::fail},
    {"&8", Then::fail},
    {"%2", Then::fail},
    {"a", Then::fail},
    {"$10000000000000000", Then::fail},
    {"--1", Then::fail},
    {"3.", Then::fail},
    {"\xc3\xa9", Then::fail},
    {std::string(300, '1'), Then::fail},
};

std::string shown(const std::string& typed) {
    return typed.size() > 40 ? typed.substr(0, 20) + "... (" + std::to_string(typed.size()) + ")"
                             : '"' + typed + '"';
}

TEST(NumberOption, EachWrittenFormChoosesByItsLow16Bits) {
    for (const Option& option : options) {
        SCOPED_TRACE(shown(option.typed));
        const RunResult run = run_program(option.typed + "\n\n0\n");
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.out, menu + after_menu(option.then));
        if (option.then == Then::fail) {
            EXPECT_EQ(run.exit_status, 106);
            static const std::regex report(
                "Runtime error 106 at \\$([0-9A-F]{16})\n"
                "  \\$\\1\n"
                "  \\$[0-9A-F]{16}\n  \\$[0-9A-F]{16}\n  \\$[0-9A-F]{16}\n"
                "\n");
            EXPECT_TRUE(std::regex_match(run.err, report)) << run.err;
        } else {
            EXPECT_EQ(run.exit_status, 0);
            EXPECT_EQ(run.err, "");
        }
    }
}

}  // namespace
}  // namespace dicionario::testing
