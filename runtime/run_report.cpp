// The run-time error report: the recorded error, its lines, and the walk of
// the frame chain for its backtrace.
#include "runtime/run_report.h"

#include <unistd.h>

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

#include "runtime/channel.h"
#include "runtime/frames.h"

namespace dicionario {

namespace {

// The error the report tells of; set once, by record_run_error.
struct PendingError {
    bool pending = false;           // an error was recorded
    std::uint16_t number = 0;       // its number
    const void* address = nullptr;  // the code address the report names
    const void* frame = nullptr;    // the frame of the activation holding it
};

PendingError error;
// The start-up frame, set by start-up before the body runs; null before.
const void* startup_frame = nullptr;

constexpr std::size_t backtrace_limit_terminal = 9;
constexpr std::size_t backtrace_limit_redirected = 257;

// "$" followed by 16 upper-case hexadecimal digits.
class HexAddress {
  public:
    explicit HexAddress(const void* address) noexcept {
        auto value = reinterpret_cast<std::uintptr_t>(address);
        text_[0] = '$';
        for (std::size_t i = text_.size() - 1; i > 0; --i) {
            text_[i] = "0123456789ABCDEF"[value & 0xFU];
            value >>= 4U;
        }
    }
    [[nodiscard]] std::string_view view() const noexcept { return {text_.data(), text_.size()}; }

  private:
    std::array<char, 17> text_{};
};

// Writes one line per activation that waits for `frame` to return,
// innermost first. The walk stays strictly between the current stack
// position and the start-up frame, so a broken chain ends it instead of
// being followed.
void write_backtrace(const void* frame, std::size_t limit) {
    const auto* low = static_cast<const char*>(__builtin_frame_address(0));
    const auto* high = static_cast<const char*>(startup_frame);
    const auto inside = [&](const char* position) {
        return position > low && position <= high &&
               reinterpret_cast<std::uintptr_t>(position) % frame_layout::frame_alignment == 0;
    };
    const auto* current = static_cast<const char*>(frame);
    if (high == nullptr || !inside(current)) return;
    for (std::size_t lines = 0; lines < limit; ++lines) {
        const auto* caller = static_cast<const char*>(caller_frame_of(current));
        if (caller <= current || !inside(caller)) return;
        error_channel().write({"  ", HexAddress(return_address_of(current)).view()}, true);
        current = caller;
    }
}

void write_report() {
    std::array<char, 8> digits{};
    auto* const end = std::to_chars(digits.begin(), digits.end(), error.number).ptr;
    const std::string_view number(digits.data(), static_cast<std::size_t>(end - digits.begin()));
    const HexAddress address(error.address);

    OutputChannel& channel = error_channel();
    channel.write({"Runtime error ", number, " at ", address.view()}, true);
    channel.write({"  ", address.view()}, true);
    write_backtrace(error.frame, is_terminal(STDERR_FILENO) ? backtrace_limit_terminal
                                                            : backtrace_limit_redirected);
    channel.write({}, true);
}

}  // namespace

void record_run_error(std::uint16_t number, const void* address, const void* frame) noexcept {
    error = {true, number, address, frame};
}

void write_pending_report() {
    if (error.pending) write_report();
}

void set_outermost_frame(const void* frame) noexcept {
    startup_frame = frame;
}

const void* outermost_frame() noexcept {
    return startup_frame;
}

}  // namespace dicionario
