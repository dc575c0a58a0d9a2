// The program run with its standard descriptors on pipes (run_program.h).
#include "tests/support/run_program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/program_environment.h"

namespace dicionario::testing {

std::string program_path() {
    return DICIONARIO_PROGRAM;
}

namespace {

// Set by a cross build whose tests run under an emulator: its words, the
// full path of the emulator first.
#if defined(DICIONARIO_EMULATOR)
const std::vector<std::string> emulator_words = DICIONARIO_EMULATOR;
#else
const std::vector<std::string> emulator_words;
#endif

}  // namespace

bool under_emulator() {
    return !emulator_words.empty();
}

std::vector<std::string> program_command(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    std::vector<std::string> words = emulator_words;
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

std::vector<char*> argument_vector(std::vector<std::string>& words) {
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return argv;
}

namespace {

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Smallest buffers: the system raises a request of 1 to its least size.
bool connect_loopback(int& reader, int& writer) {
    reader = -1;
    writer = -1;
    const int smallest = 1;
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto* const name = reinterpret_cast<sockaddr*>(&address);
    bool made = listener >= 0 &&
                ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &smallest, sizeof smallest) == 0 &&
                ::bind(listener, name, sizeof address) == 0 && ::listen(listener, 1) == 0 &&
                ::getsockname(listener, name, &length) == 0;
    if (made) {
        writer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        made = writer >= 0 &&
               ::setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest) == 0 &&
               ::connect(writer, name, sizeof address) == 0;
    }
    if (made) {
        reader = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        made = reader >= 0;
    }
    close_fd(listener);
    if (!made) {
        close_fd(reader);
        close_fd(writer);
    }
    return made;
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        read_end = fds[0];
        write_end = fds[1];
    }
    // A loopback stream connection in place of the pipe, read at one end and
    // written at the other.
    void make_socket() {
        ::close(read_end);
        ::close(write_end);
        if (!connect_loopback(read_end, write_end)) throw std::runtime_error("no loopback");
    }
};

std::chrono::microseconds cpu_time(const rusage& usage) {
    const auto time = [](const timeval& value) {
        return std::chrono::seconds(value.tv_sec) + std::chrono::microseconds(value.tv_usec);
    };
    return time(usage.ru_utime) + time(usage.ru_stime);
}

}  // namespace

bool loopback_available() {
    int reader = -1;
    int writer = -1;
    if (!connect_loopback(reader, writer)) return false;
    close_fd(reader);
    close_fd(writer);
    return true;
}

namespace {

// Starts the program with its standard descriptors on the pipes' child ends.
pid_t spawn(const RunOptions& options, const Pipe& in, const Pipe& out, const Pipe& err) {
    // Made before the fork: the child only calls what is safe after it.
    std::vector<std::string> command = program_command(
        options.program.empty() ? program_path() : options.program, options.arguments);
    std::vector<char*> argv = argument_vector(command);
    const ProgramEnvironment environment;
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(in.read_end, STDIN_FILENO);
        ::dup2(out.write_end, STDOUT_FILENO);
        ::dup2(options.error_with_output ? out.write_end : err.write_end, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        if (options.before_exec) options.before_exec();
        ::execve(argv[0], argv.data(), environment.entries());
        ::_exit(127);
    }
    return child;
}

// Writes all of `bytes`, unless the reader has gone.
bool write_whole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the input to `fd` from a thread of its own, so that a program that
// stops reading cannot block the collection of its output: in the pieces
// asked for, then the rest, and closes `fd` unless it is to stay open.
std::thread feed(int fd, std::string_view input, const RunOptions& options) {
    return std::thread([fd, input, &options] {
        ::signal(SIGPIPE, SIG_IGN);
        std::string_view left = input;
        bool open = true;
        for (const std::size_t piece : options.piece_sizes) {
            if (!open || left.empty()) break;
            const std::size_t count = std::min(piece, left.size());
            open = write_whole(fd, left.substr(0, count));
            left.remove_prefix(count);
            std::this_thread::sleep_for(options.pause);
        }
        if (open) write_whole(fd, left);
        if (!options.keep_input_open) ::close(fd);
    });
}

// One read from a ready descriptor of the two collected (0: standard
// output, 1: standard error) into `sink`; false once it is to be closed.
bool read_ready(int index, int fd, std::string& sink, const RunOptions& options) {
    char buffer[65536];
    const std::size_t room =
        index == 0 ? std::min(sizeof buffer, options.output_read_size) : sizeof buffer;
    const ssize_t n = ::read(fd, buffer, room);
    if (n <= 0) return false;
    sink.append(buffer, static_cast<std::size_t>(n));
    if (index != 0) return true;
    std::this_thread::sleep_for(options.output_pause);
    return !(options.close_output_after && sink.size() >= *options.close_output_after);
}

// Reads standard output and standard error until both are closed, or kills
// the child when the time allowed is over; closes both read ends.
void collect(int out_fd, int err_fd, pid_t child, const RunOptions& options, RunResult& result) {
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::this_thread::sleep_for(options.first_read_after);
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result.out, &result.err};
    int open_count = 2;
    while (open_count > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(child, SIGKILL);
            break;
        }
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            if (read_ready(i, fds[i].fd, *sinks[i], options)) continue;
            close_fd(fds[i].fd);
            --open_count;
        }
    }
    for (auto& fd : fds) close_fd(fd.fd);
}

// Waits for the child's end and records how it ended and the CPU time it used.
void reap(pid_t child, RunResult& result) {
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    result.cpu_time = cpu_time(usage);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
}

}  // namespace

RunResult run_program(std::string_view input, const RunOptions& options) {
    Pipe in;
    Pipe out;
    Pipe err;
    if (options.output_socket) out.make_socket();
    const pid_t child = spawn(options, in, out, err);
    if (options.after_start) options.after_start(child);
    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    std::thread feeder = feed(in.write_end, input, options);
    RunResult result;
    collect(out.read_end, err.read_end, child, options, result);
    reap(child, result);
    feeder.join();
    if (options.keep_input_open) close_fd(in.write_end);
    return result;
}

}  // namespace dicionario::testing
