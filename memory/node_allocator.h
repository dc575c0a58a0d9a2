// The allocator of the dictionary's nodes: its whole state as one object,
// with the source of the memory it maps passed in. The program makes one
// (memory/memory.cpp); a test can make as many as it likes, each with a
// source of its own.
//
// Design. Memory comes in regions: 2 MiB mappings, aligned to their size so
// that a huge page can back one whole, or, when the source has no room for
// that, the largest smaller mapping, halving down to 4 KiB, that holds the
// request (region_supply.cpp). Of a larger mapping that an aligned region is
// cut from, the allocator keeps the region alone. Every aligned region but
// the first is hinted for huge pages: a small dictionary, which never leaves
// its first region, holds only the pages it touches. Blocks are cut from the
// current region in order; what a new region leaves of the old one is freed.
//
// Two kinds of block (rooms.cpp). An owner block carries an 8-byte room
// header in front of it: a link to the latest chunk of its room. A chunk is
// a piece of a region set aside for the members made for one owner, blocks
// of one size side by side behind a 16-byte chunk header (the owner's chunk
// before it, the block size, the blocks it holds and how many of them are
// handed out). A room grows with its members: its chunks hold 1, 2, 4, 8
// and then 16 blocks each, so that a walk of one owner's members meets no
// other block between them. The unused blocks of all rooms together are
// held to a thirty-second of the memory mapped, or to an eighth of a region
// while that is more: past that, a chunk holds fewer blocks, down to the one
// asked for. The eighth lets 26 rooms growing at once in the first region
// keep chunks of 16, and so the lines of one room together; from 8 MiB
// mapped on, the thirty-second holds. A chunk at the end of a region
// holds what fits there. The chunk links let a walk ask for the lines of the
// members ahead of it (MemberPrefetch in memory.h).
//
// Free memory (free_blocks.cpp, merging.cpp). A released block goes on a
// list of its size, and a request takes a block of its size from there
// first; release stays a push, and nothing is merged then. When an owner is
// released, the unused blocks of its latest chunk and the headers of all
// its chunks are freed the same way; its members keep their places. When a
// request finds no block of its size, the current region is too small, and
// the source refuses a new region, the allocator reclaims what it holds:
// every room's unused blocks are freed, and free blocks are merged with the
// free blocks beside them, whatever their sizes; the largest merged span
// becomes the current region. Where the request then goes is a policy that
// keeps holes whole: a free block of its size, the region, or a larger free
// block whose rest is at least the smallest block asked for so far, so that
// another request can use it; only when none is left, after the blocks
// freed since the last merge are merged among themselves, a larger block is
// cut into a rest no request has been small enough to use. That waste lasts
// until the rest's neighbours are freed and merged with it. Merging every
// free block waits until more than an eighth of the spans the last such
// merge left were freed since it, so that it is paid for by those frees;
// the merge of recent blocks costs no more than they do; and a request that
// nothing else can serve merges every free block at once. Only when none of
// that serves is memory out. Once the source has refused, held memory
// serves before the source is asked again.
//
// Under AddressSanitizer every byte of a region outside a live block is
// poisoned (allocator_records.h): headers, unused and free blocks, and the rest of a
// region. Nothing is ever moved, and regions are never given back.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dicionario {

// Where an allocator's regions come from: mappings of memory that the
// allocator holds until it ends.
class RegionSource {
  public:
    // A mapping of `size` bytes, page-aligned, readable and writable; null
    // when none can be had.
    virtual char* map(std::size_t size) noexcept = 0;
    // Gives back part of a mapping, page-aligned.
    virtual void unmap(char* start, std::size_t size) noexcept = 0;
    // A hint that huge pages would suit the aligned region at `start`.
    virtual void prefer_huge_pages(char* start, std::size_t size) noexcept;

  protected:
    constexpr RegionSource() = default;
    constexpr RegionSource(const RegionSource&) = default;
    constexpr RegionSource& operator=(const RegionSource&) = default;
    ~RegionSource() = default;
};

class NodeAllocator {
  public:
    static constexpr std::size_t granule = alignof(void*);  // the records hold links and bytes
    static constexpr std::size_t region_size = std::size_t{2} << 20U;
    static constexpr std::size_t smallest_region = 4096;
    static constexpr std::size_t largest_pooled = 4096;  // larger requests are not served here
    static constexpr std::size_t room_header = 8;
    static constexpr std::size_t chunk_header = 16;
    static constexpr std::size_t largest_chunk_blocks = 16;
    static constexpr std::size_t least_unused_budget = region_size / 8;

    static constexpr std::size_t rounded(std::size_t size) noexcept {
        return (size + granule - 1) / granule * granule;
    }

    explicit constexpr NodeAllocator(RegionSource& source) noexcept : source_(&source) {}

