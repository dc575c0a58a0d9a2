// A small test-side terminal: runs the real program on a pseudo-terminal,
// types keys into it, records every byte it writes, and answers (or
// ignores) its cursor position query.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace dicionario::testing {

struct PtyOptions {
    unsigned short columns = 80;
    unsigned short rows = 25;
    // Answer ESC [ 6 n with ESC [ row ; column R. Unset: stay silent.
    bool answer_cursor_query = true;
    int cursor_row = 1;
    int cursor_column = 1;
    // When not empty, sent as the answer instead, piece by piece with a
    // short pause between the pieces.
    std::vector<std::string> cursor_reply;
    // Where the program's descriptors go. Not on the terminal: standard
    // input reads `input_file_text` from a pipe, standard output and
    // standard error are collected from pipes.
    bool stdin_on_terminal = true;
    bool stdout_on_terminal = true;
    bool stderr_on_terminal = true;
    std::string input_file_text;
    // Standard input not on the terminal: one end of a socket pair instead
    // of a pipe, so that whatever the program writes to descriptor 0 is
    // recorded (stdin_text()).
    bool stdin_socket = false;
    // Standard input on a second terminal of its own (overrides
    // stdin_on_terminal); see other_transcript() and other_mode().
    bool stdin_on_other_terminal = false;
    std::string program;  // empty: program_path()
    std::vector<std::string> arguments;
    // Changes the terminal's mode before the program starts; initial_mode()
    // is read afterwards.
    std::function<void(termios&)> prepare_mode;
    // Runs in the child between fork and exec (set limits, close descriptors).
    std::function<void()> before_exec;
    // The terminal is read at most this many bytes at a time, with
    // `read_pause` after each read, like a slow terminal.
    std::size_t read_size = 4096;
    std::chrono::milliseconds read_pause{0};
};

class PtySession {
  public:
    explicit PtySession(const PtyOptions& options = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types bytes into the terminal.
    void type(std::string_view keys) const;

    // Types bytes into the second terminal of
    // PtyOptions::stdin_on_other_terminal.
    void type_other(std::string_view keys) const;

    // Waits until the terminal has received `text` (counted from the start
    // of the transcript) at least `occurrences` times. False on time-out.
    bool wait_for(std::string_view text, int occurrences = 1,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // Every byte the program wrote to the terminal so far.
    [[nodiscard]] std::string transcript();

    // The terminal's current mode, as the program's side sees it.
    [[nodiscard]] termios mode() const;

    // The mode the terminal had before the program started.
    [[nodiscard]] const termios& initial_mode() const { return initial_mode_; }

    // Waits for the program to end; gives the exit status, or 128 + the
    // signal that ended it, or -1 on time-out (the program is then killed).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // What the program wrote to the pipes, when its standard output or
    // standard error were not on the terminal. Complete after wait_exit.
    [[nodiscard]] std::string out_text();
    [[nodiscard]] std::string err_text();

    // What the program wrote to its standard input, when that was a socket
    // (PtyOptions::stdin_socket). Complete after wait_exit.
    [[nodiscard]] std::string stdin_text();

    // The second terminal of PtyOptions::stdin_on_other_terminal: every byte
    // the program wrote to it, and its current mode.
    [[nodiscard]] std::string other_transcript();
    [[nodiscard]] termios other_mode() const;

    // Sends a signal to the program.
    void signal(int number) const;

    // The program's process id.
    [[nodiscard]] int pid() const { return pid_; }

    // When the cursor query arrived, counted from the start.
    [[nodiscard]] std::chrono::steady_clock::duration query_delay();
    [[nodiscard]] bool query_seen();

  private:
    void read_terminal();
    void read_pipes();
    void read_other_terminal();

    PtyOptions options_;
    int master_ = -1;
    int slave_ = -1;
    int out_pipe_ = -1;
    int err_pipe_ = -1;
    int in_socket_ = -1;
    int other_master_ = -1;
    int other_slave_ = -1;
    int pid_ = -1;
    bool exited_ = false;
    int exit_code_ = -1;
    termios initial_mode_{};
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point query_time_;
    bool query_seen_ = false;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string transcript_;
    std::string out_;
    std::string err_;
    std::string in_;
    std::string other_transcript_;
    bool terminal_closed_ = false;
    bool pipes_drained_ = false;
    std::atomic<bool> stopping_{false};
    std::thread terminal_reader_;
    std::thread pipe_reader_;
    std::thread other_reader_;
};

// Counts how often `text` stands in `haystack`.
int count_of(std::string_view haystack, std::string_view text);

// Writes every byte of `bytes` to `fd`; bytes that cannot be written are lost.
void write_text(int fd, std::string_view bytes);

}  // namespace dicionario::testing
