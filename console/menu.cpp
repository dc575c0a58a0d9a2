// The program body and its menu: the menu's lines, the option each names and
// the command it runs, as one table; one cycle prints the table and runs
// the row of the option read.
#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/texts.h"
#include "runtime/exit_sequence.h"

namespace dicionario {

// Two of the program's few globals: the dictionary, made empty once by the
// body and changed only by the commands; and whether the loop goes on, 1
// until option 0 sets it to 0.
KeyList dictionary;
std::int16_t running = 0;

namespace {

// One line of the menu and what its option does: a command given the
// dictionary, one given the dictionary's first key, or, with neither, the
// end of the loop. A new command is one row here and its function in
// commands.cpp.
struct MenuRow {
    std::string_view line;
    std::int16_t option;
    void (*on_dictionary)(KeyList& list);
    void (*on_first_key)(KeyNode* first);
};

constexpr std::array<MenuRow, 8> menu = {{
    {" 1 - adicionar lista ", 1, cmd_add_key, nullptr},
    {" 2 - adicionar dicionario ", 2, cmd_add_entry, nullptr},
    {" 3 - consultar lista ", 3, nullptr, cmd_list_keys},
    {" 4 - consultar dicionario ", 4, nullptr, cmd_look_up},
    {" 5 - consultar geral ", 5, nullptr, cmd_list_all},
    {" 6 - remover lista ", 6, cmd_remove_key, nullptr},
    {" 7 - remover dicionario ", 7, nullptr, cmd_remove_entry},
    {" 0 - sair ", 0, nullptr, nullptr},
}};

const MenuRow* row_of(std::int16_t option) noexcept {
    for (const MenuRow& row : menu) {
        if (row.option == option) return &row;
    }
    return nullptr;
}

}  // namespace

void program_body() {
    running = 1;
    init_key_list(dictionary);
    while (running == 1) menu_step(dictionary, running);
    // The function is declared noreturn, so this call must not come back.
    end_program();
}

void menu_step(KeyList& list, std::int16_t& run) {
    write_line({});
    for (const MenuRow& row : menu) write_line({row.line});
    const MenuRow* const chosen = row_of(read_number());
    if (chosen == nullptr) {
        write_line({texts::invalid_option});
    } else if (chosen->on_dictionary != nullptr) {
        chosen->on_dictionary(list);
    } else if (chosen->on_first_key != nullptr) {
        chosen->on_first_key(list.first);
    } else {
        write_line({texts::leaving});
        run = 0;
    }
}

}  // namespace dicionario
