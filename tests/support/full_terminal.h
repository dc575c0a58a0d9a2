// A pseudo-terminal in raw mode whose side for programs does not block,
// filled by the test so that the next write to it is taken only in part:
// the first `room` bytes, and nothing more until the terminal is read.
#pragma once

#include <cstddef>
#include <string>

namespace dicionario::testing {

class FullTerminal {
  public:
    // `room` lies between 1 and 255.
    explicit FullTerminal(std::size_t room);
    ~FullTerminal();
    FullTerminal(const FullTerminal&) = delete;
    FullTerminal& operator=(const FullTerminal&) = delete;

    // False when this system's terminals could not be filled that way.
    [[nodiscard]] bool filled() const { return filled_; }

    // The program's side, for a child to take as one of its descriptors
    // (it is closed on exec).
    [[nodiscard]] int slave() const { return slave_; }

    // Every byte the test wrote to fill the terminal, in order.
    [[nodiscard]] const std::string& filler() const { return filler_; }

    // Closes the test's copy of the program's side, then reads the terminal
    // `read_size` bytes at a time until no one has that side open any more
    // and nothing is left; gives every byte read, the filler first.
    std::string drain(std::size_t read_size);

  private:
    bool fill(std::size_t room);
    bool put(std::size_t count);

    int master_ = -1;
    int slave_ = -1;
    std::string filler_;
    bool filled_ = false;
};

}  // namespace dicionario::testing
