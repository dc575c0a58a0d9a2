// Placement: owner and member blocks, the room in front of every owner
// block, the chunks a room grows by and the unused blocks of rooms; where a
// request goes when memory runs short; and the walk of a room's chunks that
// the prefetch asks for. Free memory is below (free_blocks.cpp).
#include <algorithm>
#include <cstdint>
#include <new>

#include "memory/allocator_records.h"
#include "memory/machine_sizes.h"
#include "memory/node_allocator.h"

namespace dicionario {

namespace {

NodeAllocator::Room& room_of(const void* owner) noexcept {
    // The header lies in front of the owner block, in the same allocation.
    return *reinterpret_cast<NodeAllocator::Room*>(                                  // NOLINT
        static_cast<char*>(const_cast<void*>(owner)) - NodeAllocator::room_header);  // NOLINT
}

}  // namespace

NodeAllocator::SpareLinks& NodeAllocator::spare_links(const Chunk& chunk) noexcept {
    return *reinterpret_cast<SpareLinks*>(chunk.block(chunk.blocks - 1U));  // NOLINT
}

void NodeAllocator::list_spare(Chunk& chunk) noexcept {
    new (chunk.block(chunk.blocks - 1U)) SpareLinks{nullptr, spare_chunks_};
    if (spare_chunks_ != nullptr) spare_links(*spare_chunks_).before = &chunk;
    spare_chunks_ = &chunk;
}

void NodeAllocator::unlist_spare(const Chunk& chunk) noexcept {
    const SpareLinks links = spare_links(chunk);
    (links.before != nullptr ? spare_links(*links.before).after : spare_chunks_) = links.after;
    if (links.after != nullptr) spare_links(*links.after).before = links.before;
}

// The chunk's unused blocks are freed, as one block; the chunk is full then.
void NodeAllocator::hand_back_spare(Chunk& chunk) noexcept {
    unlist_spare(chunk);
    const std::size_t unused =
        static_cast<std::size_t>(chunk.blocks - chunk.used) * chunk.block_size;
    free_.release(chunk.block(chunk.used), unused);
    spare_bytes_ -= unused;
    chunk.blocks = chunk.used;
}

// An owner's latest chunk, if any, takes no more members: its unused blocks
// are freed.
void NodeAllocator::close_chunk(Chunk* latest) noexcept {
    if (latest != nullptr && latest->used < latest->blocks) hand_back_spare(*latest);
}

void* NodeAllocator::next_block_of(Chunk& chunk) noexcept {
    if (chunk.used + 1U == chunk.blocks) unlist_spare(chunk);  // its links are in that block
    spare_bytes_ -= chunk.block_size;
    return chunk.block(chunk.used++);
}

// A chunk for blocks of `size` after `previous`: twice its blocks, up to
// largest_chunk_blocks, as far as the budget of unused blocks and the
// current region allow, and at least one. Null when no region holds one
// block, or when the source has refused and the current region holds none.
NodeAllocator::Chunk* NodeAllocator::new_chunk(Chunk* previous, std::size_t size) noexcept {
    const std::size_t least = chunk_header + size;
    if (!free_.can_carve(least) && (free_.refused() || !free_.new_region(least))) return nullptr;
    const std::size_t wanted =
        previous == nullptr
            ? 1
            : std::min<std::size_t>(chunk_growth * previous->blocks, largest_chunk_blocks);
    const std::size_t mapped = free_.mapped();
    const std::size_t budget = mapped < region_size
                                   ? mapped / unused_share
                                   : std::max(mapped / unused_share, least_unused_budget);
    const std::size_t unused_allowed = budget > spare_bytes_ ? (budget - spare_bytes_) / size : 0;
    std::size_t fits = (free_.region_left() - chunk_header) / size;
    if (!free_.can_carve(chunk_header + fits * size)) --fits;  // not a rest too small to free
    const std::size_t blocks = std::min({wanted, 1 + unused_allowed, fits});
    auto* const chunk = new (free_.carve(chunk_header + blocks * size))
        Chunk{previous, static_cast<std::uint32_t>(size), static_cast<std::uint16_t>(blocks), 0};
    spare_bytes_ += blocks * size;
    list_spare(*chunk);
    return chunk;
}

// A block by itself: a freed one of its size, the current region, a new
// region, or what the allocator holds.
void* NodeAllocator::loose_block(std::size_t size) noexcept {
    if (void* const reused = free_.take_exact(size)) return reused;
    return when_short(size, free_.refused() ? Ask::last : Ask::first);
}

// A block when no free block of its size is there: from the current region
// or a new one, else from what the allocator holds. Once the source has
// refused, held memory serves before the source is asked again (Ask::last);
// when it has just refused in this request, it is not asked again at all.
void* NodeAllocator::when_short(std::size_t size, Ask ask) noexcept {
    if (void* const carved = free_.carve(size)) return carved;
    if (ask == Ask::first && free_.new_region(size)) return free_.carve(size);
    if (void* const held = held_block(size)) return held;
    if (ask == Ask::last && free_.new_region(size)) return free_.carve(size);
    return nullptr;
}

// When the source gives no more: every room's unused blocks are freed, and
// a free block of the size, the current region, or the largest free block,
// when its rest can serve another request, serves; only when no block's rest
// can, the smallest larger block, whose rest is smaller than every request
// so far. Null when no free block holds the request.
void* NodeAllocator::held_block(std::size_t size) noexcept {
    while (spare_chunks_ != nullptr) hand_back_spare(*spare_chunks_);
    if (void* const block = free_.take_exact(size)) return block;
    if (void* const block = free_.carve(size)) return block;
    if (void* const block = free_.take_larger(size, least_request_, FreeBlocks::Fit::largest)) {
        return block;
    }
    return free_.take_larger(size, FreeBlocks::smallest_free, FreeBlocks::Fit::smallest);
}

void* NodeAllocator::owner_block(std::size_t size) noexcept {
    const std::size_t whole = taken(room_header + size);
    least_request_ = std::min(least_request_, whole);
    char* const raw = static_cast<char*>(loose_block(whole));
    if (raw == nullptr) return nullptr;
    new (raw) Room{0};
    unpoison(raw + room_header, rounded(size));
    return raw + room_header;
}

void* NodeAllocator::member_block(const void* owner, std::size_t size) noexcept {
    const std::size_t block_size = taken(size);
    least_request_ = std::min(least_request_, block_size);
    const bool was_short = free_.refused();
    void* block = nullptr;
    if (owner == nullptr) {
        block = loose_block(block_size);
    } else if ((block = free_.take_exact(block_size)) == nullptr) {
        Room& room = room_of(owner);
        Chunk* chunk = room.latest();
        if (chunk == nullptr || chunk->block_size != block_size || chunk->used == chunk->blocks) {
            close_chunk(chunk);
            if (Chunk* const made = new_chunk(chunk, block_size)) {
                room.set_latest(chunk = made);
            } else {
                chunk = nullptr;
            }
        }
        // No chunk can be had only when the source has refused, before this
        // request or just now for the chunk.
        block = chunk != nullptr ? next_block_of(*chunk)
                                 : when_short(block_size, was_short ? Ask::last : Ask::not_again);
    }
    if (block != nullptr) unpoison(block, rounded(size));
    return block;
}

// The unused blocks of the owner's latest chunk and the headers of all its
// chunks are freed with it; its members keep their places.
void NodeAllocator::release_owner(void* block, std::size_t size) noexcept {
    poison(block, rounded(size));
    Chunk* chunk = room_of(block).latest();
    close_chunk(chunk);
    while (chunk != nullptr) {
        Chunk* const previous = chunk->previous;
        free_.release(chunk, chunk_header);
        chunk = previous;
    }
    free_.release(static_cast<char*>(block) - room_header, taken(room_header + size));
}

void NodeAllocator::release_member(void* block, std::size_t size) noexcept {
    poison(block, rounded(size));
    free_.release(block, taken(size));
}

NodeAllocator::FreeView NodeAllocator::current_region() const noexcept {
    return {free_.region_start(), free_.region_left()};
}

NodeAllocator::Holdings NodeAllocator::holdings() const noexcept {
    return {free_.mapped(), free_.free_bytes() + spare_bytes_, free_.region_left(), spare_bytes_};
}

void NodeAllocator::visit_room(const void* owner, VisitChunk visit, void* context) noexcept {
    for (const Chunk* chunk = room_of(owner).latest(); chunk != nullptr; chunk = chunk->previous) {
        visit(ChunkView{chunk->block(0), chunk->block_size, chunk->blocks, chunk->used}, context);
    }
}

NodeAllocator::RoomCursor NodeAllocator::room_cursor(const void* owner) noexcept {
    const Room& room = room_of(owner);
    const Chunk* const latest = room.latest();
    return {latest, latest != nullptr ? latest->used : std::size_t{0}, 0, room.walk_paid()};
}

void NodeAllocator::end_walk(const void* owner, bool paid) noexcept {
    room_of(owner).set_walk_paid(paid);
}

void NodeAllocator::prefetch(RoomCursor& cursor, std::size_t blocks) noexcept {
    // Into the second-level cache and those beyond it (prefetcht1 on
    // x86-64): the other hints measured no better.
    constexpr int locality = 2;
    // The cursor in locals, so that a long run of chunks keeps it in registers.
    const Chunk* chunk = cursor.chunk;
    std::size_t left = cursor.blocks_left;
    std::size_t asked = cursor.asked;
    while (blocks > 0 && chunk != nullptr) {
        const std::size_t size = chunk->block_size;
        const std::size_t count = std::min(blocks, left);
        const char* const end = chunk->block(left);
        const char* const first = end - count * size;
        // Blocks lie side by side, so the last line of one is mostly the
        // first line of the next.
        __builtin_prefetch(first, 0, locality);
        for (const char* block = first; block < end; block += size) {
            const char* const last = block + size - granule;
            __builtin_prefetch(last, 0, locality);
            if (reinterpret_cast<std::uintptr_t>(last + granule) % cache_line_size < granule)
                __builtin_prefetch(last + granule, 0, locality);
        }
        blocks -= count;
        asked += count;
        left -= count;
        if (left == 0) {
            chunk = chunk->previous;
            left = chunk != nullptr ? chunk->used : std::size_t{0};
        }
    }
    cursor.chunk = chunk;
    cursor.blocks_left = left;
    cursor.asked = asked;
}

}  // namespace dicionario
