// A terminal that goes away under the program. The kernel sends SIGHUP,
// which keeps its default action and ends the run at once, with no more
// output and no report. The hang-up is also the end of standard input: with
// SIGHUP ignored, as under nohup, the run ends normally instead of waiting
// or spinning for ever; at the keyboard, where what the program writes next
// goes to the terminal that is gone, it ends with status 1 and says so on
// standard error. The kernel wakes the program's read before the
// signal arrives, so with SIGHUP at its default action the run can still end
// normally now and then, or write " saindo... " before the signal ends it.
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
#include <vector>

#include "tests/support/program_texts.h"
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
        std::vector<std::string> command = program_command(program_path());
        std::vector<char*> argv = argument_vector(command);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setsid();
            ::ioctl(slave, TIOCSCTTY, 0);
            ::signal(SIGHUP, signal == HangUpSignal::ignored ? SIG_IGN : SIG_DFL);
            ::dup2(slave, STDIN_FILENO);
            ::dup2(stdout_on_terminal ? slave : out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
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

    // SIGHUP alone, as the kernel sends it, while the terminal stays.
    void send_hang_up_signal() const { ::kill(pid_, SIGHUP); }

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

// How the terminal ends the run: it hangs up, or only its signal comes.
enum class Ending { hang_up, signal_alone };

// How the run ended: the exit status, and all that reached the pipe
// (standard output in line mode, and standard error).
struct Outcome {
    int status = -1;
    std::string output;
};

Outcome end_run(VanishingTerminal& terminal, Ending ending) {
    if (ending == Ending::hang_up) {
        terminal.hang_up();
    } else {
        terminal.send_hang_up_signal();
    }
    const int status = terminal.wait_exit();
    return {status, terminal.output()};
}

// In line mode: the key c added and the keys listed, then the end at the
// option prompt.
Outcome end_line_mode_run(HangUpSignal signal, Ending ending) {
    VanishingTerminal terminal(false, signal);
    terminal.type("1\nc\n3\n");
    const bool listed = terminal.output_shows(" chave : c\n" + menu_text());
    EXPECT_TRUE(listed) << "the keys were not listed";
    if (!listed) return {};
    return end_run(terminal, ending);
}

// At the keyboard: option 1, then the end in the middle of the key.
Outcome end_keyboard_run(HangUpSignal signal, Ending ending) {
    VanishingTerminal terminal(true, signal);
    const bool prompted = terminal.terminal_shows(" digite um numero : ");
    EXPECT_TRUE(prompted) << "no option prompt";
    if (!prompted) return {};
    terminal.type("1\rab");
    const bool echoed = terminal.terminal_shows(" digite a palavra : ab");
    EXPECT_TRUE(echoed) << "the key was not echoed";
    if (!echoed) return {};
    return end_run(terminal, ending);
}

// What line mode writes before the end.
std::string listed_keys() {
    const std::string menu = menu_text();
    return menu + " digite a palavra : " + menu + " chave : c\n" + menu;
}

const std::string leaving = " saindo... \n";

TEST(HangUp, WithTheSignalIgnoredLineModeInputEndsAndTheRunEndsNormally) {
    const Outcome outcome = end_line_mode_run(HangUpSignal::ignored, Ending::hang_up);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, listed_keys() + leaving);
}

// " saindo... " cannot reach the terminal that hung up.
TEST(HangUp, WithTheSignalIgnoredKeyboardInputEndsInTheMiddleOfALineAndOutputIsLost) {
    const Outcome outcome = end_keyboard_run(HangUpSignal::ignored, Ending::hang_up);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.output, lost_output_line(EIO));
}

// The signal at its default action ends the run where it stands: no
// " saindo... ", nothing more on standard output, no report.
TEST(HangUp, TheSignalAtItsDefaultActionEndsALineModeRunAtOnce) {
    const Outcome outcome = end_line_mode_run(HangUpSignal::default_action, Ending::signal_alone);
    EXPECT_EQ(outcome.status, ended_by_hang_up);
    EXPECT_EQ(outcome.output, listed_keys());
}

TEST(HangUp, TheSignalAtItsDefaultActionEndsAKeyboardRunAtOnce) {
    const Outcome outcome = end_keyboard_run(HangUpSignal::default_action, Ending::signal_alone);
    EXPECT_EQ(outcome.status, ended_by_hang_up);
    EXPECT_EQ(outcome.output, "");
}

// A real hang-up with the signal at its default action: the signal ends the
// run, or, when the woken read was quicker, the end of input did; either
// way without a report, and " saindo... " only as the normal end writes it.
TEST(HangUp, UnderTheDefaultActionAHangUpEndsTheRunBySignalOrAsTheEndOfInput) {
    const Outcome outcome = end_line_mode_run(HangUpSignal::default_action, Ending::hang_up);
    if (outcome.status == 0) {
        EXPECT_EQ(outcome.output, listed_keys() + leaving);
    } else {
        EXPECT_EQ(outcome.status, ended_by_hang_up);
        EXPECT_TRUE(outcome.output == listed_keys() || outcome.output == listed_keys() + leaving)
            << outcome.output;
    }
}

TEST(HangUp, UnderTheDefaultActionAHangUpEndsAKeyboardRunWithoutAReport) {
    const Outcome outcome = end_keyboard_run(HangUpSignal::default_action, Ending::hang_up);
    if (outcome.status == 1) {
        EXPECT_EQ(outcome.output, lost_output_line(EIO));
    } else {
        EXPECT_EQ(outcome.status, ended_by_hang_up);
        EXPECT_EQ(outcome.output, "");
    }
}

}  // namespace
}  // namespace dicionario::testing
