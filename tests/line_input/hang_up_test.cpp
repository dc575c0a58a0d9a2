// A terminal that goes away under the program. The kernel sends SIGHUP,
// which keeps its default action and ends the run at once, with no more
// output; with SIGHUP ignored, as under nohup, the hang-up is the end of
// standard input, and the run ends normally instead of waiting or spinning
// for ever.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/pty_session.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {
namespace {

using namespace std::chrono_literals;

// Whether the program starts with SIGHUP ignored or at its default action.
enum class HangUpSignal { ignored, default_action };

// The program on a terminal that this side can hang up by closing its
// master end; the terminal is the program's controlling terminal, so the
// hang-up sends it SIGHUP. Standard output goes to the terminal too, or to
// a pipe.
class VanishingTerminal {
  public:
    VanishingTerminal(bool stdout_on_terminal, HangUpSignal signal) {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 60;
        int slave = -1;
        EXPECT_EQ(::openpty(&master_, &slave, nullptr, nullptr, &size), 0);
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        int out[2] = {-1, -1};
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const std::string program = program_path();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::signal(SIGHUP, signal == HangUpSignal::ignored ? SIG_IGN : SIG_DFL);
            ::dup2(slave, STDIN_FILENO);
            ::dup2(stdout_on_terminal ? slave : out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(127);
        }
        ::close(slave);
        ::close(out[1]);
        out_ = out[0];
    }

    ~VanishingTerminal() {
        if (!exited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) ::close(master_);
        ::close(out_);
    }

    VanishingTerminal(const VanishingTerminal&) = delete;
    VanishingTerminal& operator=(const VanishingTerminal&) = delete;

    void type(std::string_view keys) const { write_text(master_, keys); }

    // Reads what the program writes to the terminal until `text` stands in
    // it, answering the cursor query on the way.
    bool terminal_shows(std::string_view text) {
        return gather(master_, terminal_, text, [this] {
            if (!answered_ && terminal_.find("\x1b[6n") != std::string::npos) {
                answered_ = true;
                write_text(master_, "\x1b[1;1R");
            }
        });
    }

    // Reads standard output (the pipe) until `text` stands in it.
    bool output_shows(std::string_view text) {
        return gather(out_, output_, text, [] {});
    }

    void hang_up() {
        ::close(master_);
        master_ = -1;
    }

    // The exit status, or -1 when the program is still running after the
    // time-out.
    int wait_exit(std::chrono::milliseconds timeout = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(5ms);
        }
        return -1;
    }

    // Everything written to the pipe, up to its end.
    std::string output() {
        gather(
            out_, output_, {}, [] {}, true);
        return output_;
    }

  private:
    template <typename Step>
    bool gather(int fd, std::string& into, std::string_view text, Step step,
                bool to_the_end = false) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (to_the_end || into.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 50) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return to_the_end;
            into.append(buffer, static_cast<std::size_t>(n));
            step();
        }
        return true;
    }

    int master_ = -1;
    int out_ = -1;
    int pid_ = -1;
    bool exited_ = false;
    bool answered_ = false;
    std::string terminal_;
    std::string output_;
};

constexpr int ended_by_hang_up = 128 + SIGHUP;

// How a run that its terminal hangs up on ends: the exit status, and all
// that reached the pipe (standard output in line mode, and standard error).
struct Ending {
    int status = -1;
    std::string output;
};

// In line mode: the key c added and the keys listed, then the hang-up at
// the option prompt.
Ending hang_up_in_line_mode(HangUpSignal signal) {
    VanishingTerminal terminal(false, signal);
    terminal.type("1\nc\n3\n");
    const bool listed = terminal.output_shows(" chave : c\n" + menu_text());
    EXPECT_TRUE(listed) << "the keys were not listed";
    if (!listed) return {};
    terminal.hang_up();
    const int status = terminal.wait_exit();
    return {status, terminal.output()};
}

// At the keyboard: option 1, then the hang-up in the middle of the key.
Ending hang_up_at_the_keyboard(HangUpSignal signal) {
    VanishingTerminal terminal(true, signal);
    const bool prompted = terminal.terminal_shows(" digite um numero : ");
    EXPECT_TRUE(prompted) << "no option prompt";
    if (!prompted) return {};
    terminal.type("1\rab");
    const bool echoed = terminal.terminal_shows(" digite a palavra : ab");
    EXPECT_TRUE(echoed) << "the key was not echoed";
    if (!echoed) return {};
    terminal.hang_up();
    const int status = terminal.wait_exit();
    return {status, terminal.output()};
}

// What line mode writes before the hang-up.
std::string listed_keys() {
    const std::string menu = menu_text();
    return menu + " digite a palavra : " + menu + " chave : c\n" + menu;
}

TEST(HangUp, WithTheSignalIgnoredLineModeInputEndsAndTheRunEndsNormally) {
    const Ending ending = hang_up_in_line_mode(HangUpSignal::ignored);
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(ending.output, listed_keys() + " saindo... \n");
}

TEST(HangUp, WithTheSignalIgnoredKeyboardInputEndsInTheMiddleOfALine) {
    const Ending ending = hang_up_at_the_keyboard(HangUpSignal::ignored);
    EXPECT_EQ(ending.status, 0);
    EXPECT_EQ(ending.output, "");
}

// Under the default action the signal ends the run where it stands: no
// " saindo... ", nothing more on standard output, no report.
TEST(HangUp, UnderTheDefaultActionTheSignalEndsALineModeRun) {
    const Ending ending = hang_up_in_line_mode(HangUpSignal::default_action);
    EXPECT_EQ(ending.status, ended_by_hang_up);
    EXPECT_EQ(ending.output, listed_keys());
}

TEST(HangUp, UnderTheDefaultActionTheSignalEndsAKeyboardRun) {
    const Ending ending = hang_up_at_the_keyboard(HangUpSignal::default_action);
    EXPECT_EQ(ending.status, ended_by_hang_up);
    EXPECT_EQ(ending.output, "");
}

}  // namespace
}  // namespace dicionario::testing
