// The word entries under each key: finding, adding, removing and refiling
// them.
#include "store/node_memory.h"
#include "store/store.h"

namespace dicionario {

bool word_exists(const EntryList& entries, const Text255& word) noexcept {
    for (const WordEntry* entry = entries.first; entry != nullptr; entry = entry->next) {
        if (texts_equal(entry->word, word)) return true;
    }
    return false;
}

void insert_entry(EntryList& entries, WordEntry* entry) noexcept {
    WordEntry* passed = nullptr;
    WordEntry* current = entries.first;
    while (current != nullptr && compare_text(current->word, entry->word) < 0) {
        passed = current;
        current = current->next;
    }
    entry->next = current;
    (passed != nullptr ? passed->next : entries.first) = entry;
}

// One walk decides both outcomes. A key's entries stand in word order, so an
// entry with an equal word, if there is one, stands exactly where the walk of
// insert_entry stops: at the first entry whose word does not order before the
// new one. The new entry is linked there, in front of any equal words, as
// insert_entry would link it.
AddOutcome add_entry(KeyList& list, const Text255& word, const Text255& translation) {
    KeyNode* const key = key_for_word(list, word);
    if (key == nullptr) return AddOutcome::no_key;
    // The walk below then mostly waits on the caches, not on memory.
    MemberPrefetch prefetch{key};
    WordEntry** link = &key->entries.first;
    for (WordEntry* current = *link; current != nullptr; current = *link) {
        const int order = compare_text(current->word, word);
        if (order == 0) return AddOutcome::exists;
        if (order > 0) break;
        link = &current->next;
        prefetch.step();
    }
    WordEntry* const entry = make_entry_for(*key, word, translation, *link);
    *link = entry;
    return AddOutcome::added;
}

FoundEntry find_entry(const KeyList& list, const Text255& word) noexcept {
    for (KeyNode* key = list.first; key != nullptr; key = key->next) {
        for (WordEntry* entry = key->entries.first; entry != nullptr; entry = entry->next) {
            if (texts_equal(entry->word, word)) return {key, entry};
        }
    }
    return {};
}

bool remove_entry(KeyList& list, const Text255& word) noexcept {
    for (KeyNode* key = list.first; key != nullptr; key = key->next) {
        WordEntry** link = &key->entries.first;
        for (WordEntry* entry = *link; entry != nullptr; link = &entry->next, entry = *link) {
            if (texts_equal(entry->word, word)) {
                *link = entry->next;
                release_node(entry);
                return true;
            }
        }
    }
    return false;
}

void refile_entries(KeyList& list) noexcept {
    // Gather every entry into one chain through their own links: key by key
    // in list order, each key's entries in their order.
    WordEntry* chain = nullptr;
    WordEntry** chain_end = &chain;
    for (KeyNode* key = list.first; key != nullptr; key = key->next) {
        *chain_end = key->entries.first;
        while (*chain_end != nullptr) chain_end = &(*chain_end)->next;
        key->entries.first = nullptr;
    }

    // File them again, one after another from the front of the chain.
    while (chain != nullptr) {
        WordEntry* const entry = chain;
        chain = entry->next;
        entry->next = nullptr;
        if (KeyNode* const key = key_for_word(list, entry->word)) {
            insert_entry(key->entries, entry);
        } else {
            release_node(entry);
        }
    }
}

}  // namespace dicionario
