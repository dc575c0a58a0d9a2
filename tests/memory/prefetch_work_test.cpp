// The work of the prefetch that leads a walk over an owner's members,
// counted. Before it starts, a walk asks for 8 blocks (the whole room, when
// it holds fewer); it asks for at most prefetch_per_step blocks for every
// member it visits and as many before it starts; at every step it has asked
// for the member it is about to meet and at least 6 beyond it (the whole
// room, once the room is smaller than that), and, once it has gone a few
// steps, for 64 blocks a step. A walk that followed one which paid for the
// whole room by that bound (it asked for every block, no more than its
// steps allow) asks for the whole room before its first step; so over any
// walks, a room is asked for at most twice the bound of the steps taken.
// Rooms of a few sizes, walks of many lengths in turn. A build on malloc has
// no rooms and is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "memory/memory.h"
#include "tests/support/report_reader.h"

namespace dicionario::testing {
namespace {

constexpr std::size_t prefetch_per_step = 64;
constexpr std::size_t first_lead = 8;  // blocks asked for before the first step
constexpr std::size_t owner_size = 280;
constexpr std::size_t member_size = 520;  // no block of this size is ever released here

// The blocks handed out in the room of `owner`, that a walk can be led over.
std::size_t room_members(const void* owner) {
    std::size_t members = 0;
    NodeAllocator::visit_room(
        owner,
        [](const NodeAllocator::ChunkView& chunk, void* count) {
            *static_cast<std::size_t*>(count) += chunk.used;
        },
        &members);
    return members;
}

class PrefetchWork : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        if (built_on_system_allocator) GTEST_SKIP() << "malloc's blocks have no rooms";
        owner_ = allocate_block(owner_size);
        for (std::size_t i = 0; i < GetParam(); ++i) {
            ASSERT_NE(allocate_member(owner_, member_size), nullptr);
        }
        members_ = room_members(owner_);
        ASSERT_EQ(members_, GetParam());
    }

    void* owner_ = nullptr;    // with GetParam() members in its room, made by SetUp()
    std::size_t members_ = 0;  // in that room
};

// Walks of many lengths in turn, short ones after long ones, each checked
// after every step: by the bound of its own steps, or, after a walk that
// paid for the whole room, asking for the whole room at once.
TEST_P(PrefetchWork, AWalkAsksForItsMembersAheadAndNoMoreThanItsBound) {
    const std::size_t longest = std::max<std::size_t>(members_, 300);
    bool paid = false;  // the walk before paid for the whole room
    std::size_t asked = 0;
    std::size_t bound = 0;  // of the steps taken so far, by walk
    for (const std::size_t length :
         {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{63},
          std::size_t{300}, std::size_t{0}, std::size_t{0}, longest, std::size_t{1}, std::size_t{2},
          std::size_t{0}}) {
        SCOPED_TRACE("a walk of " + std::to_string(length) + " steps" +
                     (paid ? ", after one that paid for the whole room" : ""));
        MemberPrefetch prefetch{owner_};
        for (std::size_t steps = 0;; ++steps) {
            ASSERT_LE(prefetch.asked(), members_) << "more than the room holds";
            if (paid) {
                ASSERT_EQ(prefetch.asked(), members_) << "the whole room was not asked for";
            } else if (steps == 0) {
                ASSERT_EQ(prefetch.asked(), std::min(members_, first_lead))
                    << "the lead before the first step";
            } else {
                ASSERT_LE(prefetch.asked(), prefetch_per_step * (steps + 1)) << "after " << steps;
                ASSERT_GE(prefetch.asked(), std::min(members_, steps + first_lead - 1))
                    << "the walk caught up with its prefetch after " << steps << " steps";
            }
            if (steps >= 8) {
                ASSERT_GE(prefetch.asked(), std::min(members_, prefetch_per_step * (steps - 4)))
                    << "the prefetch fell behind 64 blocks a step after " << steps << " steps";
            }
            if (steps == length) break;
            prefetch.step();
        }
        asked += prefetch.asked();
        bound += prefetch_per_step * (length + 1);
        paid = prefetch.asked() == members_ && members_ <= prefetch_per_step * (length + 1);
    }
    EXPECT_LE(asked, 2 * bound) << "the walks asked for more than twice their bound";
}

// The cursor itself: each call asks for as many blocks as it is told, while
// the room has any left, and a room is asked for once.
TEST_P(PrefetchWork, ACursorAsksForEachBlockOfTheRoomOnce) {
    for (const std::size_t batch : {std::size_t{1}, std::size_t{7}, std::size_t{16}}) {
        SCOPED_TRACE("batches of " + std::to_string(batch));
        NodeAllocator::RoomCursor cursor = NodeAllocator::room_cursor(owner_);
        for (std::size_t calls = 1; calls <= members_ / batch + 2; ++calls) {
            NodeAllocator::prefetch(cursor, batch);
            ASSERT_EQ(cursor.asked, std::min(members_, calls * batch)) << "call " << calls;
        }
        EXPECT_EQ(cursor.chunk, nullptr) << "the cursor did not reach the room's first chunk";
    }
}

INSTANTIATE_TEST_SUITE_P(Rooms, PrefetchWork, ::testing::Values(0, 1, 40, 100, 5000),
                         [](const auto& info) { return std::to_string(info.param) + "Members"; });

}  // namespace
}  // namespace dicionario::testing
