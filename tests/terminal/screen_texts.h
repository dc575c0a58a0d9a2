// What the menu puts on an 80-column terminal, byte for byte.
#pragma once

#include <string>

namespace dicionario::testing {

// The eight menu lines, each ended by CR LF (rows above the bottom row).
inline const std::string menu_lines_crlf =
    " 1 - adicionar lista \r\n"
    " 2 - adicionar dicionario \r\n"
    " 3 - consultar lista \r\n"
    " 4 - consultar dicionario \r\n"
    " 5 - consultar geral \r\n"
    " 6 - remover lista \r\n"
    " 7 - remover dicionario \r\n"
    " 0 - sair \r\n";

// The same on the bottom row: each line ended by LF CR.
inline const std::string menu_lines_bottom =
    " 1 - adicionar lista \n\r"
    " 2 - adicionar dicionario \n\r"
    " 3 - consultar lista \n\r"
    " 4 - consultar dicionario \n\r"
    " 5 - consultar geral \n\r"
    " 6 - remover lista \n\r"
    " 7 - remover dicionario \n\r"
    " 0 - sair \n\r";

inline const std::string number_prompt = " digite um numero : ";
inline const std::string word_prompt = " digite a palavra : ";

}  // namespace dicionario::testing
