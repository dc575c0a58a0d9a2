// Memory for the records of the dictionary.
#pragma once

#include <cstddef>

namespace dicionario {

// Gives a block of `size` bytes. When the system has no more memory the
// run ends with run-time error 203; the caller never sees a failure.
[[nodiscard]] void* allocate_block(std::size_t size);

// Gives a block from allocate_block back.
void release_block(void* block) noexcept;

}  // namespace dicionario
