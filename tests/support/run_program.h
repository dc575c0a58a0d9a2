// Runs the real program as a whole process with its standard descriptors on
// pipes, feeds it input and collects what it writes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dicionario::testing {

// The path of the program under test, set by the build.
std::string program_path();

struct RunOptions {
    // Input is written in these pieces, with `pause` between them, so that
    // the program sees them in separate reads. Empty: all input at once.
    std::vector<std::size_t> piece_sizes;
    std::chrono::milliseconds pause{20};
    // Runs in the child between fork and exec (set limits, close descriptors).
    std::function<void()> before_exec;
    std::chrono::seconds timeout{30};
    std::string program;  // empty: program_path()
    // Passed to the program after its name (e.g. when `program` is a tool
    // that runs the program under test).
    std::vector<std::string> arguments;
    // When set, the read end of the standard output pipe is closed as soon
    // as at least this many bytes have arrived, like a reader that stops
    // early; standard error is still collected.
    std::optional<std::size_t> close_output_after;
    // Standard output is read at most this many bytes at a time, with
    // `output_pause` after each read, like a slow reader.
    std::size_t output_read_size = 65536;
    std::chrono::milliseconds output_pause{0};
    // Standard input stays open, with nothing more to read, until the
    // program has ended: a program that reads more than it needs waits
    // there until the timeout.
    bool keep_input_open = false;
};

struct RunResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // when the process exited
    int signal = 0;        // when a signal ended it
    bool timed_out = false;
};

RunResult run_program(std::string_view input, const RunOptions& options = {});

// Everything the menu writes for one cycle before its command: the empty
// line, the eight menu lines and the number prompt.
std::string menu_text();

}  // namespace dicionario::testing
