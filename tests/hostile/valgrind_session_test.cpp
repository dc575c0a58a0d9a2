// The program under valgrind's memcheck on a session that runs every
// command: no invalid access, no use of unset memory, no lost block. The
// dictionary is still reachable at the end by design (it lives until the
// process ends), so only definitely lost blocks count as errors.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/hostile/run_checks.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized_build = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif
#else
constexpr bool sanitized_build = false;
#endif

constexpr int valgrind_found_errors = 99;

// valgrind on the PATH; empty when it is not installed.
std::string valgrind_path() {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
    while (!dirs.empty()) {
        const std::size_t colon = dirs.find(':');
        std::string candidate = std::string(dirs.substr(0, colon)) + "/valgrind";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        dirs = colon == std::string_view::npos ? std::string_view{} : dirs.substr(colon + 1);
    }
    return {};
}

RunResult run_under_memcheck(std::string_view input) {
    RunOptions options;
    options.program = valgrind_path();
    options.arguments = {"--tool=memcheck",
                         "--quiet",
                         "--error-exitcode=" + std::to_string(valgrind_found_errors),
                         "--leak-check=full",
                         "--show-leak-kinds=definite",
                         "--errors-for-leak-kinds=definite",
                         "--track-origins=yes",
                         program_path()};
    options.timeout = std::chrono::seconds(120);
    return run_program(input, options);
}

class Memcheck : public ::testing::Test {
  protected:
    void SetUp() override {
        if (sanitized_build) GTEST_SKIP() << "the program is built with a sanitizer";
        if (valgrind_path().empty()) GTEST_SKIP() << "valgrind is not installed";
        if (under_emulator()) {
            GTEST_SKIP() << "the program runs under an emulator, and valgrind runs programs of "
                            "its own machine only";
        }
    }
};

const std::string menu = menu_text();
const std::string prompt = " digite a palavra : ";
const std::string add_word =
    " digite a palavra em portugues : \n" + prompt + " digite a traducao em ingles : \n" + prompt;

TEST_F(Memcheck, SessionWithEveryCommandHasNoErrors) {
    const std::string input =
        "1\na\n1\nm\n"                      // two keys
        "2\ncasa\nhouse\n2\nmesa\ntable\n"  // a word under each
        "2\ncasa\nhome\n"                   // refused: already there
        "3\n4\ncasa\n5\n"                   // the listings and a look-up
        "7\nmesa\n"                         // a word removed
        "1\nc\n6\nm\n5\n"                   // a key added, another removed: casa moves to c
        "6\na\n4\ncasa\n7\ncasa\n"          // the key it left removed; casa found, removed
        "8\n-1\n0\n";
    const std::string out =
        menu + prompt + menu + prompt +                                                 //
        menu + add_word + menu + add_word +                                             //
        menu + add_word + " palavra ja existe \n" +                                     //
        menu + " chave : a\n chave : m\n" +                                             //
        menu + " digite a palavra : \n" + prompt + "\n chave : a\ncasa = house\n" +     //
        menu + "\n chave : a\n   casa = house\n\n chave : m\n   mesa = table\n" +       //
        menu + " digite a palavra : \n" + prompt + " palavra removida \n" +             //
        menu + prompt +                                                                 //
        menu + " digite a chave : \n" + prompt + " chave removida \n" +                 //
        menu + "\n chave : a\n   dicionario vazio \n\n chave : c\n   casa = house\n" +  //
        menu + " digite a chave : \n" + prompt + " chave removida \n" +                 //
        menu + " digite a palavra : \n" + prompt + "\n chave : c\ncasa = house\n" +     //
        menu + " digite a palavra : \n" + prompt + " palavra removida \n" +             //
        menu + " opcao invalida \n" + menu + " opcao invalida \n" +                     //
        menu + " saindo... \n";
    const RunResult run = run_under_memcheck(input);
    ASSERT_TRUE(ended_with(run, 0)) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, out);
}

TEST_F(Memcheck, RunEndedByError106HasNoErrors) {
    const RunResult run = run_under_memcheck("1\nk\n2\nkiwi\nfruit\n6\nk\nz\n");
    ASSERT_TRUE(ended_with(run, 106)) << run.err;
    EXPECT_TRUE(is_report_106(run.err));
    EXPECT_EQ(run.out, menu + prompt + menu + add_word + menu + " digite a chave : \n" + prompt +
                           " chave removida \n" + menu);
}

}  // namespace
}  // namespace dicionario::testing
