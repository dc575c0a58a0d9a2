#include "runtime/memory.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "runtime/run_error.h"

// Blocks come from regions of 2 MiB taken from the system with mmap. From
// the second region on, the kernel is asked to back regions with huge pages:
// the walks of the store visit every node, and with small pages a large
// dictionary spends most of a walk on address translation. Under a tight
// address-space limit a region is whatever smaller mapping still fits,
// halving down to 4 KiB.
//
// Owner blocks are handed out from the region in order. Each carries an
// 8-byte room header in front of it: a link to the latest chunk of its room.
// A chunk is a piece of the region set aside for the members made for that
// owner, blocks of one size side by side behind a 16-byte chunk header (the
// owner's chunk before it, the block size, the blocks it holds and how many
// of them are handed out). A room grows with its members: its chunks hold
// 1, 2, 4, 8 and then 16 blocks each, so that an owner with few members
// keeps little unused room, and a walk of one owner's many members still
// meets no other block between them. A chunk at the end of a region holds
// what fits there.
//
// The chunk links let the lines of all of an owner's members be asked for at
// once before a walk over them: the walk then waits for one line after
// another from the nearest cache instead of from memory.
//
// A released block of either kind goes on a free list of its size and is
// handed out again first. The unused blocks of a room are its own until
// memory is short, and no longer: every chunk with unused blocks stands on
// one list, threaded through its last block (which is handed out last).
// When an owner is released, the unused part of its room goes on the free
// lists, block by block, for any other owner; its members keep their places.
// When the system refuses a region and the rest of the current region is too
// small, every room's unused part goes on the free lists the same way, and a
// free block larger than the one asked for serves too, its rest freed; run-
// time error 203 comes only when none of that fits. The rest of a region
// left behind for a new one goes on the free list of its size (when it is
// no larger than a pooled block). Regions are never given back.
//
// Sanitizer builds use malloc and free, so that the sanitizer keeps
// watching every block.

#if defined(__SANITIZE_ADDRESS__)
#define DICIONARIO_SYSTEM_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DICIONARIO_SYSTEM_ALLOCATOR 1
#endif
#endif

