// Waits and writes that a signal interrupts (runtime/descriptor_wait.cpp,
// runtime/write_all.cpp): with a handler installed without SA_RESTART, the
// kernel ends a blocked poll or write with EINTR at every signal, and each
// goes on until it is done, losing nothing and reporting no failure.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "runtime/descriptor_wait.h"
#include "runtime/write_all.h"

namespace dicionario {
namespace {

std::atomic<int> interruptions{0};
// After this many signals the timer stops, so that a wait that a fault keeps
// from ending ends all the same, and the test fails instead of hanging.
constexpr int most_interruptions = 3000;

void count_interruption(int /*signal*/) {
    if (interruptions.fetch_add(1, std::memory_order_relaxed) + 1 == most_interruptions) {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
}

// SIGALRM every `interval_us` microseconds while it lives, at most
// most_interruptions times, with a handler that does not restart the calls
// it interrupts. A thread started while it
// lives (by `start_helper`) has SIGALRM blocked, so that every signal
// interrupts the thread under test.
class Interruptions {
  public:
    explicit Interruptions(long interval_us) {
        interruptions = 0;
        struct sigaction action {};
        action.sa_handler = count_interruption;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &before_);
        const itimerval timer{{0, interval_us}, {0, interval_us}};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    ~Interruptions() {
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &before_, nullptr);
    }
    Interruptions(const Interruptions&) = delete;
    Interruptions& operator=(const Interruptions&) = delete;

    template <typename Work>
    static std::thread start_helper(Work work) {
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
        std::thread helper(work);
        pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
        return helper;
    }

  private:
    struct sigaction before_ {};
};

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int ends[2];
        EXPECT_EQ(pipe(ends), 0);
        read_end = ends[0];
        write_end = ends[1];
    }
    ~Pipe() {
        if (read_end >= 0) close(read_end);
        if (write_end >= 0) close(write_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

// The byte 'k' written into the pipe after `delay`, by a helper thread.
std::thread key_after(const Pipe& pipe, std::chrono::milliseconds delay) {
    return Interruptions::start_helper([&pipe, delay] {
        std::this_thread::sleep_for(delay);
        EXPECT_EQ(write(pipe.write_end, "k", 1), 1);
    });
}

// A writer that keeps meeting a full pipe, because its reader takes a
// little at a time: every signal then interrupts a write that has written
// nothing yet.
TEST(InterruptedCalls, WriteAllGoesOnUntilEveryByteIsWritten) {
    Pipe pipe;
    std::string text(1 << 20, '\0');
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>(i * 7 + i / 251);

    Interruptions signals(200);
    std::string received;
    std::thread reader = Interruptions::start_helper([&] {
        char part[4096];
        ssize_t got = 0;
        while ((got = read(pipe.read_end, part, sizeof part)) > 0) {
            received.append(part, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    const bool written = write_all(pipe.write_end, text.data(), text.size());
    close(pipe.write_end);
    pipe.write_end = -1;
    reader.join();

    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), text.size());
    EXPECT_TRUE(received == text);
    EXPECT_GT(interruptions.load(), 0);
}

TEST(InterruptedCalls, WaitWithoutALimitGoesOnUntilTheDescriptorIsReady) {
    Pipe pipe;
    Interruptions signals(1000);
    std::thread writer = key_after(pipe, std::chrono::milliseconds(100));
    const bool ready = wait_until_ready(pipe.read_end, POLLIN);
    const int interrupted = interruptions.load();
    writer.join();

    EXPECT_TRUE(ready);
    char byte = 0;
    EXPECT_EQ(read(pipe.read_end, &byte, 1), 1);
    EXPECT_EQ(byte, 'k');
    EXPECT_GT(interrupted, 0);
}

// The time left after each interruption, not the whole limit again: the
// wait ends once its 100 ms are over, though a signal comes every
// millisecond (a wait that started afresh at each signal would last until
// the signals stop, after three seconds).
TEST(InterruptedCalls, TimedWaitEndsWhenItsTimeIsOver) {
    Pipe pipe;
    Interruptions signals(1000);
    const auto start = std::chrono::steady_clock::now();
    const Readiness readiness = wait_for(pipe.read_end, POLLIN, 100);
    const auto waited = std::chrono::steady_clock::now() - start;

    EXPECT_TRUE(readiness.timed_out());
    EXPECT_FALSE(readiness.failed);
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::milliseconds(2000));
    EXPECT_GT(interruptions.load(), 0);
}

TEST(InterruptedCalls, TimedWaitSeesWhatComesWithinItsTime) {
    Pipe pipe;
    Interruptions signals(1000);
    std::thread writer = key_after(pipe, std::chrono::milliseconds(50));
    const Readiness readiness = wait_for(pipe.read_end, POLLIN, 5000);
    writer.join();

    EXPECT_TRUE(readiness.has(POLLIN));
    EXPECT_GT(interruptions.load(), 0);
}

}  // namespace
}  // namespace dicionario
