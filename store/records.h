// The records of the dictionary: an index of keys in order, doubly linked,
// and under each key its word entries in order of the word, singly linked.
#pragma once

#include "store/text.h"

namespace dicionario {

// One word with its translation, in the entries of one key; made by
// add_entry, moved only by refiling.
struct WordEntry {
    Text255 word;               // the Portuguese word, the entries' order
    Text255 translation;        // the English translation, never looked at
    WordEntry* next = nullptr;  // the next entry of the same key; null for the last
};

// Link to the first entry of a key; null when the key holds none.
struct EntryList {
    WordEntry* first = nullptr;
};

// One key of the index; made by insert_key, taken out by remove_key.
struct KeyNode {
    KeyNode* prev = nullptr;  // the key before this one; null for the first
    Text255 key;              // the key's text, the list's order
    EntryList entries;        // the words filed under the key, in word order
    KeyNode* next = nullptr;  // the key after this one; null for the last
};

// Link to the first key; null when the list is empty.
struct KeyList {
    KeyNode* first = nullptr;
};

// Makes the list empty. Called once, on a list that holds nothing.
inline void init_key_list(KeyList& list) noexcept {
    list.first = nullptr;
}

}  // namespace dicionario
