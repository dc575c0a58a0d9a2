// Every text of the console dialogue, exactly as it is written.
#pragma once

#include <string_view>

namespace dicionario::texts {

// Each view refers to a string literal, which lives for the whole run, so copies of the view never
// dangle. The spaces at both ends belong to the text, and no text carries a line break.
inline constexpr std::string_view word_prompt = " digite a palavra : ";
inline constexpr std::string_view number_prompt = " digite um numero : ";
inline constexpr std::string_view invalid_option = " opcao invalida ";
inline constexpr std::string_view word_heading = " digite a palavra em portugues : ";
inline constexpr std::string_view translation_heading = " digite a traducao em ingles : ";
inline constexpr std::string_view no_key_found = " nenhuma chave encontrada ";
inline constexpr std::string_view word_exists = " palavra ja existe ";
inline constexpr std::string_view empty_list = " lista vazia ";
inline constexpr std::string_view key_label = " chave : ";
inline constexpr std::string_view equals = " = ";
inline constexpr std::string_view word_not_found = " palavra nao encontrada ";
// Opens with three spaces, as wide as entry_indent, where the other messages open with one.
inline constexpr std::string_view empty_key = "   dicionario vazio ";
inline constexpr std::string_view entry_indent = "   ";
inline constexpr std::string_view word_removed = " palavra removida ";
inline constexpr std::string_view key_heading = " digite a chave : ";
inline constexpr std::string_view key_not_found = " chave nao encontrada ";
inline constexpr std::string_view key_removed = " chave removida ";
inline constexpr std::string_view leaving = " saindo... ";

// The array takes its length from this list. Position and option number differ: option 1 stands at
// index 0, and option 0 comes last, at index 7.
inline constexpr std::string_view menu[] = {
    " 1 - adicionar lista ",    " 2 - adicionar dicionario ",
    " 3 - consultar lista ",    " 4 - consultar dicionario ",
    " 5 - consultar geral ",    " 6 - remover lista ",
    " 7 - remover dicionario ", " 0 - sair ",
};

}  // namespace dicionario::texts
