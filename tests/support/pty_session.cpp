// The program run on a pseudo-terminal, typed into and read back
// (pty_session.h).
#include "tests/support/pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "tests/support/program_environment.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {

namespace {

// Four bytes long, so one read can end with up to three bytes of a query whose rest comes with the
// next; read_terminal() allows for that.
constexpr std::string_view cursor_query = "\x1b[6n";

}  // namespace

// A loop of its own rather than the program's write helper, so that a fault
// in the code under test cannot change what the tests type.
void write_text(int fd, std::string_view bytes) {
    // A write may take fewer bytes than offered, so the loop drops what was taken and offers the
    // rest. An interrupted write is repeated; any other failure ends the loop.
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Occurrences do not overlap: the search goes on behind each match, so "aa" stands twice in
// "aaaa". `text` must not be empty, since an empty match would never move the search forward.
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
    if (options.prepare_mode) {
        termios mode{};
        ::tcgetattr(slave, &mode);
        options.prepare_mode(mode);
        ::tcsetattr(slave, TCSANOW, &mode);
    }
    ::tcgetattr(slave, &initial_mode_);

    // -1 marks an end that was not made: the closing code tests for it, and poll skips such an
    // entry.
    int input[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    if (options.stdin_on_other_terminal) {
        if (::openpty(&other_master_, &other_slave_, nullptr, nullptr, &size) != 0) {
            throw std::runtime_error("openpty failed");
        }
        ::fcntl(other_master_, F_SETFD, FD_CLOEXEC);
    } else if (!options.stdin_on_terminal) {
        // input[0] goes to the program, input[1] stays here.
        if (options.stdin_socket) {
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, input) != 0) {
                throw std::runtime_error("socketpair failed");
            }
            // The whole text is written before there is a program to read it, so it has to fit in
            // the socket's buffer. Shutting down only the writing direction lets the program reach
            // the end of its input, while what it writes to descriptor 0 can still be received
            // here.
            write_text(input[1], options.input_file_text);
            ::shutdown(input[1], SHUT_WR);
            in_socket_ = input[1];
        } else {
            if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
            write_text(input[1], options.input_file_text);
            ::close(input[1]);
        }
    }
    // Close-on-exec lets the original pipe ends vanish at the exec, while the copies that dup2
    // makes stay open. The program thus holds no extra pipe end that would delay an end of file.
    if (!options.stdout_on_terminal && ::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (!options.stderr_on_terminal && ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }

    // Prepared before the fork, because a thread of this process, such as another session's
    // reader, may hold the allocator's lock at that moment, and the child could then not allocate.
    std::vector<std::string> command = program_command(
        options.program.empty() ? program_path() : options.program, options.arguments);
    std::vector<char*> argv = argument_vector(command);
    const ProgramEnvironment environment;
    const int stdin_source = options.stdin_on_other_terminal ? other_slave_
                             : options.stdin_on_terminal     ? slave
                                                             : input[0];
    started_ = std::chrono::steady_clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    // The child needs a session of its own before it can take the terminal as its controlling
    // terminal, which it does even when its standard input comes from elsewhere. If the exec
    // fails, wait_exit() gives 127.
    if (pid_ == 0) {
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(stdin_source, STDIN_FILENO);
        ::dup2(options.stdout_on_terminal ? slave : out[1], STDOUT_FILENO);
        ::dup2(options.stderr_on_terminal ? slave : err[1], STDERR_FILENO);
        // A descriptor from 0 to 2 is one of the program's standard streams by now and has to stay
        // open.
        if (slave > STDERR_FILENO) ::close(slave);
        if (other_slave_ > STDERR_FILENO) ::close(other_slave_);
        ::signal(SIGPIPE, SIG_DFL);
        // Called after the redirections, so that a standard descriptor closed here stays closed.
        if (options.before_exec) options.before_exec();
        ::execve(argv[0], argv.data(), environment.entries());
        ::_exit(127);
    }
    // The slave stays open on this side too, so that the terminal and its
    // mode outlive the program.
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    slave_ = slave;
    if (other_slave_ >= 0) ::fcntl(other_slave_, F_SETFD, FD_CLOEXEC);
    // The program's ends are closed on this side, or read_pipes() would not see the end of the
    // output once the program is gone.
    if (input[0] >= 0) ::close(input[0]);
    if (out[1] >= 0) ::close(out[1]);
    if (err[1] >= 0) ::close(err[1]);
    out_pipe_ = out[0];
    err_pipe_ = err[0];
    // The readers start last, because they use the descriptors set above without a lock.
    terminal_reader_ = std::thread([this] { read_terminal(); });
    pipe_reader_ = std::thread([this] { read_pipes(); });
    if (other_master_ >= 0) other_reader_ = std::thread([this] { read_other_terminal(); });
}

PtySession::~PtySession() {
    // Once wait_exit() has reaped the program, its process id may belong to another process, so it
    // is neither killed nor waited for again.
    if (!exited_) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // The readers notice the flag after a poll of at most 20 ms. They are joined before the
    // descriptors are closed, so that none reads a descriptor number already in use for something
    // else.
    stopping_ = true;
    terminal_reader_.join();
    pipe_reader_.join();
    if (other_reader_.joinable()) other_reader_.join();
    for (int fd :
         {master_, slave_, out_pipe_, err_pipe_, in_socket_, other_master_, other_slave_}) {
        if (fd >= 0) ::close(fd);
    }
}

