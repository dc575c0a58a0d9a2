// Buffered text output channels.
//
// A channel gathers the bytes of one write operation in a 256-byte buffer and
// hands them to its driver when the buffer is full and at the end of the
// operation (or, for a channel that is not flushed per operation, only when
// full and when written out explicitly).
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>

namespace dicionario {

// The size of the buffers of the standard channels: what one output
// operation gathers before its driver gets it, the most that one read of
// standard input takes, and so the longest line assembled from keys.
inline constexpr std::size_t channel_buffer_size = 256;

class OutputChannel {
  public:
    using Driver = void (*)(const char* bytes, std::size_t count);

    void open(Driver driver, bool flush_every_operation) noexcept;

    // One write operation: the texts one after the other and, when
    // `end_line` is set, the line end 0x0A. Does nothing while io_status
    // is non-zero.
    void write(std::initializer_list<std::string_view> texts, bool end_line);

    // Hands whatever is pending to the driver.
    void flush();

  private:
    void put(std::string_view text);

    Driver driver_ = nullptr;            // where the bytes go; set by open()
    bool flush_every_operation_ = true;  // flushed at the end of every write, or only when full
    std::size_t used_ = 0;               // bytes gathered in buffer_, not yet handed on
    std::array<char, channel_buffer_size> buffer_{};  // the bytes of the operation under way
};

// The standard output channel (descriptor 1); its driver is the console
// layer once the console has started.
OutputChannel& standard_output() noexcept;

// The error channel (descriptor 2), which carries only the error report.
OutputChannel& error_channel() noexcept;

// Start-up: opens standard output with a plain driver and the error channel,
// which is written out per operation when descriptor 2 is a terminal.
void open_channels() noexcept;

// True when the request for the terminal attributes of `fd` succeeds.
[[nodiscard]] bool is_terminal(int fd) noexcept;

}  // namespace dicionario
