// The exit sequence (exit_sequence.h).
#include "runtime/exit_sequence.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "runtime/channel.h"
#include "runtime/run_report.h"
#include "runtime/run_status.h"
#include "runtime/write_all.h"

namespace dicionario {

namespace {

// The console's last step, handed over by start-up; null before.
ConsoleFinish console_finish_hook = nullptr;

constexpr int lost_output_status = 1;

// The one line that tells why output was lost, written with one request
// straight to descriptor 2: it does not wait on the error channel's state,
// and when it cannot be written either, only the status is left to tell.
void write_lost_output_line(int error) noexcept {
    constexpr std::string_view opening = "dicionario: cannot write standard output: ";
    const std::string_view reason = std::strerror(error);
    std::array<char, 256> line{};
    const std::size_t reason_room = line.size() - opening.size() - 1;
    const std::size_t reason_length = std::min(reason.size(), reason_room);
    std::memcpy(line.data(), opening.data(), opening.size());
    std::memcpy(line.data() + opening.size(), reason.data(), reason_length);
    line[opening.size() + reason_length] = '\n';
    write_all(STDERR_FILENO, line.data(), opening.size() + reason_length + 1);
}

}  // namespace

void set_console_finish(ConsoleFinish finish) noexcept {
    console_finish_hook = finish;
}

void end_program() {
    write_pending_report();
    standard_output().flush();
    error_channel().flush();
    if (console_finish_hook != nullptr) console_finish_hook();
    if (exit_status == 0 && output_failure != 0) {
        write_lost_output_line(output_failure);
        exit_status = lost_output_status;
    }
    ::_exit(exit_status);
}

}  // namespace dicionario
