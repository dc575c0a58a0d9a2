// The menu and the prompts as the program writes them: the one copy of
// their text in the tests, from which every test builds what it expects.
#pragma once

#include <array>
#include <cstring>
#include <string>
#include <string_view>

namespace dicionario::testing {

// The eight lines of the menu, without their line ends.
inline constexpr auto menu_lines = std::to_array<std::string_view>({
    " 1 - adicionar lista ",
    " 2 - adicionar dicionario ",
    " 3 - consultar lista ",
    " 4 - consultar dicionario ",
    " 5 - consultar geral ",
    " 6 - remover lista ",
    " 7 - remover dicionario ",
    " 0 - sair ",
});

inline const std::string number_prompt = " digite um numero : ";
inline const std::string word_prompt = " digite a palavra : ";

// The menu lines from the `first`, each followed by `line_end`.
inline std::string menu_lines_ended(std::string_view line_end, std::size_t first = 0) {
    std::string text;
    for (std::size_t i = first; i < menu_lines.size(); ++i) {
        text += menu_lines[i];
        text += line_end;
    }
    return text;
}

// Everything the menu writes for one cycle before its command when the
// output is not a terminal: the empty line, the eight menu lines and the
// number prompt.
inline std::string menu_text() {
    return "\n" + menu_lines_ended("\n") + number_prompt;
}

// The line on standard error of a run whose output was lost, for the first
// failed write's errno.
inline std::string lost_output_line(int error) {
    return "dicionario: cannot write standard output: " + std::string(std::strerror(error)) + "\n";
}

}  // namespace dicionario::testing
