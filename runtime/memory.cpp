#include "runtime/memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "runtime/run_error.h"

// Blocks come from regions of 2 MiB taken from the system with mmap. From
// the second region on, the kernel is asked to back regions with huge pages:
// the walks of the store visit every node, and with small pages a large
// dictionary spends most of a walk on address translation. Under a tight
// address-space limit a region is whatever smaller mapping still fits.
//
// Owner blocks are handed out from the region in order. Each carries a room
// header in front of it: the unused part of a chunk of the region set aside
// for the blocks made for that owner. A room's first chunk holds 4 blocks,
// the next 8, every further one 16 (8 KiB for a 520-byte block). What keeps
// a walk of one owner's members in few cache lines is that no other block
// stands between them, which chunks of any size give; larger ones would
// only leave more room unused at the end of every owner, and a huge page is
// resident whole. A room holds blocks of one size, the size of its first
// member; members of another size come from the region.
//
// Every chunk begins with a link to the owner's chunk before it, so that the
// lines of all of an owner's members can be asked for at once before a walk
// over them: the walk then waits for one line after another from the nearest
// cache instead of from memory.
//
// A released block of either kind goes on a free list of its size and is
// handed out again first. When an owner is released, the unused part of its
// room goes on the free list too, block by block, for any other owner; its
// members keep their places. Regions are never given back.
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
constexpr std::uint32_t first_chunk_blocks = 4;
constexpr std::uint32_t largest_chunk_blocks = 16;
constexpr std::uintptr_t cache_line = 64;

struct FreeBlock {
    FreeBlock* next;
};

struct Room {
    char* next;  // the unused part of the room's chunk: [next, end)
    char* end;
    char* chunk;                 // the latest chunk, null before the first
    std::uint32_t block_size;    // 0 until the first member is made
    std::uint32_t chunk_blocks;  // blocks of the next chunk
};

// In front of the blocks of every chunk: the chunk made before it.
struct ChunkLink {
    char* previous;
    std::size_t blocks;
};

constexpr std::size_t rounded(std::size_t size) noexcept {
    return (size + granule - 1) / granule * granule;
}

constexpr std::size_t room_header = rounded(sizeof(Room));
constexpr std::size_t chunk_header = rounded(sizeof(ChunkLink));

struct Pool {
    char* next = nullptr;
    char* end = nullptr;
    std::size_t regions = 0;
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

// `least` bytes at the least and `wanted` at the most from the current
// region, or from a new one when the current one has less than `least` left.
Span region_span(std::size_t least, std::size_t wanted) noexcept {
    if (static_cast<std::size_t>(pool.end - pool.next) < least) {
        const Span region = take_region(least);
        if (region.start == nullptr) return region;
        ++pool.regions;
        pool.next = region.start;
        pool.end = region.start + region.size;
    }
    const auto left = static_cast<std::size_t>(pool.end - pool.next);
    const Span taken{pool.next, left < wanted ? left / least * least : wanted};
    pool.next += taken.size;
    return taken;
}

void* region_block(std::size_t size) noexcept {
    return region_span(size, size).start;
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

Room& room_of(const void* owner) noexcept {
    // The header lies in front of the owner block, in the same allocation.
    return *reinterpret_cast<Room*>(  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
        static_cast<char*>(const_cast<void*>(owner)) - room_header);  // NOLINT
}

// The owner block of an allocation of room_header + its size, with an empty
// room in front of it.
void* with_empty_room(void* raw) noexcept {
    new (raw) Room{nullptr, nullptr, nullptr, 0, first_chunk_blocks};
    return static_cast<char*>(raw) + room_header;
}

void* owner_block(std::size_t size) noexcept {
    const std::size_t whole = room_header + size;
    void* raw = free_block(whole);
    if (raw == nullptr) raw = region_block(whole);
    return raw == nullptr ? nullptr : with_empty_room(raw);
}

void* member_block(const void* owner, std::size_t size) noexcept {
    if (void* const reused = free_block(size)) return reused;
    if (owner == nullptr) return region_block(size);
    Room& room = room_of(owner);
    if (room.block_size == 0) room.block_size = static_cast<std::uint32_t>(size);
    if (room.block_size != size) return region_block(size);
    if (static_cast<std::size_t>(room.end - room.next) < size) {
        const Span chunk =
            region_span(chunk_header + size, chunk_header + room.chunk_blocks * size);
        if (chunk.start == nullptr) return nullptr;
        new (chunk.start) ChunkLink{room.chunk, (chunk.size - chunk_header) / size};
        room.chunk = chunk.start;
        room.next = chunk.start + chunk_header;
        room.end = chunk.start + chunk.size;
        if (room.chunk_blocks < largest_chunk_blocks) room.chunk_blocks *= 2;
    }
    void* const block = room.next;
    room.next += size;
    return block;
}

void hand_back_room(const Room& room) noexcept {
    const std::size_t size = room.block_size;
    if (size == 0) return;
    for (char* block = room.next; static_cast<std::size_t>(room.end - block) >= size;
         block += size) {
        push_free(block, size);
    }
}

#endif

}  // namespace

void prefetch_members(const void* owner) noexcept {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    static_cast<void>(owner);
#else
    const Room& room = room_of(owner);
    const std::size_t size = room.block_size;
    for (const char* chunk = room.chunk; chunk != nullptr;) {
        const auto* link = reinterpret_cast<const ChunkLink*>(chunk);  // NOLINT
        const char* const first = chunk + chunk_header;
        const char* const end = chunk == room.chunk ? room.next : first + link->blocks * size;
        // Blocks lie side by side, so the last line of one is mostly the
        // first line of the next.
        if (first < end) __builtin_prefetch(first, 0, 2);
        for (const char* block = first; block < end; block += size) {
            const char* const last = block + size - granule;
            __builtin_prefetch(last, 0, 2);
            if (reinterpret_cast<std::uintptr_t>(last + granule) % cache_line < granule)
                __builtin_prefetch(last + granule, 0, 2);
        }
        chunk = link->previous;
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
    hand_back_room(room_of(block));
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
