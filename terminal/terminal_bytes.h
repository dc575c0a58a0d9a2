// The bytes of a terminal, read as they come with one read request per
// burst of keys.
#pragma once

#include <array>
#include <cstddef>

#include "runtime/channel.h"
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
    // What one read request brought.
    enum class Burst {
        bytes,    // at least one byte, now in buffer_
        nothing,  // no byte yet: the time ran out, or the read gave none
        ended,    // the terminal has hung up or cannot be read
    };

    bool fill(int wait_ms);
    Burst read_burst(int wait_ms);

    int fd_;                    // the terminal's descriptor, set once
    bool ended_ = false;        // no byte can come any more; set once, never cleared
    bool wait_first_ = false;   // the last read gave nothing: poll before reading
    std::size_t position_ = 0;  // the next byte of buffer_ to hand out
    std::size_t count_ = 0;     // the bytes the last read put in buffer_
    std::array<unsigned char, channel_buffer_size> buffer_{};  // the bytes of the last read
};

}  // namespace dicionario
