// The bytes of a terminal, read as they come with one read request per
// burst of keys.
#pragma once

#include <array>
#include <cstddef>

#include "terminal/key_decoder.h"

namespace dicionario {

// A read that gives no bytes (the end-of-file key of a terminal in its own
// line mode) is passed over. A hang-up or a failed read is the end: from
// then on every wait gives `ended`.
class TerminalBytes final : public TimedByteSource {
  public:
    explicit TerminalBytes(int fd) noexcept : fd_(fd) {}
    TerminalBytes(const TerminalBytes&) = delete;
    TerminalBytes& operator=(const TerminalBytes&) = delete;

    int next_byte(int wait_ms) override;

  private:
    bool fill(int wait_ms);

    int fd_;
    bool ended_ = false;
    bool wait_first_ = false;  // the last read gave nothing: poll before reading
    std::size_t position_ = 0;
    std::size_t count_ = 0;
    std::array<unsigned char, 256> buffer_{};
};

}  // namespace dicionario
