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

// Whether the programs that the tests start run under an emulator: in a
// cross build, under the one that runs the tests themselves.
bool under_emulator();

// The words that start `program` with `arguments` here: the emulator's
// words first when there is one, then the program and its arguments.
std::vector<std::string> program_command(const std::string& program,
                                         const std::vector<std::string>& arguments = {});

// The words as execv takes them, ended by a null pointer; they must outlive
// it.
std::vector<char*> argument_vector(std::vector<std::string>& words);

struct RunOptions {
    // Input is written in these pieces, with `pause` between them, so that
    // the program sees them in separate reads. Empty: all input at once.
    std::vector<std::size_t> piece_sizes;
    std::chrono::milliseconds pause{20};
    // Runs in the child between fork and exec (set limits, close descriptors).
    std::function<void()> before_exec;
    // Runs in the test as soon as the child is there, with its process id
    // (e.g. to start a reader of a descriptor that the test made for it).
    std::function<void(int)> after_start;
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
    // Standard output is a stream socket instead of a pipe: one end of a
    // connection over the loopback interface, with the smallest buffers the
    // system allows at both ends, so that most writes of a kilobyte are
    // taken only in part once the reader falls behind. (A Unix-domain
    // socket pair takes writes of that size whole or not at all.) See
    // loopback_available().
    bool output_socket = false;
    // Standard error goes where standard output goes, as with 2>&1; the
    // error text then arrives in `out`.
    bool error_with_output = false;
    // Nothing of standard output or standard error is read until this long
    // after the start, like a reader that is busy elsewhere.
    std::chrono::milliseconds first_read_after{0};
};

struct RunResult {
    std::string out;
    std::string err;
    int exit_status = -1;  // when the process exited
    int signal = 0;        // when a signal ended it
    bool timed_out = false;
    // User and system CPU time the process used, from its reaping.
    std::chrono::microseconds cpu_time{0};
};

RunResult run_program(std::string_view input, const RunOptions& options = {});

// Whether a stream connection over the loopback interface can be made here,
// as RunOptions::output_socket needs.
bool loopback_available();

}  // namespace dicionario::testing
