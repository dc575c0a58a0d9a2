// Run-time errors raised: by the check after a console operation, by the
// allocator, and by the fault handler, which resumes the faulting thread in
// raise_run_error.
#include "runtime/run_error.h"

#include "runtime/exit_sequence.h"
#include "runtime/frames.h"
#include "runtime/run_report.h"

namespace dicionario {

void console_check() {
    if (io_status == 0) return;
    const std::uint16_t number = io_status;
    // Cleared before raising: channel operations do nothing while io_status is non-zero, so the
    // report itself would be lost.
    io_status = 0;
    raise_run_error(number, __builtin_return_address(0),
                    caller_frame_of(__builtin_frame_address(0)));
}

void raise_run_error_here(std::uint16_t number) {
    raise_run_error(number, __builtin_return_address(0),
                    caller_frame_of(__builtin_frame_address(0)));
}

void raise_run_error(std::uint16_t number, const void* address, const void* frame) {
    record_run_error(number, address, frame);
    exit_status = number > 255 ? 255 : number;
    end_program();
}

}  // namespace dicionario