void PtySession::read_terminal() {
    std::size_t scanned = 0;
    while (!stopping_) {
        pollfd wait{master_, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master_, buffer, std::min(sizeof buffer, options_.read_size));
        if (n > 0) std::this_thread::sleep_for(options_.read_pause);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex_);
            terminal_closed_ = true;
            changed_.notify_all();
            return;
        }
        // Decided under the lock but sent after its release, so that the pauses between the pieces
        // of a reply do not hold up the threads that wait for the transcript.
        bool answer = false;
        {
            std::lock_guard lock(mutex_);
            transcript_.append(buffer, static_cast<std::size_t>(n));
            const std::size_t at = transcript_.find(cursor_query, scanned);
            // Only the first query is timed and answered; later ones get no reply.
            if (at != std::string::npos && !query_seen_) {
                query_seen_ = true;
                query_time_ = std::chrono::steady_clock::now();
                answer = options_.answer_cursor_query;
            }
            // The last three bytes are searched again, as they may begin a query. With 100 bytes
            // received, the next search starts at 97, which finds a split query but not one that
            // was already complete.
            scanned = transcript_.size() >= cursor_query.size()
                          ? transcript_.size() - cursor_query.size() + 1
                          : 0;
            changed_.notify_all();
        }
        if (answer && options_.cursor_reply.empty()) {
            write_text(master_, "\x1b[" + std::to_string(options_.cursor_row) + ";" +
                                    std::to_string(options_.cursor_column) + "R");
        } else if (answer) {
            for (std::size_t i = 0; i < options_.cursor_reply.size(); ++i) {
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
                write_text(master_, options_.cursor_reply[i]);
            }
        }
    }
}

void PtySession::read_pipes() {
    // poll ignores a negative descriptor and reports no events for it, so unused sources need no
    // special case. With none in use, the loop is skipped and the pipes count as drained at once.
    pollfd fds[3] = {{out_pipe_, POLLIN, 0}, {err_pipe_, POLLIN, 0}, {in_socket_, POLLIN, 0}};
    std::string* sinks[3] = {&out_, &err_, &in_};
    const auto open = [&] { return fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0; };
    while (!stopping_ && open()) {
        if (::poll(fds, 3, 20) <= 0) continue;
        for (int i = 0; i < 3; ++i) {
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
    std::lock_guard lock(mutex_);
    pipes_drained_ = true;
    changed_.notify_all();
}

void PtySession::read_other_terminal() {
    while (!stopping_) {
        pollfd wait{other_master_, POLLIN, 0};
        if (::poll(&wait, 1, 20) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(other_master_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard lock(mutex_);
        other_transcript_.append(buffer, static_cast<std::size_t>(n));
        changed_.notify_all();
    }
}

void PtySession::type(std::string_view keys) const {
    write_text(master_, keys);
}

void PtySession::type_other(std::string_view keys) const {
    write_text(other_master_, keys);
}

// Counts over the whole transcript at each change, so text that came before the call counts too.
// To wait for a second prompt after the first, ask for two occurrences.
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

// Read through the slave kept open on this side, so it also works after the program has ended and
// shows the mode it left behind.
termios PtySession::mode() const {
    termios mode{};
    ::tcgetattr(slave_, &mode);
    return mode;
}

// The exit code is kept, so a later call skips the wait for the program and gives the same result.
int PtySession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exited_) {
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            exited_ = true;
            // An exit with status 3 gives 3; an end by SIGKILL, signal 9, gives 137.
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
    // Let the readers take in what the program wrote last: the pipes up to
    // their end, the terminal until nothing is left to read.
    {
        std::unique_lock lock(mutex_);
        // Bounded, because a process the program left behind may still hold a pipe open.
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return pipes_drained_; });
    }
    const auto drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int pending = 0;
    while (::ioctl(master_, FIONREAD, &pending) == 0 && pending > 0 &&
           std::chrono::steady_clock::now() < drain_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The count of pending bytes falls to 0 as soon as the reader has taken them, before it
    // appends them to the transcript; this pause gives it time to do so.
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

std::string PtySession::stdin_text() {
    std::lock_guard lock(mutex_);
    return in_;
}

std::string PtySession::other_transcript() {
    std::lock_guard lock(mutex_);
    return other_transcript_;
}

termios PtySession::other_mode() const {
    termios mode{};
    ::tcgetattr(other_slave_, &mode);
    return mode;
}

// Meant for a program not yet reaped by wait_exit(); afterwards the process id may be in use
// again.
void PtySession::signal(int number) const {
    ::kill(pid_, number);
}

// Has a meaning only once query_seen() is true. The count starts just before the fork, so it
// includes the time the program takes to start.
std::chrono::steady_clock::duration PtySession::query_delay() {
    std::lock_guard lock(mutex_);
    return query_time_ - started_;
}

bool PtySession::query_seen() {
    std::lock_guard lock(mutex_);
    return query_seen_;
}

}  // namespace dicionario::testing
