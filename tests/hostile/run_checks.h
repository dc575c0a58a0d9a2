// Checks shared by the hostile-input tests: the two ways a run may end.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace dicionario::testing {

// The report of run-time error 106: the error line, the position again,
// one line per waiting activation, an empty line; nothing else.
inline ::testing::AssertionResult is_report_106(const std::string& err) {
    static const std::regex form(
        "Runtime error 106 at \\$([0-9A-F]{16})\n"
        "  \\$\\1\n"
        "(  \\$[0-9A-F]{16}\n)+"
        "\n");
    if (std::regex_match(err, form)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not a report of error 106:\n" << err;
}

// The process ended by itself (no signal, no time-out) with `status`.
inline ::testing::AssertionResult ended_with(const RunResult& run, int status) {
    if (run.timed_out) return ::testing::AssertionFailure() << "timed out";
    if (run.signal != 0) return ::testing::AssertionFailure() << "ended by signal " << run.signal;
    if (run.exit_status != status) {
        return ::testing::AssertionFailure()
               << "exit status " << run.exit_status << ", expected " << status;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace dicionario::testing
