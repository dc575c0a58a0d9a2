// The run's status words (run_status.h).
#include "runtime/run_status.h"

namespace dicionario {

std::uint16_t io_status = 0;
int exit_status = 0;
int output_failure = 0;

void note_output_failure(int error) noexcept {
    if (output_failure == 0) output_failure = error;
}

}  // namespace dicionario
