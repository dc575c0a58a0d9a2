#include "runtime/memory.h"

#include <cstdlib>

#include "runtime/run_error.h"

namespace dicionario {

// Kept out of line so that the report of error 203 names a position in
// here and its backtrace begins with the caller that asked for memory.
[[gnu::noinline]] void* allocate_block(std::size_t size) {
    void* block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

void release_block(void* block) noexcept {
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

}  // namespace dicionario
