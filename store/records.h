// The records of the dictionary: an index of keys in order, doubly linked,
// and under each key its word entries in order of the word, singly linked.
#pragma once

#include "store/text.h"

namespace dicionario {

struct WordEntry {
    Text255 word;
    Text255 translation;
    WordEntry* next = nullptr;
};

// Link to the first entry of a key; null when the key holds none.
struct EntryList {
    WordEntry* first = nullptr;
};

struct KeyNode {
    KeyNode* prev = nullptr;
    Text255 key;
    EntryList entries;
    KeyNode* next = nullptr;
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
