// Making and releasing the nodes of the store, one block each. A key node is
// an owner block; the word entries made for a key stand in its room, so that
// a walk of one key's entries stays in that key's memory.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "memory/memory.h"
#include "store/records.h"

namespace dicionario {

static_assert(sizeof(KeyNode) <= largest_owner_block);
static_assert(sizeof(WordEntry) <= largest_member_block);

template <typename Node>
inline constexpr bool member_node = std::is_same_v<Node, WordEntry>;

// A node of its own; an entry made this way stands in no key's room.
template <typename Node, typename... Fields>
Node* make_node(Fields&&... fields) {
    if constexpr (member_node<Node>) {
        return new (allocate_member(nullptr, sizeof(Node))) Node{std::forward<Fields>(fields)...};
    } else {
        return new (allocate_block(sizeof(Node))) Node{std::forward<Fields>(fields)...};
    }
}

// An entry in the room of `key`, beside the entries made for it before.
template <typename... Fields>
WordEntry* make_entry_for(const KeyNode& key, Fields&&... fields) {
    return new (allocate_member(&key, sizeof(WordEntry)))
        WordEntry{std::forward<Fields>(fields)...};
}

template <typename Node>
void release_node(Node* node) noexcept {
    node->~Node();
    if constexpr (member_node<Node>) {
        release_member(node, sizeof(Node));
    } else {
        release_block(node, sizeof(Node));
    }
}

}  // namespace dicionario
