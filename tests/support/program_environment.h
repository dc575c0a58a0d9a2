// The environment in which the tests start a program: this process's own,
// without libfaketime in LD_PRELOAD.
//
// A build run under a faked clock (reprotest's time variation, faketime(1))
// preloads libfaketime into every process. When a process starts, the
// library opens the clock state that these processes share, or makes one,
// on the lowest free descriptor, and keeps it open. A program that a test
// starts with a standard descriptor closed would find that descriptor open
// again, on that memory: its reads would see the clock's bytes, and its
// writes would overwrite the state from which every other process of the
// build takes its time, so that later tests that wait for a while, or
// start a tmux server, fail. The programs that the tests start do not read
// the time of day (their waits count down by themselves), so they run
// without the library and start with the descriptors the test gave them.
// Without libfaketime the environment is this process's own.
#pragma once

#include <string>
#include <vector>

namespace dicionario::testing {

class ProgramEnvironment {
  public:
    ProgramEnvironment();
    ProgramEnvironment(const ProgramEnvironment&) = delete;
    ProgramEnvironment& operator=(const ProgramEnvironment&) = delete;

    // Null-terminated, for execve. The strings are this process's own but
    // for LD_PRELOAD, so the list holds while the environment is unchanged.
    [[nodiscard]] char* const* entries() const { return entries_.data(); }

  private:
    std::string preload_;
    std::vector<char*> entries_;
};

}  // namespace dicionario::testing
