// Hostile bytes on standard input: NUL and control bytes inside words, a
// line of 1 MB, 10 MB of input, and input of nothing but blanks and line
// ends. Each run is compared byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "tests/hostile/run_checks.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

const std::string menu = menu_text();
const std::string prompt = " digite a palavra : ";
const std::string leaving = " saindo... \n";

std::string repeated(char byte, std::size_t count) {
    return std::string(count, byte);  // NOLINT(modernize-return-braced-init-list): not a list
}

void expect_run(const std::string& input, const std::string& out, int status = 0) {
    const RunResult run = run_program(input);
    ASSERT_TRUE(ended_with(run, status));
    EXPECT_TRUE(run.out == out) << "output of " << run.out.size() << " bytes differs from the "
                                << out.size() << " expected";
    if (status == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_TRUE(is_report_106(run.err));
    }
}

TEST(HostileBytes, ControlBytesInsideWordsAreKeptAndListedAsTheyCame) {
    // NUL, other control bytes, backspace, Ctrl+Z, ESC with a screen-clearing
    // sequence, DEL and 0xFF in the key; NUL and ESC in the word; NUL and a
    // tab in the translation.
    const std::string key("k\0\x01\x02\x07\x08\x0b\x0c\x1a\x1b[2J\x7f\xff", 15);
    const std::string word("k\0w\x1b", 4);
    const std::string translation("t\0\tx", 4);
    const std::string input = "1\n" + key + "\n" + "2\n" + word + "\n" + translation + "\n" +
                              "5\n" + "4\n" + word + "\n" + "0\n";
    // Redirected output passes every byte on, ESC included; a tab becomes
    // the blanks up to the next column 8k+1.
    const std::string out =
        menu + prompt +                                          // 1
        menu + " digite a palavra em portugues : \n" + prompt +  // 2
        " digite a traducao em ingles : \n" + prompt +           //
        menu + "\n" + " chave : " + key + "\n" +                 // 5
        "   " + word + " = " + std::string("t\0    x\n", 8) +    //   columns 13 to 16
        menu + " digite a palavra : \n" + prompt + "\n" +        // 4
        " chave : " + key + "\n" + word + " = " + std::string("t\0       x\n", 11) +  // 10 to 16
        menu + leaving;                                                               // 0
    expect_run(input, out);
}

TEST(HostileBytes, OneMegabyteLineGivesItsFirst255BytesAsTheKey) {
    const std::string input = "1\n" + repeated('a', 1 << 20) + "\n3\n0\n";
    // The key line follows the number prompt (20 bytes) and breaks every
    // 80 bytes.
    const std::string out = menu + prompt + menu + " chave : " + repeated('a', 51) + "\n" +
                            repeated('a', 80) + "\n" + repeated('a', 80) + "\n" +
                            repeated('a', 44) + "\n" + menu + leaving;
    expect_run(input, out);
}

struct LongNumberLine {
    const char* name;
    std::string input;
    std::string out;
    int status;

    friend void PrintTo(const LongNumberLine& test, std::ostream* stream) { *stream << test.name; }
};

class HostileNumberLines : public ::testing::TestWithParam<LongNumberLine> {};

TEST_P(HostileNumberLines, OnlyTheFirst255BytesOfTheTokenCount) {
    expect_run(GetParam().input, GetParam().out, GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    OneMegabyte, HostileNumberLines,
    ::testing::Values(
        // Option 3, then a megabyte of junk dropped with the rest of the line.
        LongNumberLine{"OptionThenJunk", "3 " + repeated('x', 1 << 20) + "\n0\n",
                       menu + " lista vazia \n" + menu + leaving, 0},
        // 255 zeros are judged: option 0; the 1 after a megabyte of zeros is not.
        LongNumberLine{"ZerosThenOne", repeated('0', 1 << 20) + "1\n5\n", menu + leaving, 0},
        // 255 nines lie beyond the range.
        LongNumberLine{"Nines", repeated('9', 1 << 20) + "\n0\n", menu, 106}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostileBytes, TenMegabytesOfInput) {
    // Five times: option 1 with a megabyte of junk after it (every byte but
    // the line ends), then a key line of a megabyte; then the keys listed.
    std::string junk;
    for (std::size_t i = 0; junk.size() < (1 << 20); ++i) {
        const char byte = static_cast<char>(i % 256);
        if (byte != '\n' && byte != '\r') junk += byte;
    }
    std::string input;
    for (int i = 0; i < 5; ++i) input += "1 " + junk + "\n" + repeated('k', 1 << 20) + "\n";
    input += "3\n0\n";
    ASSERT_GT(input.size(), 10U << 20);

    std::string out;
    for (int i = 0; i < 5; ++i) out += menu + prompt;
    // The first key line follows the number prompt; the other four start
    // in column 1.
    out += menu + " chave : " + repeated('k', 51) + "\n" + repeated('k', 80) + "\n" +
           repeated('k', 80) + "\n" + repeated('k', 44) + "\n";
    for (int i = 0; i < 4; ++i) {
        out += " chave : " + repeated('k', 71) + "\n" + repeated('k', 80) + "\n" +
               repeated('k', 80) + "\n" + repeated('k', 24) + "\n";
    }
    out += menu + leaving;
    expect_run(input, out);
}

TEST(HostileBytes, OnlyBlanksAndLineEndsReadAsTheEndOfInput) {
    std::string input;
    while (input.size() < (2 << 20)) input += " \n\r\t\r\n  \r";
    expect_run(input, menu + leaving);
}

// Input that holds everything the run needs, with standard input left open
// and silent afterwards: the run must end without waiting for another read.
struct CompleteInput {
    const char* name;
    std::string input;
    std::string out;
    int status;

    friend void PrintTo(const CompleteInput& test, std::ostream* stream) { *stream << test.name; }
};

class NoReadBeyondTheInput : public ::testing::TestWithParam<CompleteInput> {};

TEST_P(NoReadBeyondTheInput, RunEndsWhileInputStaysOpen) {
    RunOptions options;
    options.keep_input_open = true;
    options.timeout = std::chrono::seconds(10);
    const RunResult run = run_program(GetParam().input, options);
    ASSERT_TRUE(ended_with(run, GetParam().status));
    EXPECT_EQ(run.out, GetParam().out);
    if (GetParam().status == 0) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_TRUE(is_report_106(run.err));
    }
}

INSTANTIATE_TEST_SUITE_P(
    HostileBytes, NoReadBeyondTheInput,
    ::testing::Values(
        // A token is judged on its first 255 bytes; a 256th is not waited for.
        CompleteInput{"InvalidTokenOf255Bytes", repeated('z', 255), menu, 106},
        // A carriage return ends the line; a line feed after it is not
        // waited for.
        CompleteInput{"OptionZeroEndedByCarriageReturn", "0\r", menu + leaving, 0},
        CompleteInput{"LinesEndedByCarriageReturns", "1\rk\r3\r0\r",
                      menu + prompt + menu + " chave : k\n" + menu + leaving, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dicionario::testing
