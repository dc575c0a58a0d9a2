// Standard input as the reading rules see it: pending bytes, fetched from a
// source whenever a read needs more, and the three line ends LF, CR and
// CR LF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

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

// Plain reads of descriptor 0, 256 bytes at the most; a failed read is the
// end of input too. A descriptor that does not block is waited for.
class StreamSource final : public ByteSource {
  public:
    std::size_t read(unsigned char* buffer, std::size_t room) override;
};

class InputChannel {
  public:
    static constexpr std::size_t buffer_size = 256;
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

    ByteSource* source_;
    std::size_t position_ = 0;
    std::size_t count_ = 0;
    bool ended_ = false;
    bool line_feed_may_follow_ = false;  // a CR ended the last line
    std::array<unsigned char, buffer_size> buffer_{};
};

}  // namespace dicionario
