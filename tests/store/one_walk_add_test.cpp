// add_entry decides "exists" and links the new entry in one walk. Checked
// against the add made of its two specified walks, word_exists over the
// chosen key and then insert_entry, on a second dictionary that receives the
// same random operations: after every step both must hold the same keys with
// the same entries in the same order. Translations are numbered, so that the
// order among equal words shows. Texts of 0 to 2 bytes over a tiny alphabet
// make empty words and keys, equal words, and refilings that bring equal
// words under one key, common.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "store/node_memory.h"
#include "store/store.h"
#include "tests/store/store_view.h"

namespace dicionario::testing {
namespace {

AddOutcome two_walk_add(KeyList& list, const Text255& word, const Text255& translation) {
    KeyNode* const key = key_for_word(list, word);
    if (key == nullptr) return AddOutcome::no_key;
    if (word_exists(key->entries, word)) return AddOutcome::exists;
    insert_entry(key->entries, make_node<WordEntry>(word, translation, nullptr));
    return AddOutcome::added;
}

// Equal words side by side under one key.
bool has_equal_neighbours(const KeyList& list) {
    for (const KeyNode* key = list.first; key != nullptr; key = key->next) {
        for (const WordEntry* e = key->entries.first; e != nullptr && e->next != nullptr;
             e = e->next) {
            if (texts_equal(e->word, e->next->word)) return true;
        }
    }
    return false;
}

void empty_out(KeyList& list) {
    while (list.first != nullptr) {
        const Text255 first = list.first->key;
        remove_key(list, first);
    }
}

TEST(OneWalkAdd, GivesTheDictionaryOfTheTwoWalkAdd) {
    std::mt19937 random(20261222);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same every run
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    auto random_text = [&] {
        static constexpr char alphabet[] = {'a', 'A', 'b', 'B', '\0', '\xc3'};
        std::string bytes(pick(3), ' ');
        for (char& byte : bytes) byte = alphabet[pick(sizeof alphabet)];
        return bytes;
    };

    int exists = 0;
    int empty_words_added = 0;
    int equal_words_together = 0;
    int translation = 0;
    for (int sequence = 0; sequence < 60 && !HasFailure(); ++sequence) {
        KeyList one_walk;
        KeyList two_walk;
        init_key_list(one_walk);
        init_key_list(two_walk);
        for (int step = 0; step < 600 && !HasFailure(); ++step) {
            const std::size_t roll = pick(100);
            const Text255 some = text(random_text());
            if (roll < 12) {
                insert_key(one_walk, some);
                insert_key(two_walk, some);
            } else if (roll < 70) {
                const Text255 meaning = text(std::to_string(++translation));
                const AddOutcome outcome = add_entry(one_walk, some, meaning);
                ASSERT_EQ(outcome, two_walk_add(two_walk, some, meaning)) << str(some);
                exists += outcome == AddOutcome::exists;
                empty_words_added += outcome == AddOutcome::added && some.length == 0;
            } else if (roll < 85) {
                ASSERT_EQ(remove_key(one_walk, some), remove_key(two_walk, some));
                equal_words_together += has_equal_neighbours(one_walk);
            } else {
                ASSERT_EQ(remove_entry(one_walk, some), remove_entry(two_walk, some));
            }
            ASSERT_EQ(layout(one_walk), layout(two_walk))
                << "sequence " << sequence << ", step " << step;
        }
        empty_out(one_walk);
        empty_out(two_walk);
    }
    // The sequences reach the cases where one walk could go wrong.
    EXPECT_GT(exists, 1000);
    EXPECT_GT(empty_words_added, 100);
    EXPECT_GT(equal_words_together, 100);
}

}  // namespace
}  // namespace dicionario::testing
