// The allocator of the dictionary's nodes: its whole state as one object,
// with the source of the memory it maps passed in. The program makes one
// (memory/memory.cpp); a test can make as many as it likes, each with a
// source of its own.
//
// Design. Three layers, each in its files, each calling only the one below:
// placement (this class: rooms.cpp), free memory (FreeBlocks:
// free_blocks.cpp) and the region supply (RegionSupply: region_supply.cpp).
//
// Regions. Memory comes in regions of 2 MiB, aligned to their size so that
// the kernel can back one whole with huge pages, or, when the source has no
// room for that, the largest smaller mapping, halving down to a page, that
// holds the request. Pages and huge pages are the source's: the program's
// asks the system (system_regions.h), so that every mapping is whole pages
// and the memory counted as mapped (which the budget of unused blocks below
// is a share of) is what the system holds for it. Every aligned region but
// the first is hinted for huge pages where one fits in a region: a small
// dictionary, which never leaves its first region, holds only the pages it
// touches. The size of a region is the allocator's own, not the machine's:
// 2 MiB is the huge page of x86-64 and of arm64 with 4 KiB pages, of ppc64el
// with its radix tables, and two of s390x's. Where the huge page is larger
// (32 MiB with 16 KiB pages on arm64, 512 MiB with 64 KiB ones, 16 MiB on
// ppc64el with hashed tables), a region of its size would take that much
// address space at once, in a mapping twice as large while it is aligned,
// and, under a limit, send every request to smaller mappings sooner; and the
// rooms' least budget (an eighth of a region) would grow with it. Those
// machines get no hint, and pages of 16 or 64 KiB need fewer translations
// in any case. Blocks are carved in order from the current region; what a
// new region leaves of the old one is freed.
//
// Placement: owner blocks and members. An owner block carries an 8-byte
// room header in front of it: a link to the latest chunk of its room. A
// chunk is a piece of a region set aside for the members made for one
// owner, blocks of one size side by side behind a 16-byte chunk header (the
// owner's chunk before it, the block size, the blocks it holds and how many
// of them are handed out). A room grows with its members: its chunks hold
// 1, 2, 4, 8 (chunk_growth times the one before) and then
// largest_chunk_blocks blocks each, so that a walk of one owner's members
// meets no other block between them, and a room with few members leaves
// little unused. The chunk links let a walk ask for the lines of the members
// ahead of it (MemberPrefetch in memory.h). Live blocks carry no header of
// their own: a member costs its record, and a byte of its full chunk's
// header.
//
// The unused blocks of all rooms together are held to an unused_share of the
// memory mapped: past that, a chunk holds fewer blocks, down to the one asked
// for. Each of them can become a hole that only a smaller record can be cut
// from, with a rest that nothing uses, when memory runs short. Once a whole
// region is mapped, the rooms may keep least_unused_budget while that is
// more, so that the 26 rooms of the letters grow at once in the first region
// with chunks of 16; with less mapped, memory is short anyway, and the share
// alone holds. A chunk at the end of a region holds what fits there.
//
// Free memory. A released block is joined at once with the free blocks on
// either side of it, so that no two free blocks ever touch and no rest waits
// beside a block freed later. Without a header on live blocks, a block's
// neighbours are found by address: every free block holds a node of a tree
// of the free blocks in address order (a treap, whose heap order is a hash
// of the address), and a release looks up the free blocks nearest below and
// above it there, a step for each level of the tree, about twice the
// logarithm of the free blocks. That costs nothing on live blocks; a bit for
// each granule would cost a sixty-fourth of all memory, eight times what a
// member pays for its chunk's header. It needs every free block to hold two
// links: no block is cut into a rest smaller than smallest_free. A free
// block that can serve a request also stands on a doubly linked list of its
// size, up to largest_listed, or on the list of wide blocks above that; a
// request takes smallest_block at least, which holds both. When an owner is
// released, the unused blocks of its latest chunk and the headers of all its
// chunks are freed the same way; its members keep their places.
//
// Where a request goes. A free block of its size first, the one freed last
// (a member of an owner's room as well: a freed block of its size comes
// before the room's next block); then the current region; then, while the
// source gives memory, a new region, so that free holes of other sizes stay
// whole for requests of their size. When the source refuses, the allocator
// serves from what it holds: every room's unused blocks are freed (and
// joined), and a free block of the size, the current region, or else a
// larger free block serves, cut at its start, its rest the current region
// then (what the region had left is freed), so that the requests that follow
// lie beside it as they would in a new region. The block cut is the largest,
// when its rest is at least the smallest block asked for so far: each cut
// leaves at most one rest that no request fits, at the end of a run of
// requests carved from it, so the fewer and the longer the runs, the less is
// lost; and the smaller holes stay whole for requests of their size. Two
// keys made in turn then lie side by side, and a word fits the hole they
// leave when they are released in turn. Only when no block leaves such a
// rest, the smallest larger block is cut, into a rest that no request has yet
// been small enough to use, which joins its neighbours when they are freed.
// Only when none of that serves is memory out, and then no run of free bytes
// holds the request, whole or with a rest of smallest_free or more. Once the
// source has refused, held memory serves before the source is asked again.
//
// Under AddressSanitizer every byte of a region outside a live block is
// poisoned (poisoning.h): headers, unused and free blocks, and the rest of a
// region. Nothing is ever moved, and regions are never given back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "memory/free_blocks.h"
#include "memory/region_supply.h"

