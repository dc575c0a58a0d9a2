// What the program sends to its own terminal, as literal bytes, for the
// tests that type into it. The terminal answers the cursor query with row
// 1, column 1, and is tall enough that nothing scrolls.
#pragma once

#include <string>
#include <string_view>

namespace dicionario::testing::screen {

// The cursor query (written to standard input, which is the same terminal)
// and the attribute reset.
inline constexpr std::string_view start = "\x1b[6n\x1b[m";

// One menu, written from column 1: its empty line is a cursor move down,
// every other line ends with CR LF, and the prompt stays on its row.
inline constexpr std::string_view menu =
    "\x1b[1B"
    " 1 - adicionar lista \r\n"
    " 2 - adicionar dicionario \r\n"
    " 3 - consultar lista \r\n"
    " 4 - consultar dicionario \r\n"
    " 5 - consultar geral \r\n"
    " 6 - remover lista \r\n"
    " 7 - remover dicionario \r\n"
    " 0 - sair \r\n"
    " digite um numero : ";

inline constexpr std::string_view number_prompt = " digite um numero : ";
inline constexpr std::string_view word_prompt = " digite a palavra : ";

// Option 0 typed with its echo, and the last line of the run.
inline constexpr std::string_view leaving = "0\r\n saindo... \r\n";

inline std::string cat(std::initializer_list<std::string_view> parts) {
    std::string text;
    for (const std::string_view part : parts) text += part;
    return text;
}

}  // namespace dicionario::testing::screen
