// The dictionary store: keys, and the word entries filed under them by the
// first-letter rule. Store operations never print; each node is allocated
// and released by itself, and an allocation that fails ends the run with
// run-time error 203.
#pragma once

#include "store/records.h"
#include "store/text.h"

namespace dicionario {

enum class AddOutcome { added, no_key, exists };

// What find_entry found: the entry and the key it stands under, or nulls.
struct FoundEntry {
    KeyNode* key = nullptr;
    WordEntry* entry = nullptr;
};

// Files a new key in order, in front of any keys equal to it.
void insert_key(KeyList& list, const Text255& key);

// The first-letter rule: the last key in list order whose folded first byte
// is at most the word's folded first byte; null when none qualifies. An
// empty text's first byte counts as 0x00.
[[nodiscard]] KeyNode* key_for_word(const KeyList& list, const Text255& word) noexcept;

// Removes the first key equal to `key` with its entries and files every
// remaining entry again. False when no key is equal.
bool remove_key(KeyList& list, const Text255& key);

// An entry of `entries` has a word equal to `word`.
[[nodiscard]] bool word_exists(const EntryList& entries, const Text255& word) noexcept;

// Links an entry that belongs to no list into `entries`, in front of the
// entries with an equal word.
void insert_entry(EntryList& entries, WordEntry* entry) noexcept;

// Files the word under the key the first-letter rule chooses, unless no key
// qualifies or that key already holds an equal word.
AddOutcome add_entry(KeyList& list, const Text255& word, const Text255& translation);

// The first entry, keys in list order and each key's entries in order,
// whose word equals `word`.
[[nodiscard]] FoundEntry find_entry(const KeyList& list, const Text255& word) noexcept;

// Removes the entry find_entry would give. False when none has the word.
bool remove_entry(KeyList& list, const Text255& word) noexcept;

// Files every entry again under the key the first-letter rule now gives;
// an entry for which no key qualifies leaves the dictionary.
void refile_entries(KeyList& list) noexcept;

}  // namespace dicionario
