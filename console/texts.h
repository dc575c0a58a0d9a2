// Every text of the console dialogue, exactly as it is written, but the
// menu's lines, which stand in the menu's table (menu.cpp).
#pragma once

#include <string_view>

namespace dicionario::texts {

// The spaces at both ends belong to the text, here and below. The Portuguese goes without accents,
// which keeps every text plain ASCII, one byte to a character.
inline constexpr std::string_view word_prompt = " digite a palavra : ";
inline constexpr std::string_view number_prompt = " digite um numero : ";
// Written by menu_step when no row has the option read; the loop then goes on to print the menu
// again.
inline constexpr std::string_view invalid_option = " opcao invalida ";
inline constexpr std::string_view word_heading = " digite a palavra em portugues : ";
inline constexpr std::string_view translation_heading = " digite a traducao em ingles : ";
inline constexpr std::string_view no_key_found = " nenhuma chave encontrada ";
inline constexpr std::string_view word_exists = " palavra ja existe ";
inline constexpr std::string_view empty_list = " lista vazia ";
inline constexpr std::string_view key_label = " chave : ";
inline constexpr std::string_view equals = " = ";
inline constexpr std::string_view word_not_found = " palavra nao encontrada ";
// Starts with the same three spaces as entry_indent; a change to one indent needs the same change
// here to keep them equal.
inline constexpr std::string_view empty_key = "   dicionario vazio ";
inline constexpr std::string_view entry_indent = "   ";
inline constexpr std::string_view word_removed = " palavra removida ";
inline constexpr std::string_view key_heading = " digite a chave : ";
inline constexpr std::string_view key_not_found = " chave nao encontrada ";
inline constexpr std::string_view key_removed = " chave removida ";
// Written by menu_step just before it clears the run flag, so it comes ahead of end_program.
inline constexpr std::string_view leaving = " saindo... ";

}  // namespace dicionario::texts
