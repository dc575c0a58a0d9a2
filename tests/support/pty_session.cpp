#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

#include "tests/support/run_program.h"

namespace dicionario::testing {

namespace {

constexpr std::string_view cursor_query = "\x1b[6n";

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

int count_of(std::string_view haystack, std::string_view text) {
    int count = 0;
    for (std::size_t at = haystack.find(text); at != std::string_view::npos;
         at = haystack.find(text, at + text.size())) {
        ++count;
    }
    return count;
}

PtySession::PtySession(const PtyOptions& options) : options_(options) {
    winsize size{};
    size.ws_col = options.columns;
    size.ws_row = options.rows;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) {
        throw std::runtime_error("openpty failed");
    }
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::tcgetattr(slave, &initial_mode_);

    int input[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (!options.stdin_on_terminal) {
        if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        write_all(input[1], options.input_file_text);
        ::close(input[1]);
    }
    if (!options.stdout_on_terminal && ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (!options.stderr_on_terminal && ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    const std::string program = options.program.empty() ? program_path() : options.program;
    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(options.stdin_on_terminal ? slave : input[0], STDIN_FILENO);
        ::dup2(options.stdout_on_terminal ? slave : out[1], STDOUT_FILENO);
        ::dup2(options.stderr_on_terminal ? slave : err[1], STDERR_FILENO);
        if (slave > STDERR_FILENO) ::close(slave);
        ::signal(SIGPIPE, SIG_DFL);
        char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    // The slave stays open on this side too, so that the terminal and its
    // mode outlive the program.
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    slave_ = slave;
    if (input[0] >= 0) ::close(input[0]);
    if (out[1] >= 0) ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    out_pipe_ = out[0];
    err_pipe_ = err[0];
    terminal_reader_ = std::thread([this] { read_terminal(); });
    pipe_reader_ = std::thread([this] { read_pipes(); });
}

PtySession::~PtySession() {
    if (!exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    stopping_ = true;
    terminal_reader_.join();
    pipe_reader_.join();
    for (int fd : {master_, slave_, out_pipe_, err_pipe_}) {
        if (fd >= 0) ::close(fd);
    }
}

void PtySession::read_terminal() {
    std::size_t scanned = 0;
    while (!stopping_) {
        pollfd wait{master_, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            terminal_closed_ = true;
            changed_.notify_all();
            return;
        }
        bool answer = false;
        {
            std::lock_guard lock(mutex_);
            transcript_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t at = transcript_.find(cursor_query, scanned);
            if (at != std::string::npos && !query_seen_) {
                query_seen_ = true;
                query_time_ = std::chrono::steady_clock::now();
                answer = options_.answer_cursor_query;
            }
            scanned = transcript_.size() >= cursor_query.size()
                          ? transcript_.size() - cursor_query.size() + 1
                          : 0;
            changed_.notify_all();
        }
        if (answer) {
            write_all(master_, "\x1b[" + std::to_string(options_.cursor_row) + ";" +
                                   std::to_string(options_.cursor_column) + "R");
        }
    }
}

void PtySession::read_pipes() {
    pollfd fds[2] = {{out_pipe_, POLLIN, 0}, {err_pipe_, POLLIN, 0}};
    std::string* sinks[2] = {&out_, &err_};
    while (!stopping_ && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
        if (::poll(fds, 2, 20) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            std::lock_guard lock(mutex_);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                fds[i].fd = -1;  // closed by the destructor
            }
            changed_.notify_all();
        }
    }
}

void PtySession::type(std::string_view keys) { write_all(master_, keys); }

bool PtySession::wait_for(std::string_view text, int occurrences,
                          std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return count_of(transcript_, text) >= occurrences; });
}

std::string PtySession::transcript() {
    std::lock_guard lock(mutex_);
    return transcript_;
}

termios PtySession::mode() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
}

int PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            exited_ = true;
            exit_code_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Let the readers take in what the program wrote last.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return exit_code_;
}

std::string PtySession::out_text() {
    std::lock_guard lock(mutex_);
    return out_;
}

std::string PtySession::err_text() {
    std::lock_guard lock(mutex_);
    return err_;
}

void PtySession::signal(int number) const { ::kill(pid_, number); }

std::chrono::steady_clock::duration PtySession::query_delay() {
    std::lock_guard lock(mutex_);
    return query_time_ - started_;
}

bool PtySession::query_seen() {
    std::lock_guard lock(mutex_);
    return query_seen_;
}

}  // namespace dicionario::testing
