// Helpers for store tests: texts from string literals, and the dictionary
// written out as one line, so that a whole layout can be compared at once.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"

namespace dicionario::testing {

inline Text255 text(std::string_view bytes) {
    return Text255::from(bytes);
}

inline std::string str(const Text255& text) {
    return std::string(text.view());
}

// "[a] [b banana=second banana=first]": every key in list order, with its
// entries as word=translation in list order.
inline std::string layout(const KeyList& list) {
    std::string out;
    for (const KeyNode* key = list.first; key != nullptr; key = key->next) {
        if (!out.empty()) out += ' ';
        out += '[' + str(key->key);
        for (const WordEntry* entry = key->entries.first; entry != nullptr; entry = entry->next) {
            out += ' ' + str(entry->word) + '=' + str(entry->translation);
        }
        out += ']';
    }
    return out;
}

inline KeyNode* key_at(const KeyList& list, std::size_t index) {
    KeyNode* key = list.first;
    for (; key != nullptr && index > 0; --index) key = key->next;
    return key;
}

// Removes every key, and with them every entry. A store that cannot find
// its own first key fails the test here instead of looping; its nodes are
// then left to the process end.
inline void remove_every_key(KeyList& list) {
    while (list.first != nullptr) {
        const Text255 first = list.first->key;
        if (!remove_key(list, first)) {
            ADD_FAILURE() << "remove_key does not find the first key";
            break;
        }
    }
}

// A dictionary that gives back all its nodes when the test ends.
class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override { init_key_list(list); }
    void TearDown() override { remove_every_key(list); }

    void keys(std::initializer_list<std::string_view> texts) {
        for (const std::string_view key : texts) insert_key(list, text(key));
    }
    AddOutcome add(std::string_view word, std::string_view translation) {
        return add_entry(list, text(word), text(translation));
    }
    // The key text under which find_entry finds the word, with the
    // translation found: "a:casa=house"; "" when none.
    [[nodiscard]] std::string found(std::string_view word) const {
        const FoundEntry hit = find_entry(list, text(word));
        if (hit.entry == nullptr) return "";
        return str(hit.key->key) + ':' + str(hit.entry->word) + '=' + str(hit.entry->translation);
    }
    [[nodiscard]] std::string chosen_key(std::string_view word) const {
        const KeyNode* key = key_for_word(list, text(word));
        return key == nullptr ? "(none)" : '[' + str(key->key) + ']';
    }

    KeyList list;
};

}  // namespace dicionario::testing
