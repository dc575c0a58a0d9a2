// Making and releasing the nodes of the store, one block each.
#pragma once

#include <new>
#include <utility>

#include "runtime/memory.h"

namespace dicionario {

template <typename Node, typename... Fields>
Node* make_node(Fields&&... fields) {
    return new (allocate_block(sizeof(Node))) Node{std::forward<Fields>(fields)...};
}

template <typename Node>
void release_node(Node* node) noexcept {
    node->~Node();
    release_block(node, sizeof(Node));
}

}  // namespace dicionario
