// Whole runs of the program through pipes, compared byte for byte.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {

// One menu cycle up to its number prompt, the prompt of every word read and
// the last line of a normal run. Without echo, whatever the program writes
// next follows a prompt directly.
inline const std::string menu = menu_text();
inline const std::string word = word_prompt;
inline const std::string leaving = " saindo... \n";

// A normal run: exactly `out` on standard output, nothing on standard
// error, exit status 0.
inline void expect_session(std::string_view input, const std::string& out,
                           const RunOptions& options = {}) {
    const RunResult run = run_program(input, options);
    ASSERT_FALSE(run.timed_out);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0);
}

// One step of a dialogue: a line typed, and everything the program writes
// after reading it, until it waits for the next line.
struct Step {
    std::string typed;
    std::string written;
};

// The input of a dialogue with the given line end after every typed line.
inline std::string typed_input(const std::vector<Step>& steps, const std::string& line_end) {
    std::string input;
    for (const Step& step : steps) input += step.typed + line_end;
    return input;
}

// The whole output of a dialogue: the first menu, then what each step writes.
inline std::string written_output(const std::vector<Step>& steps) {
    std::string out = menu;
    for (const Step& step : steps) out += step.written;
    return out;
}

inline void expect_dialogue(const std::vector<Step>& steps, const std::string& line_end = "\n",
                            const RunOptions& options = {}) {
    expect_session(typed_input(steps, line_end), written_output(steps), options);
}

}  // namespace dicionario::testing
