// Lines assembled from the keys of a terminal on descriptor 0.
#pragma once

#include <cstddef>

#include "console/input_channel.h"

namespace dicionario {

// Gives one assembled line per read: up to and including its line feed, or
// 256 bytes without one. With `echo`, every key's effect is echoed through
// the console output at once.
class TerminalSource final : public ByteSource {
public:
    explicit TerminalSource(bool echo) noexcept : echo_(echo) {}
    std::size_t read(unsigned char* buffer, std::size_t room) override;

private:
    bool echo_;
    bool ended_ = false;
};

}  // namespace dicionario