namespace dicionario {

class NodeAllocator {
  public:
    static constexpr std::size_t granule = FreeBlocks::granule;
    static constexpr std::size_t region_size = RegionSupply::region_size;
    static constexpr std::size_t largest_pooled = FreeBlocks::largest_listed;  // the largest block
    static constexpr std::size_t smallest_block = FreeBlocks::smallest_block;
    static constexpr std::size_t room_header = 8;
    static constexpr std::size_t chunk_header = 16;
    // Tuned: see the design above.
    static constexpr std::size_t chunk_growth = 2;  // blocks of a chunk to those of the one before
    static constexpr std::size_t largest_chunk_blocks = 16;
    static constexpr std::size_t unused_share = 32;
    static constexpr std::size_t least_unused_budget = region_size / 8;

    static constexpr std::size_t rounded(std::size_t size) noexcept {
        return (size + granule - 1) / granule * granule;
    }
    // The bytes a block of `size` takes, its header included: rounded, and
    // no fewer than smallest_block.
    static constexpr std::size_t taken(std::size_t size) noexcept {
        return std::max(rounded(size), smallest_block);
    }

    explicit constexpr NodeAllocator(RegionSource& source) noexcept : free_(source) {}

    // An owner block of `size` bytes (taken(room_header + size) at most
    // largest_pooled) with an empty room; null when memory is out.
    [[nodiscard]] void* owner_block(std::size_t size) noexcept;
    // A member block of `size` bytes (taken(size) at most largest_pooled) in
    // the room of `owner`, or standing by itself when `owner` is null; null
    // when memory is out.
    [[nodiscard]] void* member_block(const void* owner, std::size_t size) noexcept;
    void release_owner(void* block, std::size_t size) noexcept;
    void release_member(void* block, std::size_t size) noexcept;

    // What the allocator holds besides live blocks and their headers, for a
    // test to account for every byte it mapped.
    struct Holdings {
        std::size_t mapped;  // by the source, less what was given back
        std::size_t free;    // in free blocks and unused in rooms
        std::size_t rest;    // of the current region
        std::size_t unused;  // in rooms, of that free memory
    };
    [[nodiscard]] Holdings holdings() const noexcept;

    // The free blocks, in address order; not the current region, nor the
    // unused blocks of rooms.
    using FreeView = FreeBlocks::View;
    using VisitFree = FreeBlocks::Visit;
    void visit_free(VisitFree visit, void* context) const noexcept { free_.visit(visit, context); }
    // The current region, which requests are carved from (none: size 0).
    [[nodiscard]] FreeView current_region() const noexcept;
    // The larger free blocks cut for a request so far, for a test to hold
    // each cut to the policy.
    [[nodiscard]] std::size_t cuts() const noexcept { return free_.cuts(); }

    // The chunks of the room of `owner`, latest first.
    struct ChunkView {
        const char* first_block;
        std::size_t block_size;
        std::size_t blocks;  // that the chunk holds
        std::size_t used;    // of them, from the first
    };
    using VisitChunk = void (*)(const ChunkView& chunk, void* context);
    static void visit_room(const void* owner, VisitChunk visit, void* context) noexcept;

    // The allocator's records in front of owner blocks and chunks, kept in
    // the memory it manages (allocator_records.h).
    struct Room;
    struct Chunk;
    struct SpareLinks;

    // A walk's way through the blocks of one room, latest first.
    struct RoomCursor {
        const Chunk* chunk;       // null once every block was asked for
        std::size_t blocks_left;  // of that chunk, still to come
        std::size_t asked;        // blocks asked for so far
        bool after_paid_walk;     // the room's walk before paid for every block
    };
    [[nodiscard]] static RoomCursor room_cursor(const void* owner) noexcept;
    // Keeps for the room's next walk whether this one paid for every block.
    static void end_walk(const void* owner, bool paid) noexcept;
    // Asks the processor for the first and last bytes of the next `blocks`
    // blocks along the cursor, into its caches; a hint.
    static void prefetch(RoomCursor& cursor, std::size_t blocks) noexcept;

  private:
    enum class Ask { first, last, not_again };  // when to ask the source for a region
    void* loose_block(std::size_t size) noexcept;
    void* when_short(std::size_t size, Ask ask) noexcept;
    void* held_block(std::size_t size) noexcept;
    Chunk* new_chunk(Chunk* previous, std::size_t size) noexcept;
    void* next_block_of(Chunk& chunk) noexcept;
    static SpareLinks& spare_links(const Chunk& chunk) noexcept;
    void list_spare(Chunk& chunk) noexcept;
    void unlist_spare(const Chunk& chunk) noexcept;
    void hand_back_spare(Chunk& chunk) noexcept;
    void close_chunk(Chunk* latest) noexcept;

    FreeBlocks free_;  // free memory, and the region supply below it
    // Every chunk with unused blocks, linked through their last blocks;
    // changed as chunks are made, used up and handed back.
    Chunk* spare_chunks_ = nullptr;
    std::size_t spare_bytes_ = 0;  // unused in those chunks; changed with them
    // The smallest block asked for so far, with its header: a rest of that
    // size can serve another request. Lowered by every request.
    std::size_t least_request_ = largest_pooled;
};

}  // namespace dicionario
