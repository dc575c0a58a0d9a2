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

RunResult run_program(std::string_view input, const RunOptions& options) {
    Pipe in;
    Pipe out;
    Pipe err;
    if (options.output_socket) out.make_socket();
    const std::string program = options.program.empty() ? program_path() : options.program;
    // Made before the fork: the child only calls what is safe after it.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : options.arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const ProgramEnvironment environment;
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::dup2(in.read_end, STDIN_FILENO);
        ::dup2(out.write_end, STDOUT_FILENO);
        ::dup2(options.error_with_output ? out.write_end : err.write_end, STDERR_FILENO);
        ::signal(SIGPIPE, SIG_DFL);
        if (options.before_exec) options.before_exec();
        ::execve(program.c_str(), argv.data(), environment.entries());
        ::_exit(127);
    }
    if (options.after_start) options.after_start(child);
    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);

    // Input goes in from its own thread so that a program that stops
    // reading cannot block the collection of its output.
    std::thread feeder([&, fd = in.write_end]() mutable {
        ::signal(SIGPIPE, SIG_IGN);
        std::size_t offset = 0;
        auto send = [&](std::size_t count) {
            while (count > 0) {
                const ssize_t n = ::write(fd, input.data() + offset, count);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                offset += static_cast<std::size_t>(n);
                count -= static_cast<std::size_t>(n);
            }
            return true;
        };
        bool open = true;
        for (const std::size_t piece : options.piece_sizes) {
            if (!open || offset >= input.size()) break;
            open = send(std::min(piece, input.size() - offset));
            std::this_thread::sleep_for(options.pause);
        }
        if (open) send(input.size() - offset);
        if (!options.keep_input_open) ::close(fd);
    });

    RunResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    std::this_thread::sleep_for(options.first_read_after);
    pollfd fds[2] = {{out.read_end, POLLIN, 0}, {err.read_end, POLLIN, 0}};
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
            char buffer[65536];
            const std::size_t room =
                i == 0 ? std::min(sizeof buffer, options.output_read_size) : sizeof buffer;
            const ssize_t n = ::read(fds[i].fd, buffer, room);
            if (n > 0) sinks[i]->append(buffer, static_cast<std::size_t>(n));
            if (i == 0 && n > 0) std::this_thread::sleep_for(options.output_pause);
            const bool reader_stops = i == 0 && options.close_output_after &&
                                      result.out.size() >= *options.close_output_after;
            if (n <= 0 || reader_stops) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    result.cpu_time = cpu_time(usage);
    feeder.join();
    if (options.keep_input_open) close_fd(in.write_end);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}

}  // namespace dicionario::testing
