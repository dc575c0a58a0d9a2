// Running out of memory under a limited address space: error 203, for a key
// and for a word entry; and a limit that leaves too little room for a whole
// region of the allocator still lets the program store what fits. A
// sanitizer reserves far more address space than any limit allows, so the
// tests are skipped in a sanitizer build.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/runtime/report_reader.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

TEST(MemoryLimit, RunningOutOfMemoryGivesError203) {
    if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
    // Key "a" again and again; each new key goes in front of the equal ones.
    std::string input;
    for (int i = 0; i < 500000; ++i) input += "1\na\n";
    RunOptions options;
    options.before_exec = [] {
        const rlimit limit{16U << 20U, 16U << 20U};
        ::setrlimit(RLIMIT_AS, &limit);
    };
    const RunResult result = run_program(input, options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 203);
    const Report report = read_report(result.err);
    ASSERT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(report.number, 203U);
    // Reported inside the allocator; the backtrace starts with the
    // activation that asked for the node and goes out to the start-up code.
    EXPECT_EQ(functions_at(program_path(), {report.address - 1}),
              std::vector<std::string>{"dicionario::allocate_block(unsigned long)"});
    EXPECT_EQ(
        backtrace_functions(program_path(), report),
        (std::vector<std::string>{
            "dicionario::insert_key(dicionario::KeyList&, dicionario::Text255 const&)",
            "dicionario::cmd_add_key(dicionario::KeyList&)",
            "dicionario::menu_step(dicionario::KeyList&, short&)", "dicionario::program_body()",
            "dicionario::start_program(int, char**, char**, void (*)())"}));
    // The key was read in full before its node was asked for.
    const std::string last_cycle = menu_text() + " digite a palavra : ";
    ASSERT_GE(result.out.size(), last_cycle.size());
    EXPECT_EQ(result.out.substr(result.out.size() - last_cycle.size()), last_cycle);
}

RunOptions address_space_limit(rlim_t bytes) {
    RunOptions options;
    options.before_exec = [bytes] {
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_AS, &limit);
    };
    return options;
}

TEST(MemoryLimit, AnEntryThatFindsNoMemoryGivesError203FromAddEntry) {
    if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
    // Each word orders before every word added so far, so that every
    // addition stops its walk at the first entry.
    std::string input = "1\na\n";
    for (int i = 99999; i >= 0; --i) {
        std::array<char, 16> word{};
        std::snprintf(word.data(), word.size(), "a%05d", i);
        input += std::string("2\n") + word.data() + "\nt\n";
    }
    const RunResult result = run_program(input, address_space_limit(16U << 20U));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 203);
    const Report report = read_report(result.err);
    ASSERT_TRUE(report.well_formed) << result.err;
    EXPECT_EQ(report.number, 203U);
    EXPECT_EQ(functions_at(program_path(), {report.address - 1}),
              std::vector<std::string>{"dicionario::allocate_member(void const*, unsigned long)"});
    const std::string add_entry_function =
        "dicionario::add_entry(dicionario::KeyList&, dicionario::Text255 const&, "
        "dicionario::Text255 const&)";
    EXPECT_EQ(
        backtrace_functions(program_path(), report),
        (std::vector<std::string>{
            add_entry_function, "dicionario::cmd_add_entry(dicionario::KeyList&)",
            "dicionario::menu_step(dicionario::KeyList&, short&)", "dicionario::program_body()",
            "dicionario::start_program(int, char**, char**, void (*)())"}));
    // Both texts were read before the entry was asked for.
    const std::string last_cycle = menu_text() +
                                   " digite a palavra em portugues : \n digite a palavra : "
                                   " digite a traducao em ingles : \n digite a palavra : ";
    ASSERT_GE(result.out.size(), last_cycle.size());
    EXPECT_EQ(result.out.substr(result.out.size() - last_cycle.size()), last_cycle);
}

// The smallest address-space limit, to a page, under which a run of empty
// input still ends normally.
rlim_t idle_address_space() {
    rlim_t fails = 0;
    rlim_t runs = 256U << 20U;
    while (runs - fails > 4096) {
        const rlim_t middle = (fails + runs) / 2 / 4096 * 4096;
        const RunResult result = run_program("", address_space_limit(middle));
        (result.exit_status == 0 ? runs : fails) = middle;
    }
    return runs;
}

TEST(MemoryLimit, TheFirstKeyIsStoredWhenNoWholeRegionFits) {
    if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
    const rlim_t idle = idle_address_space();
    const RunResult result =
        run_program("1\nabc\n3\n0\n", address_space_limit(idle + (32U << 10U)));
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(" chave : abc\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace dicionario::testing
