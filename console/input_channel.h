// Standard input as the reading rules see it: pending bytes, fetched from a
// source whenever a read needs more, and the three line ends LF, CR and
// CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/channel.h"
#include "store/text.h"

namespace dicionario {

// Where the bytes come from. `read` gives up to `room` bytes, at least one,
// waiting as long as it takes; 0 means the end of input.
class ByteSource {
  public:
    virtual std::size_t read(unsigned char* buffer, std::size_t room) = 0;

  protected:
    ByteSource() = default;
    ByteSource(const ByteSource&) = default;
    ByteSource& operator=(const ByteSource&) = default;
    ~ByteSource() = default;
};

// Plain reads of descriptor 0, channel_buffer_size bytes at the most; a failed read is the
// end of input too. A descriptor that does not block is waited for.
class StreamSource final : public ByteSource {
  public:
    std::size_t read(unsigned char* buffer, std::size_t room) override;
};

class InputChannel {
  public:
    static constexpr int end_of_input = -1;

    explicit InputChannel(ByteSource& source) noexcept : source_(&source) {}

    // The bytes of the current line up to its line end, which stays unread,
    // at most `largest` of them.
    void read_text(Text255& text, std::size_t largest);

    // Discards the rest of the current line, its line end included.
    void finish_line();

    // Skips bytes up to 0x20 across lines and converts the next token by the
    // number syntax: 0 at the end of input; on a token that does not fit,
    // io_status becomes 106 and the value is 0.
    std::int64_t read_integer();

  private:
    int peek() { return position_ < count_ || fill() ? buffer_[position_] : end_of_input; }
    void take() noexcept { ++position_; }
    bool fill();

    ByteSource* source_;                 // where fill() gets the bytes; set once
    std::size_t position_ = 0;           // the next pending byte of buffer_
    std::size_t count_ = 0;              // the bytes the last fill() put in buffer_
    bool ended_ = false;                 // the source gave its end; set once, never cleared
    bool line_feed_may_follow_ = false;  // a CR ended the last line: an LF that comes next is its
    std::array<unsigned char, channel_buffer_size> buffer_{};  // the pending input
};

}  // namespace dicionario
