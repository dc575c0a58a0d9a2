// Running out of memory under a limited address space: error 203. A
// sanitizer reserves far more address space than any limit allows, so the
// test is skipped in a sanitizer build.
#include <gtest/gtest.h>
#include <sys/resource.h>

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

}  // namespace
}  // namespace dicionario::testing
