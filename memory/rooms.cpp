// Owner and member blocks: the room in front of every owner block, the
// chunks a room grows by, and the unused blocks of rooms.
#include <algorithm>
#include <cstdint>
#include <new>

#include "memory/allocator_records.h"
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

// The chunk's unused blocks go on the free lists; the chunk is full then.
void NodeAllocator::hand_back_spare(Chunk& chunk) noexcept {
    unlist_spare(chunk);
    for (std::size_t index = chunk.used; index < chunk.blocks; ++index) {
        push_free(chunk.block(index), chunk.block_size);
    }
    spare_bytes_ -= static_cast<std::size_t>(chunk.blocks - chunk.used) * chunk.block_size;
    chunk.blocks = chunk.used;
}

// An owner's latest chunk, if any, takes no more members: its unused blocks
// go on the free lists.
void NodeAllocator::close_chunk(Chunk* latest) noexcept {
    if (latest != nullptr && latest->used < latest->blocks) hand_back_spare(*latest);
}

void* NodeAllocator::next_block_of(Chunk& chunk) noexcept {
    if (chunk.used + 1U == chunk.blocks) unlist_spare(chunk);  // its links are in that block
    spare_bytes_ -= chunk.block_size;
    return chunk.block(chunk.used++);
}

// A chunk for blocks of `size` after `previous`: twice its blocks, up to 16,
// as far as the budget of unused blocks and the current region allow, and
// at least one. Null when no region holds one block, or when the source has
// refused and the current region holds none.
NodeAllocator::Chunk* NodeAllocator::new_chunk(Chunk* previous, std::size_t size) noexcept {
    const std::size_t least = chunk_header + size;
    if (region_left() < least && (refused_ || !region_with(least))) return nullptr;
    const std::size_t wanted =
        previous == nullptr
            ? 1
            : std::min<std::size_t>(std::size_t{2} * previous->blocks, largest_chunk_blocks);
    const std::size_t budget = std::max(mapped_ / 32, least_unused_budget);
    const std::size_t unused_allowed = budget > spare_bytes_ ? (budget - spare_bytes_) / size : 0;
    const std::size_t fits = (region_left() - chunk_header) / size;
    const std::size_t blocks = std::min({wanted, 1 + unused_allowed, fits});
    auto* const chunk = new (carve(chunk_header + blocks * size))
        Chunk{previous, static_cast<std::uint32_t>(size), static_cast<std::uint16_t>(blocks), 0};
    spare_bytes_ += blocks * size;
    list_spare(*chunk);
    return chunk;
}

// A block by itself: a freed one of its size, the current region, a new
// region, or what the allocator holds.
void* NodeAllocator::loose_block(std::size_t size) noexcept {
    if (void* const reused = take_free(size)) return reused;
    return when_short(size, refused_ ? Ask::last : Ask::first);
}

// A block when no free block of its size is there: from the current region
// or a new one, else from what the allocator holds. Once the source has
// refused, held memory serves before the source is asked again (Ask::last);
// when it has just refused in this request, it is not asked again at all.
void* NodeAllocator::when_short(std::size_t size, Ask ask) noexcept {
    if (region_left() >= size) return carve(size);
    if (ask == Ask::first && region_with(size)) return carve(size);
    if (void* const held = reclaim(size)) return held;
    if (ask == Ask::last && region_with(size)) return carve(size);
    return nullptr;
}

void* NodeAllocator::owner_block(std::size_t size) noexcept {
    const std::size_t block_size = rounded(size);
    least_request_ = std::min(least_request_, room_header + block_size);
    char* const raw = static_cast<char*>(loose_block(room_header + block_size));
    if (raw == nullptr) return nullptr;
    new (raw) Room{0};
    unpoison(raw + room_header, block_size);
    return raw + room_header;
}

void* NodeAllocator::member_block(const void* owner, std::size_t size) noexcept {
    const std::size_t block_size = rounded(size);
    least_request_ = std::min(least_request_, block_size);
    const bool was_short = refused_;
    void* block = nullptr;
    if (owner == nullptr || block_size < sizeof(SpareLinks)) {
        block = loose_block(block_size);
    } else if ((block = take_free(block_size)) == nullptr) {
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
    if (block != nullptr) unpoison(block, block_size);
    return block;
}

// The unused blocks of the owner's latest chunk and the headers of all its
// chunks are freed with it; its members keep their places.
void NodeAllocator::release_owner(void* block, std::size_t size) noexcept {
    const std::size_t block_size = rounded(size);
    poison(block, block_size);
    Chunk* chunk = room_of(block).latest();
    close_chunk(chunk);
    while (chunk != nullptr) {
        Chunk* const previous = chunk->previous;
        push_free(chunk, chunk_header);
        chunk = previous;
    }
    push_free(static_cast<char*>(block) - room_header, room_header + block_size);
}

void NodeAllocator::release_member(void* block, std::size_t size) noexcept {
    const std::size_t block_size = rounded(size);
    poison(block, block_size);
    push_free(block, block_size);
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
    constexpr std::uintptr_t cache_line = 64;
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
        __builtin_prefetch(first, 0, 2);
        for (const char* block = first; block < end; block += size) {
            const char* const last = block + size - granule;
            __builtin_prefetch(last, 0, 2);
            if (reinterpret_cast<std::uintptr_t>(last + granule) % cache_line < granule)
                __builtin_prefetch(last + granule, 0, 2);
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
