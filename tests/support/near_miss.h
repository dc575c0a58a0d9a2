// Near misses for the random tests: a text already used, as it was or
// changed a little, so that comparisons meet texts that agree up to their
// last byte, or differ only in length, as often as texts that differ at once.
#pragma once

#include <cstddef>
#include <string>

namespace dicionario::testing {

// The text as it was, or with one byte changed (often the last), one byte
// added or one removed (often at the end); never longer than `longest`.
// `below(n)` gives a random number from 0 to n - 1, `changed(byte)` a byte
// other than `byte`, `added()` a byte to add.
template <class Below, class Changed, class Added>
std::string near_miss(std::string text, std::size_t longest, Below below, Changed changed,
                      Added added) {
    const auto place = [&](std::size_t size) { return below(2) == 0 ? size - 1 : below(size); };
    switch (below(4)) {
        case 0:
            break;
        case 1:
            if (!text.empty()) {
                char& byte = text[place(text.size())];
                byte = changed(byte);
            }
            break;
        case 2:
            if (text.size() < longest) {
                // The place first, then the byte: the same draws with every compiler.
                const std::size_t at = below(2) == 0 ? text.size() : below(text.size() + 1);
                text.insert(at, 1, added());
            }
            break;
        default:
            if (!text.empty()) text.erase(place(text.size()), 1);
            break;
    }
    return text;
}

}  // namespace dicionario::testing
