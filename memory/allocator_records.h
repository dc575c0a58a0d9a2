// The records that placement keeps inside the memory it manages, in front
// of owner blocks and chunks and in a chunk's last unused block. Only the
// allocator's files include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/node_allocator.h"
#include "memory/poisoning.h"

namespace dicionario {

// In front of every owner block: a link to the latest chunk of its room,
// null before the first member, and in the link's lowest bit, which no
// chunk's address sets, whether the room's latest walk paid for all of it
// (MemberPrefetch).
struct NodeAllocator::Room {
    static constexpr std::uintptr_t paid_walk = 1;
    std::uintptr_t link;  // set when the room grows a chunk and when a walk ends

    [[nodiscard]] Chunk* latest() const noexcept {
        return reinterpret_cast<Chunk*>(link & ~paid_walk);  // NOLINT
    }
    void set_latest(const Chunk* chunk) noexcept {
        link = reinterpret_cast<std::uintptr_t>(chunk) | (link & paid_walk);  // NOLINT
    }
    [[nodiscard]] bool walk_paid() const noexcept { return (link & paid_walk) != 0; }
    void set_walk_paid(bool paid) noexcept { link = (link & ~paid_walk) | (paid ? paid_walk : 0); }
};

// In front of the blocks of every chunk.
struct NodeAllocator::Chunk {
    Chunk* previous;           // the owner's chunk made before this one; set once
    std::uint32_t block_size;  // set once
    std::uint16_t blocks;      // that the chunk holds; fewer once its unused ones are handed back
    std::uint16_t used;        // handed out, from the first; counted up by each member made

    [[nodiscard]] char* block(std::size_t index) const noexcept {
        // The blocks follow the header in the same piece of the region.
        return reinterpret_cast<char*>(const_cast<Chunk*>(this)) +  // NOLINT
               chunk_header + index * block_size;
    }
};

// In the last block of a chunk with unused blocks: its neighbours on the
// list of such chunks, changed as chunks join and leave it.
struct NodeAllocator::SpareLinks {
    Chunk* before;
    Chunk* after;
};

static_assert(sizeof(NodeAllocator::Room) == NodeAllocator::room_header);
static_assert(sizeof(NodeAllocator::Chunk) == NodeAllocator::chunk_header);
static_assert(sizeof(NodeAllocator::SpareLinks) <= NodeAllocator::smallest_block);
// A chunk's header, freed by itself, is a free block.
static_assert(NodeAllocator::chunk_header >= FreeBlocks::smallest_free);
static_assert(NodeAllocator::granule == 8);

}  // namespace dicionario
