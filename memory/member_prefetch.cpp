// The prefetch that leads a walk over an owner's members (MemberPrefetch in
// memory.h): how far ahead of the walk it asks, and when a room's walk has
// paid for the whole room. The blocks it asks for come from the room's
// chunks (NodeAllocator::prefetch, rooms.cpp). Built with the program's
// allocator only; system_memory.cpp has a prefetch that does nothing.
#include <algorithm>
#include <cstddef>
#include <limits>

#include "memory/memory.h"
#include "memory/node_allocator.h"

namespace dicionario {

namespace {

// How far a walk's prefetch runs ahead: a few blocks before the first step,
// and every few steps twice as many as were asked for so far, up to a batch.
// A walk that stops at its first entries (additions in descending order)
// asks for little; one that goes on soon asks for 64 blocks a step, since a
// walk of a key's entries in word order meets them in no particular order
// of their places: the whole of a key of 100 000 entries within its first
// 1 600 steps, and never more than 64 blocks for each entry visited and 64
// before the first. A walk that has asked for the whole room within that
// bound has paid for it, and the room's next walk asks for the whole room
// before its first step, as a long walk, in random order, usually follows
// another: it finds in the caches from its first step on what it would
// otherwise wait for. So every walk but one after a paid walk keeps to the
// bound, and any run of walks over a room asks for at most twice the bound
// of its steps; after a long walk, a run of walks that stop at once (one
// long addition, then descending ones) pays for the whole room once.
constexpr std::size_t prefetch_lead = 8;
constexpr std::size_t prefetch_growth = 2;
constexpr std::size_t prefetch_batch = 128;
constexpr unsigned prefetch_steps = 2;
constexpr std::size_t prefetch_per_step = prefetch_batch / prefetch_steps;
constexpr std::size_t whole_room = std::numeric_limits<std::size_t>::max();
constexpr unsigned never = std::numeric_limits<unsigned>::max();  // steps to the next call

}  // namespace

MemberPrefetch::MemberPrefetch(const void* owner) noexcept
    : owner_(owner), cursor_(NodeAllocator::room_cursor(owner)) {
    if (!cursor_.after_paid_walk) {
        NodeAllocator::prefetch(cursor_, prefetch_lead);
        settle();
        return;
    }
    // The whole room at once; the walk pays for it in its turn once it has
    // taken the steps whose bound holds the room.
    NodeAllocator::prefetch(cursor_, whole_room);
    const std::size_t steps = cursor_.asked > 0 ? (cursor_.asked - 1) / prefetch_per_step : 0;
    paid_ = steps == 0;
    steps_to_next_ = paid_ ? never : static_cast<unsigned>(std::min<std::size_t>(steps, never - 1));
}

MemberPrefetch::~MemberPrefetch() {
    NodeAllocator::end_walk(owner_, paid_);
}

void MemberPrefetch::fetch_more() noexcept {
    NodeAllocator::prefetch(cursor_, std::min(prefetch_batch, prefetch_growth * cursor_.asked));
    settle();
}

// Once the cursor has passed the room's first chunk there is nothing more to
// ask for, the lead having kept to its bound all the way: the walk has paid
// for the whole room, and the rest of it makes no further call.
void MemberPrefetch::settle() noexcept {
    paid_ = cursor_.chunk == nullptr;
    steps_to_next_ = paid_ ? never : prefetch_steps;
}

}  // namespace dicionario
