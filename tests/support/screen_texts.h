// What the program sends to an 80-column terminal, as literal bytes, for the
// tests that run it on a pseudo-terminal.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/support/program_texts.h"

namespace dicionario::testing {

// The eight menu lines, each ended by CR LF (rows above the bottom row).
inline const std::string menu_lines_crlf = menu_lines_ended("\r\n");

// The same on the bottom row: each line ended by LF CR.
inline const std::string menu_lines_bottom = menu_lines_ended("\n\r");

// The menu lines on a screen of `width` columns, written from column 1: a
// line change with `after_text` after every `width` bytes of a line and at
// its end, and one with `in_first_column` at the end of a line that filled
// its last row exactly, the cursor being back in column 1 then.
inline std::string menu_lines_broken(std::size_t width, std::string_view after_text,
                                     std::string_view in_first_column) {
    std::string text;
    for (std::string_view line : menu_lines) {
        for (; line.size() >= width; line.remove_prefix(width)) {
            text += line.substr(0, width);
            text += after_text;
        }
        text += line;
        text += line.empty() ? in_first_column : after_text;
    }
    return text;
}

// For the tests that type into the program: the terminal answers the cursor
// query with row 1, column 1, and is tall enough that nothing scrolls.
namespace screen {

using testing::number_prompt;
using testing::word_prompt;

// The cursor query (written to standard input, which is the same terminal)
// and the attribute reset.
inline constexpr std::string_view start = "\x1b[6n\x1b[m";

// One menu, written from column 1: its empty line is a cursor move down,
// every other line ends with CR LF, and the prompt stays on its row.
inline const std::string menu = "\x1b[1B" + menu_lines_crlf + number_prompt;

// Option 0 typed with its echo, and the last line of the run.
inline constexpr std::string_view leaving = "0\r\n saindo... \r\n";

inline std::string cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text += part;
    return text;
}

}  // namespace screen

}  // namespace dicionario::testing
