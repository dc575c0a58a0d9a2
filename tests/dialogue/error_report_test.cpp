// A letter at the option prompt: the run ends with error 106 and its
// six-line report, whose addresses lead back through the calls that were
// waiting: read_number, menu_step, the program body and start-up.

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/dialogue/session.h"

namespace dicionario::testing {
namespace {

struct Report {
    std::vector<std::string> addresses;  // the five addresses, hexadecimal
};

// Splits the report into its lines and checks their exact form.
::testing::AssertionResult parse_report(const std::string& err, Report& report) {
    static const std::regex form(
        "Runtime error 106 at \\$([0-9A-F]{16})\n"
        "  \\$([0-9A-F]{16})\n"
        "  \\$([0-9A-F]{16})\n"
        "  \\$([0-9A-F]{16})\n"
        "  \\$([0-9A-F]{16})\n"
        "\n");
    std::smatch match;
    if (!std::regex_match(err, match, form)) {
        return ::testing::AssertionFailure() << "not the six-line report:\n" << err;
    }
    report.addresses.clear();
    for (std::size_t i = 1; i <= 5; ++i) report.addresses.push_back(match[i].str());
    if (report.addresses[0] != report.addresses[1]) {
        return ::testing::AssertionFailure() << "the first two addresses differ";
    }
    return ::testing::AssertionSuccess();
}

// The function holding each address, by addr2line on the program. Return
// positions are looked up one byte back, inside the call.
std::vector<std::string> functions_at(const std::vector<std::string>& addresses) {
    std::ostringstream command;
    command << "addr2line -f -C -e '" << program_path() << "'";
    for (const std::string& address : addresses) {
        command << " 0x" << std::hex << std::stoull(address, nullptr, 16) - 1;
    }
    std::vector<std::string> functions;
    FILE* const pipe = ::popen(command.str().c_str(), "r");
    if (pipe == nullptr) return functions;
    std::string output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        output.append(buffer, n);
    }
    ::pclose(pipe);
    std::istringstream lines(output);
    // addr2line -f prints the function, then its file and line.
    for (std::string function, place;
         std::getline(lines, function) && std::getline(lines, place);) {
        functions.push_back(function);
    }
    return functions;
}

TEST(ErrorReport, ALetterAtTheOptionPromptEndsTheRunWith106) {
    const RunResult run = run_program("q\n1\na\n0\n");
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_status, 106);
    EXPECT_EQ(run.out, menu);  // the menu is not shown again
    Report report;
    ASSERT_TRUE(parse_report(run.err, report));

    const std::vector<std::string> functions = functions_at(report.addresses);
    ASSERT_EQ(functions.size(), 5U) << "addr2line (binutils) gave no answer";
    const char* const expected[] = {"read_number", "read_number", "menu_step", "program_body",
                                    "start_program"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_NE(functions[i].find(expected[i]), std::string::npos)
            << "line " << i + 1 << ": $" << report.addresses[i] << " is in " << functions[i];
    }
}

TEST(ErrorReport, IsTheSameAfterCommandsHaveRun) {
    const RunResult first = run_program("a\n");
    const RunResult later = run_program("1\na\n2\namor\nlove\n5\nz\n0\n");
    EXPECT_EQ(later.exit_status, 106);
    EXPECT_EQ(later.out, menu + " digite a palavra : " + menu +
                             " digite a palavra em portugues : \n digite a palavra : "
                             " digite a traducao em ingles : \n digite a palavra : " +
                             menu + "\n chave : a\n   amor = love\n" + menu);
    Report report;
    ASSERT_TRUE(parse_report(later.err, report));
    EXPECT_EQ(later.err, first.err);
}

}  // namespace
}  // namespace dicionario::testing
