// The output channels: standard output, handed to the console layer once it
// starts, and the error channel, which carries only the report.
#include "runtime/channel.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/run_status.h"
#include "runtime/write_all.h"

namespace dicionario {

namespace {

// The program's two output channels, opened by start-up.
OutputChannel standard_output_channel;
OutputChannel error_output_channel;

// The report must not be lost silently: a failure shows in io_status.
void write_error_bytes(const char* bytes, std::size_t count) {
    if (!write_all(STDERR_FILENO, bytes, count)) io_status = run_error_write_failed;
}

// Standard output before the console layer takes it over.
void write_plain_output(const char* bytes, std::size_t count) {
    if (!write_all(STDOUT_FILENO, bytes, count)) note_output_failure(errno);
}

}  // namespace

void OutputChannel::open(Driver driver, bool flush_every_operation) noexcept {
    driver_ = driver;
    flush_every_operation_ = flush_every_operation;
    used_ = 0;
}

void OutputChannel::write(std::initializer_list<std::string_view> texts, bool end_line) {
    if (io_status != 0) return;
    for (const std::string_view text : texts) put(text);
    if (end_line) put("\n");
    if (flush_every_operation_) flush();
}

void OutputChannel::put(std::string_view text) {
    while (!text.empty() && io_status == 0) {
        // A full buffer is emptied only when more text follows: 300 bytes into an empty buffer
        // copy 256, flush, then copy 44.
        if (used_ == buffer_.size()) flush();
        const std::size_t count = std::min(text.size(), buffer_.size() - used_);
        std::memcpy(buffer_.data() + used_, text.data(), count);
        used_ += count;
        text.remove_prefix(count);
    }
}

void OutputChannel::flush() {
    if (used_ == 0 || io_status != 0) return;
    const std::size_t count = used_;
    // Reset before the driver runs, so bytes it fails to write are dropped, not sent again.
    used_ = 0;
    driver_(buffer_.data(), count);
}

OutputChannel& standard_output() noexcept {
    return standard_output_channel;
}

OutputChannel& error_channel() noexcept {
    return error_output_channel;
}

void open_channels() noexcept {
    standard_output_channel.open(write_plain_output, true);
    error_output_channel.open(write_error_bytes, is_terminal(STDERR_FILENO));
    io_status = 0;
}

// Through the C library, which asks the kernel in the kernel's own layout of
// the attributes: on ppc64 a TCGETS request with the C library's termios
// would name another size, and the kernel would answer ENOTTY.
bool is_terminal(int fd) noexcept {
    termios attributes{};
    return ::tcgetattr(fd, &attributes) == 0;
}

}  // namespace dicionario
