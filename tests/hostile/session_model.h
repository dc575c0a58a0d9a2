// How a run of the program on a given standard input must end, from the
// reading rules alone: the option of every menu decides how many words its
// command reads, so the model follows the reads through the input without
// keeping a dictionary. It gives the exit status (0 at option 0 or the end
// of input, 106 at a token that is not a number) and the number of menus.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tests/fuzz/reading_model.h"

namespace dicionario::testing {

struct SessionEnd {
    int exit_status = 0;
    std::size_t menus = 0;
};

// Words read by each option's command: 1 the key, 2 the word and the
// translation, 4, 6 and 7 one text; 3 and 5 none.
inline constexpr std::array<int, 8> words_read_by_option = {0, 1, 2, 0, 1, 0, 1, 1};

inline SessionEnd predict_session(std::string_view input) {
    fuzz::ReadingModel reading(input);
    for (std::size_t menus = 1;; ++menus) {
        const auto value = reading.read_integer();
        if (!value) return {106, menus};
        reading.finish_line();
        const auto option = static_cast<std::int16_t>(static_cast<std::uint16_t>(*value));
        if (option == 0) return {0, menus};
        const int words = option > 0 && option <= 7 ? words_read_by_option[option] : 0;
        for (int i = 0; i < words; ++i) {
            reading.read_text(255);
            reading.finish_line();
        }
    }
}

}  // namespace dicionario::testing