    // An owner block of `size` bytes (room_header + rounded(size) at most
    // largest_pooled) with an empty room; null when memory is out.
    [[nodiscard]] void* owner_block(std::size_t size) noexcept;
    // A member block of `size` bytes (rounded, at most largest_pooled) in the
    // room of `owner`, or standing by itself when `owner` is null; null when
    // memory is out.
    [[nodiscard]] void* member_block(const void* owner, std::size_t size) noexcept;
    void release_owner(void* block, std::size_t size) noexcept;
    void release_member(void* block, std::size_t size) noexcept;

    // What the allocator holds besides live blocks and their headers, for a
    // test to account for every byte it mapped.
    struct Holdings {
        std::size_t mapped;  // by the source, less what was given back
        std::size_t free;    // on the free lists and unused in rooms
        std::size_t rest;    // of the current region
        std::size_t unused;  // in rooms, of that free memory
    };
    [[nodiscard]] Holdings holdings() const noexcept;

    // The work done so far, for a test to hold the allocator to the bounds
    // of its design: counted, never timed.
    struct Work {
        std::size_t maps;           // mappings asked of the source
        std::size_t freed;          // blocks put on the free lists
        std::size_t merges;         // of every free block
        std::size_t forced_merges;  // of them, for a request that nothing else served
        std::size_t recent_merges;  // of the blocks freed since the last merge
        std::size_t merged_blocks;  // the free blocks those merges took in
        std::size_t forced_blocks;  // of them, in the forced merges
        std::size_t spans;          // of free memory, as the latest merge left them
        std::size_t wasting_cuts;   // of a larger block, into a rest no request yet was as small as
    };
    [[nodiscard]] Work work() const noexcept { return work_; }

    // The blocks on the free lists and the wide spans, in no order; not the
    // unused blocks of rooms.
    struct FreeView {
        const char* start;
        std::size_t size;
    };
    using VisitFree = void (*)(const FreeView& block, void* context);
    void visit_free(VisitFree visit, void* context) const noexcept;

    // The chunks of the room of `owner`, latest first.
    struct ChunkView {
        const char* first_block;
        std::size_t block_size;
        std::size_t blocks;  // that the chunk holds
        std::size_t used;    // of them, from the first
    };
    using VisitChunk = void (*)(const ChunkView& chunk, void* context);
    static void visit_room(const void* owner, VisitChunk visit, void* context) noexcept;

    // The allocator's records, kept in the memory it manages
    // (allocator_records.h).
    struct Room;
    struct Chunk;
    struct FreeBlock;
    struct WideBlock;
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
    // Region supply
    struct Span {
        char* start;
        std::size_t size;
    };
    Span take_region(std::size_t least) noexcept;
    bool region_with(std::size_t least) noexcept;
    [[nodiscard]] std::size_t region_left() const noexcept {
        return static_cast<std::size_t>(end_ - next_);
    }
    char* carve(std::size_t size) noexcept;

    // Rooms and chunks
    void* loose_block(std::size_t size) noexcept;
    enum class Ask { first, last, not_again };  // when to ask the source for a region
    void* when_short(std::size_t size, Ask ask) noexcept;
    Chunk* new_chunk(Chunk* previous, std::size_t size) noexcept;
    void* next_block_of(Chunk& chunk) noexcept;
    static SpareLinks& spare_links(const Chunk& chunk) noexcept;
    void list_spare(Chunk& chunk) noexcept;
    void unlist_spare(const Chunk& chunk) noexcept;
    void hand_back_spare(Chunk& chunk) noexcept;
    void close_chunk(Chunk* latest) noexcept;

    // Free blocks and merging
    void* take_free(std::size_t size) noexcept;
    void push_free(void* block, std::size_t size) noexcept;
    void free_span(char* start, std::size_t size) noexcept;
    void* take_larger(std::size_t size, std::size_t least_rest) noexcept;
    void count_cut(std::size_t rest) noexcept;
    void* held_block(std::size_t size, std::size_t least_rest) noexcept;
    void* reclaim(std::size_t size) noexcept;
    std::size_t settle_merged(void* blocks) noexcept;
    bool merge_free_blocks() noexcept;
    bool merge_recent_blocks() noexcept;

    RegionSource* source_;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t regions_ = 0;
    std::size_t mapped_ = 0;
    bool refused_ = false;               // the source's last answer was no
    std::size_t freed_since_merge_ = 0;  // blocks
    Work work_{};
    Chunk* spare_chunks_ = nullptr;  // every chunk with unused blocks
    std::size_t spare_bytes_ = 0;    // in those chunks, unused
    WideBlock* wide_ = nullptr;      // free spans larger than largest_pooled
    std::array<FreeBlock*, largest_pooled / granule + 1> free_lists_{};
    // Of the blocks on each list, and of the wide spans, those freed since
    // the last merge: they lie first.
    std::array<std::uint32_t, largest_pooled / granule + 1> recent_{};
    std::size_t recent_wide_ = 0;
    std::size_t recent_blocks_ = 0;               // of both
    std::size_t least_request_ = largest_pooled;  // the smallest block asked for so far
};

}  // namespace dicionario
