// The terminal's answer to the cursor position query ESC [ 6 n:
//
//   ESC [ row ; column R
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace dicionario {

struct CursorPosition {
    std::uint8_t column = 0;  // 0: no position learned
    std::uint8_t row = 0;
};

// Looks for the reply in the bytes gathered so far. Gives nothing while the
// reply is not complete: the first ESC [ needs at least five bytes after the
// ESC and an R among the 16 bytes after the [. A field that is not an
// unsigned decimal number counts as 0; each keeps its low 8 bits.
[[nodiscard]] std::optional<CursorPosition> parse_cursor_reply(const unsigned char* bytes,
                                                               std::size_t count) noexcept;

}  // namespace dicionario
