// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>

namespace dicionario {

// Writes every byte, going on after a partial write or an interrupted
// request, and waiting for room when the descriptor does not block. False
// when a write request fails or writes nothing, with errno telling why (EIO
// for a request that wrote nothing); the bytes not yet written are then
// lost.
bool write_all(int fd, const void* data, std::size_t count) noexcept;

}  // namespace dicionario
