// memory/: the memory of the dictionary's records. This header is what the
// store sees: owner blocks and member blocks, their release, and the
// prefetch of a walk over one owner's members; the run ends with run-time
// error 203 (runtime/run_error.h) when no memory is left. Behind it,
// memory.cpp makes the program's one NodeAllocator (node_allocator.h, whose
// opening comment tells the design) on memory mapped from the system, and
// member_prefetch.cpp leads the walks. The allocator is three layers, each
// calling the one below: placement (rooms.cpp), free memory
// (free_blocks.h) and the region supply (region_supply.h);
// allocator_records.h holds the records placement keeps inside the memory
// it manages, poisoning.h the sanitizer's view of that memory,
// system_regions.h the source of the program's regions, with the system's
// page and huge page, and machine_sizes.h the target's cache line. Built with
// DICIONARIO_SYSTEM_ALLOCATOR, system_memory.cpp serves this header on
// malloc and free instead. The folder uses runtime/ alone.
//
// Two kinds of block: an owner block (allocate_block), which can own a room,
// and a member block (allocate_member), which stands in the room of the
// owner it is made for, beside the other blocks made for that owner. A walk
// over the members of one owner then touches that owner's memory alone
// instead of lines spread over every block ever made.
#pragma once

#include <cstddef>

#include "memory/node_allocator.h"

namespace dicionario {

// The largest blocks served, with room for every record of the store.
inline constexpr std::size_t largest_owner_block =
    NodeAllocator::largest_pooled - NodeAllocator::room_header;
inline constexpr std::size_t largest_member_block = NodeAllocator::largest_pooled;

// Gives an owner block of `size` bytes (at most largest_owner_block), with an empty room. When
// neither the system nor any memory that the allocator holds unused (its free blocks, the rest of
// its region, the unused room of every owner) can give the block, the run ends with run-time
// error 203; the caller never sees a failure.
[[nodiscard]] void* allocate_block(std::size_t size);

// Gives back an owner block of `size` bytes from allocate_block, and the part
// of its room that no member holds. Members already made keep their memory.
void release_block(void* block, std::size_t size) noexcept;

// Gives a member block of `size` bytes (at most largest_member_block): a freed block of that size
// if there is one, otherwise the next block of the room of `owner` (an owner block from
// allocate_block), or of the common memory when `owner` is null. A room grows with the members made
// in it. Runs out as allocate_block does.
[[nodiscard]] void* allocate_member(const void* owner, std::size_t size);

// Asks the processor for the lines of the members in the room of `owner`
// (an owner block from allocate_block), ahead of a walk over them, in
// proportion to the walks: a few blocks before it starts and more at every
// step it takes, the latest members first; or, when the room's walk before
// went far enough to pay for every member, all of them before it starts. A
// walk that stops early costs little, one that goes on finds what it visits
// in the caches. A hint, with no effect on any block; members that came
// from a free list or from another owner's room are not among them.
class MemberPrefetch {
  public:
    explicit MemberPrefetch(const void* owner) noexcept;
    ~MemberPrefetch();
    MemberPrefetch(const MemberPrefetch&) = delete;
    MemberPrefetch& operator=(const MemberPrefetch&) = delete;
    // One member visited.
    void step() noexcept {
        if (--steps_to_next_ == 0) fetch_more();
    }
    // The blocks asked for so far, for a test to hold the walk to its bound.
    [[nodiscard]] std::size_t asked() const noexcept { return cursor_.asked; }

  private:
    void fetch_more() noexcept;
    void settle() noexcept;

    const void* owner_;                 // whose room the walk goes over; set once
    NodeAllocator::RoomCursor cursor_;  // the blocks asked for so far; moved by each call
    unsigned steps_to_next_ = 0;        // counted down by step() to the next call
    bool paid_ = false;                 // for the whole room, within the bound of the steps taken
};

// Gives back a member block of `size` bytes from allocate_member.
void release_member(void* block, std::size_t size) noexcept;

}  // namespace dicionario
