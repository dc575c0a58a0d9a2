// How a run of the program on a given standard input must end, and every
// byte it must write to a standard output that is not a terminal, from the
// reading rules, the store's rules and the commands' texts alone. The
// option of every menu decides how many words its command reads; the model
// follows the reads through the input, keeps the dictionary as plain
// vectors, and writes each line the way redirected output shows it. It
// gives the exit status (0 at option 0 or the end of input, 106 at a token
// that is not a number), the number of menus and the output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/fuzz/reading_model.h"
#include "tests/fuzz/store_model.h"
#include "tests/support/program_texts.h"
#include "tests/support/run_program.h"

namespace dicionario::testing {

struct SessionEnd {
    int exit_status = 0;
    std::size_t menus = 0;
    std::string out;  // standard output, when it is a pipe or a file
};

// Words read by each option's command: 1 the key, 2 the word and the
// translation, 4, 6 and 7 one text; 3 and 5 none.
inline constexpr std::array<int, 8> words_read_by_option = {0, 1, 2, 0, 1, 0, 1, 1};

// Text as redirected output shows it: lines of at most 80 bytes, each line
// change one line feed; a tab gives blanks up to the next multiple of 8
// columns, a carriage return only goes back to the first column, a
// backspace goes one column back, and every other byte is passed on.
class RedirectedScreen {
  public:
    void write(std::string_view text) {
        for (const char byte : text) {
            switch (byte) {
                case '\b':
                    out += byte;
                    if (column_ > 1) --column_;
                    break;
                case '\t':
                    for (int blanks = tab_width - (column_ - 1) % tab_width; blanks > 0; --blanks) {
                        put(' ');
                    }
                    break;
                case '\n':
                    out += '\n';
                    column_ = 1;
                    break;
                case '\r':
                    column_ = 1;
                    break;
                default:
                    put(byte);
                    break;
            }
        }
    }
    void line(std::initializer_list<std::string_view> texts) {
        for (const std::string_view text : texts) write(text);
        write("\n");
    }

    std::string out;

  private:
    static constexpr int width = 80;
    static constexpr int tab_width = 8;

    // A byte that fills the last column is followed by a line change at once.
    void put(char byte) {
        out += byte;
        if (++column_ > width) {
            out += '\n';
            column_ = 1;
        }
    }

    int column_ = 1;
};

inline SessionEnd predict_session(std::string_view input) {
    fuzz::ReadingModel reading(input);
    fuzz::StoreModel store;
    RedirectedScreen screen;
    const auto read_word = [&] {
        screen.write(" digite a palavra : ");
        std::string text(reading.read_text(255));
        reading.finish_line();
        return text;
    };
    for (std::size_t menus = 1;; ++menus) {
        screen.write(menu_text());
        const auto value = reading.read_integer();
        if (!value) return {106, menus, std::move(screen.out)};
        reading.finish_line();
        switch (static_cast<std::int16_t>(static_cast<std::uint16_t>(*value))) {
            case 0:
                screen.line({" saindo... "});
                return {0, menus, std::move(screen.out)};
            case 1:
                store.insert_key(read_word(), nullptr);
                break;
            case 2: {
                screen.line({" digite a palavra em portugues : "});
                const std::string word = read_word();
                screen.line({" digite a traducao em ingles : "});
                const std::string translation = read_word();
                const std::size_t key = store.key_for_word(word);
                if (key == fuzz::StoreModel::none) {
                    screen.line({" nenhuma chave encontrada "});
                } else if (fuzz::StoreModel::holds(store.keys[key], word)) {
                    screen.line({" palavra ja existe "});
                } else {
                    store.link(store.keys[key], {word, translation, nullptr, 0});
                }
                break;
            }
            case 3:
                if (store.keys.empty()) screen.line({" lista vazia "});
                for (const fuzz::ModelKey& key : store.keys) screen.line({" chave : ", key.key});
                break;
            case 4: {
                screen.line({" digite a palavra : "});
                const std::string word = read_word();
                const fuzz::StoreModel::Place place = store.find(word);
                if (place.key == fuzz::StoreModel::none) {
                    screen.line({" palavra nao encontrada "});
                    break;
                }
                const fuzz::ModelKey& key = store.keys[place.key];
                const fuzz::ModelEntry& entry = key.entries[place.entry];
                screen.line({});
                screen.line({" chave : ", key.key});
                screen.line({entry.word, " = ", entry.translation});
                break;
            }
            case 5:
                if (store.keys.empty()) screen.line({" lista vazia "});
                for (const fuzz::ModelKey& key : store.keys) {
                    screen.line({});
                    screen.line({" chave : ", key.key});
                    if (key.entries.empty()) screen.line({"   dicionario vazio "});
                    for (const fuzz::ModelEntry& entry : key.entries) {
                        screen.line({"   ", entry.word, " = ", entry.translation});
                    }
                }
                break;
            case 6:
                screen.line({" digite a chave : "});
                screen.line({store.remove_key(read_word()) ? " chave removida "
                                                           : " chave nao encontrada "});
                break;
            case 7:
                screen.line({" digite a palavra : "});
                screen.line({store.remove_entry(read_word()) ? " palavra removida "
                                                             : " palavra nao encontrada "});
                break;
            default:
                screen.line({" opcao invalida "});
                break;
        }
    }
}

}  // namespace dicionario::testing
