// Running under a limited address space: error 203 when the dictionary
// truly outgrows it, and no error while released records are used again or
// while memory can still be had in smaller pieces. A sanitizer reserves far
// more address space than any limit allows, so these tests are skipped in a
// sanitizer build.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "tests/runtime/report_reader.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

const std::string leaving = " saindo... \n";

void limit_address_space(std::size_t bytes) {
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &limit);
}

RunResult run_limited(const std::string& input, std::size_t bytes) {
    RunOptions options;
    options.before_exec = [bytes] { limit_address_space(bytes); };
    return run_program(input, options);
}

TEST(MemoryLimit, RunningOutOfMemoryGivesError203) {
    if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
    // Key "a" again and again; each new key goes in front of the equal ones.
    std::string input;
    for (int i = 0; i < 500000; ++i) input += "1\na\n";
    const RunResult result = run_limited(input, std::size_t{16} << 20U);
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

// Many more records made and removed than the limit could hold at once: the
// memory of a removed record is used again.
struct ReuseCase {
    const char* name;
    std::string setup;
    std::string cycle;  // makes one record and removes it
    int cycles;         // together far more than 16 MiB of records

    friend void PrintTo(const ReuseCase& test, std::ostream* out) { *out << test.name; }
};

class MemoryReuse : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(MemoryReuse, ManyCyclesFitInSixteenMebibytes) {
    if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
    const ReuseCase& test = GetParam();
    std::string input = test.setup;
    for (int i = 0; i < test.cycles; ++i) input += test.cycle;
    input += "0\n";
    const RunResult result = run_limited(input, std::size_t{16} << 20U);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.ends_with(leaving));
}

INSTANTIATE_TEST_SUITE_P(Records, MemoryReuse,
                         ::testing::Values(ReuseCase{"Word", "1\na\n", "2\ncasa\nhouse\n7\ncasa\n",
                                                     30000},
                                           ReuseCase{"Key", "", "1\nk\n6\nk\n", 70000}),
                         [](const auto& info) { return std::string(info.param.name); });

// When the limit leaves room for a few mebibytes, too little for the
// allocator's usual request, the first key still finds memory.
TEST(MemoryLimit, FirstKeyFitsJustAboveAnIdleRun) {
    if (built_with_sanitizers) GTEST_SKIP() << "the sanitizer needs the address space";
    // The smallest limit, to 64 KiB, under which a run that stores nothing
    // ends normally.
    constexpr std::size_t step = std::size_t{64} << 10U;
    std::size_t too_small = 0;
    std::size_t enough = std::size_t{64} << 20U;
    ASSERT_EQ(run_limited("0\n", enough).exit_status, 0);
    while (enough - too_small > step) {
        const std::size_t middle = (too_small + enough) / 2 / step * step;
        (run_limited("0\n", middle).exit_status == 0 ? enough : too_small) = middle;
    }

    const RunResult result = run_limited("1\na\n3\n0\n", enough + (std::size_t{3} << 20U));
    EXPECT_EQ(result.exit_status, 0) << result.err;
    EXPECT_EQ(result.out, menu_text() + " digite a palavra : " + menu_text() + " chave : a\n" +
                              menu_text() + leaving);
}

}  // namespace
}  // namespace dicionario::testing