namespace dicionario {

namespace {

#ifndef DICIONARIO_SYSTEM_ALLOCATOR

constexpr std::size_t region_size = std::size_t{2} << 20U;
constexpr std::size_t smallest_region = 4096;
constexpr std::size_t granule = alignof(void*);  // the records hold links and bytes only
constexpr std::size_t largest_pooled = 4096;
constexpr std::uint16_t largest_chunk_blocks = 16;
constexpr std::uintptr_t cache_line = 64;

struct FreeBlock {
    FreeBlock* next;
};

// In front of the blocks of every chunk.
struct Chunk {
    Chunk* previous;  // the owner's chunk made before this one
    std::uint32_t block_size;
    std::uint16_t blocks;  // that the chunk holds
    std::uint16_t used;    // handed out, from the first
};

// In front of every owner block.
struct Room {
    Chunk* latest;  // null before the first member
};

// In the last block of a chunk with unused blocks: its neighbours on the
// list of such chunks.
struct SpareLinks {
    Chunk* before;
    Chunk* after;
};

constexpr std::size_t rounded(std::size_t size) noexcept {
    return (size + granule - 1) / granule * granule;
}

constexpr std::size_t room_header = rounded(sizeof(Room));
constexpr std::size_t chunk_header = rounded(sizeof(Chunk));
static_assert(room_header == 8 && chunk_header == 16);

struct Pool {
    char* next = nullptr;
    char* end = nullptr;
    std::size_t regions = 0;
    Chunk* spare_chunks = nullptr;  // every chunk with unused blocks
    std::array<FreeBlock*, largest_pooled / granule + 1> free_lists{};
};

Pool pool;

struct Span {
    char* start;
    std::size_t size;
};

char* map_anonymous(std::size_t size) noexcept {
    void* const mapped =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
}

// A region aligned to its own size, so that a huge page can back it whole;
// when the address space has no room for that, the largest plain mapping,
// halving down, that still holds `least` bytes.
Span take_region(std::size_t least) noexcept {
    const std::size_t span = 2 * region_size;
    if (char* const mapped = map_anonymous(span)) {
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + region_size - 1) & ~(region_size - 1);
        if (aligned > start) ::munmap(mapped, aligned - start);
        const std::uintptr_t tail = aligned + region_size;
        if (start + span > tail)
            ::munmap(reinterpret_cast<void*>(tail), start + span - tail);  // NOLINT
        auto* region = reinterpret_cast<char*>(aligned);  // NOLINT(performance-no-int-to-ptr)
        if (pool.regions > 0) ::madvise(region, region_size, MADV_HUGEPAGE);
        return {region, region_size};
    }
    for (std::size_t size = region_size; size >= smallest_region && size >= least; size /= 2) {
        if (char* const mapped = map_anonymous(size)) return {mapped, size};
    }
    return {nullptr, 0};
}

void* free_block(std::size_t size) noexcept {
    FreeBlock*& free_list = pool.free_lists[size / granule];
    FreeBlock* const block = free_list;
    if (block != nullptr) free_list = block->next;
    return block;
}

void push_free(void* block, std::size_t size) noexcept {
    auto* const freed = static_cast<FreeBlock*>(block);
    FreeBlock*& free_list = pool.free_lists[size / granule];
    freed->next = free_list;
    free_list = freed;
}

std::size_t region_left() noexcept {
    return static_cast<std::size_t>(pool.end - pool.next);
}

// A current region with `least` bytes left: this one, or a new one when the
// system gives it, the rest of this one then freed.
bool region_with(std::size_t least) noexcept {
    if (region_left() >= least) return true;
    const Span region = take_region(least);
    if (region.start == nullptr) return false;
    const std::size_t rest = region_left();
    if (rest >= sizeof(FreeBlock) && rest <= largest_pooled) push_free(pool.next, rest);
    ++pool.regions;
    pool.next = region.start;
    pool.end = region.start + region.size;
    return true;
}

char* carve(std::size_t size) noexcept {
    char* const block = pool.next;
    pool.next += size;
    return block;
}

char* block_of(const Chunk& chunk, std::size_t index) noexcept {
    return reinterpret_cast<char*>(const_cast<Chunk*>(&chunk)) + chunk_header +  // NOLINT
           index * chunk.block_size;
}

SpareLinks& spare_links(const Chunk& chunk) noexcept {
    return *reinterpret_cast<SpareLinks*>(block_of(chunk, chunk.blocks - 1U));  // NOLINT
}

void list_spare(Chunk& chunk) noexcept {
    new (block_of(chunk, chunk.blocks - 1U)) SpareLinks{nullptr, pool.spare_chunks};
    if (pool.spare_chunks != nullptr) spare_links(*pool.spare_chunks).before = &chunk;
    pool.spare_chunks = &chunk;
}

void unlist_spare(const Chunk& chunk) noexcept {
    const SpareLinks links = spare_links(chunk);
    (links.before != nullptr ? spare_links(*links.before).after : pool.spare_chunks) = links.after;
    if (links.after != nullptr) spare_links(*links.after).before = links.before;
}

// The chunk's unused blocks go on the free lists; the chunk is full then.
void hand_back_spare(Chunk& chunk) noexcept {
    unlist_spare(chunk);
    for (std::size_t index = chunk.used; index < chunk.blocks; ++index) {
        push_free(block_of(chunk, index), chunk.block_size);
    }
    chunk.blocks = chunk.used;
}

// An owner's latest chunk, if any, takes no more members: its unused blocks
// go on the free lists.
void close_chunk(Chunk* latest) noexcept {
    if (latest != nullptr && latest->used < latest->blocks) hand_back_spare(*latest);
}

void* next_block_of(Chunk& chunk) noexcept {
    if (chunk.used + 1U == chunk.blocks) unlist_spare(chunk);  // its links are in that block
    return block_of(chunk, chunk.used++);
}

// A chunk for blocks of `size` after `previous`, twice its blocks up to 16;
// null when no region holds one block.
Chunk* new_chunk(Chunk* previous, std::size_t size) noexcept {
    if (!region_with(chunk_header + size)) return nullptr;
    const std::size_t wanted =
        previous == nullptr
            ? 1
            : std::min<std::size_t>(std::size_t{2} * previous->blocks, largest_chunk_blocks);
    const std::size_t blocks = std::min(wanted, (region_left() - chunk_header) / size);
    auto* const chunk = new (carve(chunk_header + blocks * size))
        Chunk{previous, static_cast<std::uint32_t>(size), static_cast<std::uint16_t>(blocks), 0};
    list_spare(*chunk);
    return chunk;
}

// When the system gives no more memory: every room's unused blocks on the
// free lists, then a free block of `size`, the rest of the region, or the
// smallest larger free block, its rest freed. Null when none fits.
void* last_resort(std::size_t size) noexcept {
    while (pool.spare_chunks != nullptr) hand_back_spare(*pool.spare_chunks);
    if (void* const block = free_block(size)) return block;
    if (region_left() >= size) return carve(size);
    for (std::size_t larger = size + granule; larger <= largest_pooled; larger += granule) {
        if (void* const block = free_block(larger)) {
            if (larger - size >= sizeof(FreeBlock))
                push_free(static_cast<char*>(block) + size, larger - size);
            return block;
        }
    }
    return nullptr;
}

void* loose_block(std::size_t size) noexcept {
    if (void* const reused = free_block(size)) return reused;
    if (region_with(size)) return carve(size);
    return last_resort(size);
}

Room& room_of(const void* owner) noexcept {
    // The header lies in front of the owner block, in the same allocation.
    return *reinterpret_cast<Room*>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        static_cast<char*>(const_cast<void*>(owner)) - room_header);  // NOLINT
}

