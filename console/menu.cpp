#include "console/console.h"
#include "console/texts.h"
#include "runtime/exit_sequence.h"

namespace dicionario {

KeyList dictionary;
std::int16_t running = 0;

void program_body() {
    running = 1;
    init_key_list(dictionary);
    while (running == 1) menu_step(dictionary, running);
    end_program();
}

void menu_step(KeyList& list, std::int16_t& run) {
    write_line({});
    for (const std::string_view line : texts::menu) write_line({line});
    switch (read_number()) {
        case 0:
            write_line({texts::leaving});
            run = 0;
            break;
        case 1:
            cmd_add_key(list);
            break;
        case 2:
            cmd_add_entry(list);
            break;
        case 3:
            cmd_list_keys(list.first);
            break;
        case 4:
            cmd_look_up(list.first);
            break;
        case 5:
            cmd_list_all(list.first);
            break;
        case 6:
            cmd_remove_key(list);
            break;
        case 7:
            cmd_remove_entry(list.first);
            break;
        default:
            write_line({texts::invalid_option});
            break;
    }
}

}  // namespace dicionario
