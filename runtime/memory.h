// Memory for the records of the dictionary.
#pragma once

#include <cstddef>

namespace dicionario {

// Gives a block of `size` bytes. When the system has no more memory the
// run ends with run-time error 203; the caller never sees a failure.
[[nodiscard]] void* allocate_block(std::size_t size);

// Gives back a block of `size` bytes from allocate_block.
void release_block(void* block, std::size_t size) noexcept;

}  // namespace dicionario
