// The allocator's own records, kept inside the memory it manages, and the
// sanitizer's view of that memory. Only the allocator's files include this.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memory/node_allocator.h"

#if defined(DICIONARIO_POISON_FREE_MEMORY)
#include <sanitizer/asan_interface.h>
#endif

namespace dicionario {

// In front of every owner block: a link to the latest chunk of its room,
// null before the first member, and in the link's lowest bit, which no
// chunk's address sets, whether the room's latest walk paid for all of it
// (MemberPrefetch).
struct NodeAllocator::Room {
    static constexpr std::uintptr_t paid_walk = 1;
    std::uintptr_t link;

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
    Chunk* previous;  // the owner's chunk made before this one
    std::uint32_t block_size;
    std::uint16_t blocks;  // that the chunk holds
    std::uint16_t used;    // handed out, from the first

    [[nodiscard]] char* block(std::size_t index) const noexcept {
        // The blocks follow the header in the same piece of the region.
        return reinterpret_cast<char*>(const_cast<Chunk*>(this)) +  // NOLINT
               chunk_header + index * block_size;
    }
};

// In a free block on the list of its size.
struct NodeAllocator::FreeBlock {
    FreeBlock* next;
};

// In a free span larger than largest_pooled.
struct NodeAllocator::WideBlock {
    WideBlock* next;
    std::size_t size;
};

// In the last block of a chunk with unused blocks: its neighbours on the
// list of such chunks.
struct NodeAllocator::SpareLinks {
    Chunk* before;
    Chunk* after;
};

static_assert(sizeof(NodeAllocator::Room) == NodeAllocator::room_header);
static_assert(sizeof(NodeAllocator::Chunk) == NodeAllocator::chunk_header);

// The allocator's files are built without the sanitizer's checks, so that
// they can read and write their records in poisoned memory; the checks of
// every other file then meet poison anywhere outside a live block. The
// sanitizer works on 8-byte granules, and every block and header here
// starts and ends on one.
static_assert(NodeAllocator::granule == 8);

inline void poison(const void* start, std::size_t size) noexcept {
#if defined(DICIONARIO_POISON_FREE_MEMORY)
    __asan_poison_memory_region(start, size);
#else
    static_cast<void>(start);
    static_cast<void>(size);
#endif
}

inline void unpoison(const void* start, std::size_t size) noexcept {
#if defined(DICIONARIO_POISON_FREE_MEMORY)
    __asan_unpoison_memory_region(start, size);
#else
    static_cast<void>(start);
    static_cast<void>(size);
#endif
}

}  // namespace dicionario
