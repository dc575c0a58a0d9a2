// A letter at the option prompt after commands have run: the run ends with
// error 106 and the same report as a letter at the first prompt, since the
// report names where the error arose and the calls that were waiting, not
// what ran before. The position of the error may lie in another copy of
// the check's call in the same function (the compiler may give the first
// call, which makes standard input, a path of its own, as g++ does on
// arm64); the waiting calls are the same to the byte. (The report's form
// and the functions it names are the run-time frame's tests,
// tests/runtime/run_report_test.cpp.)

#include <gtest/gtest.h>

#include <string>

#include "tests/dialogue/session.h"
#include "tests/support/report_reader.h"

namespace dicionario::testing {
namespace {

TEST(ErrorReport, IsTheSameAfterCommandsHaveRun) {
    const RunResult first = run_program("a\n");
    const RunResult later = run_program("1\na\n2\namor\nlove\n5\nz\n0\n");
    EXPECT_EQ(first.exit_status, 106);
    EXPECT_EQ(later.exit_status, 106);
    EXPECT_EQ(later.out, menu + " digite a palavra : " + menu +
                             " digite a palavra em portugues : \n digite a palavra : "
                             " digite a traducao em ingles : \n digite a palavra : " +
                             menu + "\n chave : a\n   amor = love\n" + menu);
    const Report report = read_report(later.err);
    ASSERT_TRUE(report.well_formed) << later.err;
    EXPECT_EQ(report.number, 106U);
    const Report first_report = read_report(first.err);
    ASSERT_TRUE(first_report.well_formed) << first.err;
    EXPECT_EQ(functions_at(program_path(), {report.address - 1}),
              functions_at(program_path(), {first_report.address - 1}));
    EXPECT_EQ(report.backtrace, first_report.backtrace);
}

}  // namespace
}  // namespace dicionario::testing
