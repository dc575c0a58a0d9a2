// The console dialogue: reading words and numbers, writing lines and
// prompts, the menu loop and its seven commands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "store/store.h"

namespace dicionario {

// The program's dictionary and whether its menu loop goes on (menu.cpp).
extern KeyList dictionary;
extern std::int16_t running;

// Writes the texts one after the other and a line end, as one write
// operation, pushed through to standard output.
void write_line(std::initializer_list<std::string_view> texts);

// Writes a text with no line end, pushed through to standard output.
void write_prompt(std::string_view text);

// Prompts " digite a palavra : " and gives the first 255 bytes of the line.
[[nodiscard]] Text255 read_word();

// Prompts " digite um numero : " and gives the low 16 bits of the number.
// Kept out of line: its position heads the report of an invalid number.
[[nodiscard, gnu::noinline]] std::int16_t read_number();

// The program body: the menu loop over `dictionary` while `running` is 1.
[[noreturn, gnu::noinline]] void program_body();

// One cycle: the menu, one option, one command.
[[gnu::noinline]] void menu_step(KeyList& list, std::int16_t& run);

// The seven commands (commands.cpp), each run by its row of the menu: those
// that may add or remove keys are given the dictionary, the others its
// first key (null when it has none).
void cmd_add_key(KeyList& list);
void cmd_add_entry(KeyList& list);
void cmd_list_keys(KeyNode* first);
void cmd_look_up(KeyNode* first);
void cmd_list_all(KeyNode* first);
void cmd_remove_key(KeyList& list);
void cmd_remove_entry(KeyNode* first);

}  // namespace dicionario
