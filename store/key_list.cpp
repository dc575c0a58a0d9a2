// The key list: keys filed in order, the first-letter rule that chooses a
// word's key, and a key's removal with the refiling that follows.
#include "store/node_memory.h"
#include "store/store.h"

namespace dicionario {

namespace {

unsigned char first_letter(const Text255& text) noexcept {
    return upcase_letter(text.length == 0 ? 0 : text.bytes[0]);
}

void release_entries(EntryList& entries) noexcept {
    for (WordEntry* entry = entries.first; entry != nullptr;) {
        WordEntry* const next = entry->next;
        release_node(entry);
        entry = next;
    }
    entries.first = nullptr;
}

}  // namespace

void insert_key(KeyList& list, const Text255& key) {
    auto* node = make_node<KeyNode>(nullptr, key, EntryList{}, nullptr);
    KeyNode* passed = nullptr;
    KeyNode* current = list.first;
    // Stops at the first key not less than the new one: "b" goes between "a" and "c", and before
    // an existing "b".
    while (current != nullptr && compare_text(current->key, key) < 0) {
        passed = current;
        current = current->next;
    }
    node->prev = passed;
    node->next = current;
    (passed != nullptr ? passed->next : list.first) = node;
    if (current != nullptr) current->prev = node;
}

// The whole list is walked: the list is in key order, not in order of the
// folded first byte, so a later key can qualify after one that did not.
KeyNode* key_for_word(const KeyList& list, const Text255& word) noexcept {
    const unsigned char letter = first_letter(word);
    KeyNode* chosen = nullptr;
    for (KeyNode* node = list.first; node != nullptr; node = node->next) {
        // With keys "B" and "a", the word "apple" folds to "A": "B" fails, "a" qualifies and is
        // chosen.
        if (letter >= first_letter(node->key)) chosen = node;
    }
    return chosen;
}

bool remove_key(KeyList& list, const Text255& key) {
    KeyNode* passed = nullptr;
    KeyNode* current = list.first;
    while (current != nullptr && !texts_equal(current->key, key)) {
        passed = current;
        current = current->next;
    }
    if (current == nullptr) return false;

    (passed != nullptr ? passed->next : list.first) = current->next;
    if (current->next != nullptr) current->next->prev = passed;
    release_entries(current->entries);
    release_node(current);

    // Runs once the node is unlinked, so no entry can be filed under the removed key. Entries may
    // also move to keys inserted since they were filed.
    refile_entries(list);
    return true;
}

}  // namespace dicionario