// The owner block of an allocation of room_header + its size, with an empty
// room in front of it.
void* with_empty_room(void* raw) noexcept {
    new (raw) Room{nullptr};
    return static_cast<char*>(raw) + room_header;
}

void* owner_block(std::size_t size) noexcept {
    void* const raw = loose_block(room_header + size);
    return raw == nullptr ? nullptr : with_empty_room(raw);
}

void* member_block(const void* owner, std::size_t size) noexcept {
    if (owner == nullptr || size < sizeof(SpareLinks)) return loose_block(size);
    if (void* const reused = free_block(size)) return reused;
    Room& room = room_of(owner);
    Chunk* chunk = room.latest;
    if (chunk == nullptr || chunk->block_size != size || chunk->used == chunk->blocks) {
        close_chunk(chunk);
        chunk = new_chunk(chunk, size);
        if (chunk == nullptr) return last_resort(size);
        room.latest = chunk;
    }
    return next_block_of(*chunk);
}

#endif

}  // namespace

void prefetch_members(const void* owner) noexcept {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    static_cast<void>(owner);
#else
    for (const Chunk* chunk = room_of(owner).latest; chunk != nullptr; chunk = chunk->previous) {
        const std::size_t size = chunk->block_size;
        const char* const first = block_of(*chunk, 0);
        const char* const end = block_of(*chunk, chunk->used);
        // Blocks lie side by side, so the last line of one is mostly the
        // first line of the next.
        __builtin_prefetch(first, 0, 2);
        for (const char* block = first; block < end; block += size) {
            const char* const last = block + size - granule;
            __builtin_prefetch(last, 0, 2);
            if (reinterpret_cast<std::uintptr_t>(last + granule) % cache_line < granule)
                __builtin_prefetch(last + granule, 0, 2);
        }
    }
#endif
}

// Both kept out of line so that the report of error 203 names a position in
// here and its backtrace begins with the caller that asked for memory.
[[gnu::noinline]] void* allocate_block(std::size_t size) {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    void* block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
#else
    const std::size_t block_size = rounded(size);
    void* block = nullptr;
    if (block_size + room_header <= largest_pooled) {
        block = owner_block(block_size);
    } else if (void* raw = std::malloc(room_header + block_size)) {  // NOLINT
        block = with_empty_room(raw);
    }
#endif
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

[[gnu::noinline]] void* allocate_member(const void* owner, std::size_t size) {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    static_cast<void>(owner);
    void* block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
#else
    const std::size_t block_size = rounded(size);
    void* block = block_size <= largest_pooled ? member_block(owner, block_size)
                                               : std::malloc(size);  // NOLINT
#endif
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

void release_block(void* block, std::size_t size) noexcept {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    static_cast<void>(size);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
#else
    close_chunk(room_of(block).latest);
    char* const raw = static_cast<char*>(block) - room_header;
    const std::size_t whole = room_header + rounded(size);
    if (whole > largest_pooled) {
        std::free(raw);  // NOLINT(cppcoreguidelines-no-malloc)
        return;
    }
    push_free(raw, whole);
#endif
}

void release_member(void* block, std::size_t size) noexcept {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    static_cast<void>(size);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
#else
    const std::size_t block_size = rounded(size);
    if (block_size > largest_pooled) {
        std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
        return;
    }
    push_free(block, block_size);
#endif
}

}  // namespace dicionario
