// Standard input's reading rules: line ends, the longest text, the number
// token, and the plain reads of stream input.
#include "console/input_channel.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "console/number_syntax.h"
#include "runtime/control_bytes.h"
#include "runtime/descriptor_wait.h"
#include "runtime/run_error.h"

namespace dicionario {

namespace {

using control::carriage_return;
using control::line_feed;

constexpr int last_separator = 0x20;
constexpr std::size_t largest_token = 255;

bool ends_line(int byte) noexcept {
    return byte == line_feed || byte == carriage_return;
}

}  // namespace

// An interrupted call is made again, and so is one that would block, once the wait succeeds; every
// other failure gives 0, the same as the end of input.
std::size_t StreamSource::read(unsigned char* buffer, std::size_t room) {
    while (true) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, room);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && would_block(errno) && wait_until_ready(STDIN_FILENO, POLLIN)) continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

// Overwrites buffer_, so it may run only when no byte is pending, as peek() sees to. Once ended_
// is set the source is not read again and later calls give false at once.
bool InputChannel::fill() {
    while (!ended_) {
        count_ = source_->read(buffer_.data(), buffer_.size());
        position_ = 0;
        if (count_ == 0) {
            ended_ = true;
            break;
        }
        // A CR LF whose LF arrives with a later read is still one line end.
        if (line_feed_may_follow_) {
            line_feed_may_follow_ = false;
            // A read that brought nothing but this LF leaves position_ and count_ both at 1, and
            // the loop reads again.
            if (buffer_[0] == line_feed) position_ = 1;
        }
        if (position_ < count_) return true;
    }
    return false;
}

// `largest` must not exceed 255, the most that the text and its length byte hold. The rest of a
// longer line stays pending for finish_line.
void InputChannel::read_text(Text255& text, std::size_t largest) {
    std::size_t length = 0;
    for (int byte = peek(); length < largest && byte != end_of_input && !ends_line(byte);
         byte = peek()) {
        text.bytes[length++] = static_cast<unsigned char>(byte);
        take();
    }
    text.length = static_cast<std::uint8_t>(length);
}

void InputChannel::finish_line() {
    for (int byte = peek(); byte != end_of_input; byte = peek()) {
        take();
        if (byte == line_feed) return;
        if (byte == carriage_return) {
            if (position_ < count_) {
                if (buffer_[position_] == line_feed) take();
            } else {
                // Looking for the LF now could wait for a line not yet typed, so fill() drops it
                // if it comes first in the next read.
                line_feed_may_follow_ = !ended_;
            }
            return;
        }
    }
}

std::int64_t InputChannel::read_integer() {
    int byte = peek();
    // end_of_input is -1, also below last_separator: without its own test this loop would not stop
    // at the end of input.
    while (byte != end_of_input && byte <= last_separator) {
        take();
        byte = peek();
    }
    if (byte == end_of_input) return 0;

    std::array<char, largest_token> token{};
    std::size_t length = 0;
    while (length < token.size() && byte != end_of_input && byte > last_separator) {
        token[length++] = static_cast<char>(byte);
        take();
        if (length < token.size()) byte = peek();  // no read for a byte past the token
    }
    const auto value = parse_number(std::string_view(token.data(), length));
    if (!value) {
        // The 0 returned here looks like a typed 0 or the end of input; only io_status marks the
        // failure, so the caller has to check it.
        io_status = run_error_invalid_number;
        return 0;
    }
    return *value;
}

}  // namespace dicionario
