// Finding the terminal's reply to the cursor query in the bytes gathered
// (cursor_reply.h).
#include "terminal/cursor_reply.h"

#include <algorithm>

#include "runtime/control_bytes.h"
namespace dicionario {

namespace {

using control::escape;

// The shortest full reply, ESC [ 1 ; 1 R, has five bytes after the ESC.
constexpr std::size_t least_after_escape = 5;
constexpr std::size_t reply_window = 16;

std::uint8_t decimal_field(const unsigned char* begin, const unsigned char* end) noexcept {
    if (begin == end) return 0;
    std::uint64_t value = 0;  // at most 16 digits fit
    for (const unsigned char* p = begin; p != end; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10 + (*p - '0');
    }
    // The cast wraps instead of clamping: 300 becomes 44.
    return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<CursorPosition> parse_cursor_reply(const unsigned char* bytes,
                                                 std::size_t count) noexcept {
    const unsigned char* const end = bytes + count;
    const unsigned char* escape_at = bytes;
    while (true) {
        escape_at = std::find(escape_at, end, escape);
        // Covers both no ESC found (distance 0) and an ESC as the last byte (distance 1), so
        // escape_at[1] is never read past the end.
        if (end - escape_at < 2) return std::nullopt;
        if (escape_at[1] == '[') break;
        // Steps past this ESC, or the search would find it again forever; in ESC ESC [ the second
        // one is taken.
        ++escape_at;
    }
    if (static_cast<std::size_t>(end - escape_at - 1) < least_after_escape) return std::nullopt;
    const unsigned char* const fields = escape_at + 2;
    const unsigned char* const window_end =
        fields + std::min(reply_window, static_cast<std::size_t>(end - fields));
    const unsigned char* const final_r = std::find(fields, window_end, 'R');
    // Only the first ESC [ is tried: with no R in its window the result stays empty, even if a
    // full reply follows.
    if (final_r == window_end) return std::nullopt;
    // Without a semicolon this equals final_r, so the row takes the whole field: ESC [ 123 R gives
    // row 123, column 0.
    const unsigned char* const semicolon = std::find(fields, final_r, ';');
    CursorPosition position;
    position.row = decimal_field(fields, semicolon);
    position.column = semicolon == final_r ? 0 : decimal_field(semicolon + 1, final_r);
    return position;
}

}  // namespace dicionario
