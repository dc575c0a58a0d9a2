// Where the allocator puts blocks: the members made for one owner side by
// side in its room, whatever is made for other owners in between; a room
// that grows with its members, in chunks of 1, 2, 4, 8 and then 16 blocks; a
// freed block handed out again before anything new; and the unused room of a
// released owner freed as one block. A build on malloc allocates every block
// by itself and is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "memory/memory.h"
#include "tests/support/report_reader.h"

namespace dicionario::testing {
namespace {

constexpr std::size_t owner_size = 280;
// Each test makes members of a size of its own, so that no block another
// test freed comes first.
constexpr std::size_t member_size = 520;
constexpr std::size_t reused_size = 536;
constexpr std::size_t handed_size = 528;
constexpr std::size_t growth_size = 552;

std::uintptr_t address(const void* block) {
    return reinterpret_cast<std::uintptr_t>(block);
}

// Members whose block follows the one before it directly.
std::size_t side_by_side(const std::vector<void*>& members) {  // of member_size
    std::size_t count = 0;
    for (std::size_t i = 1; i < members.size(); ++i) {
        count += address(members[i]) == address(members[i - 1]) + member_size;
    }
    return count;
}

// The lengths of the runs of members that stand side by side, in order: the
// blocks of each chunk that the members took.
std::vector<std::size_t> runs(const std::vector<void*>& members, std::size_t size) {
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0 && address(members[i]) == address(members[i - 1]) + size) {
            ++lengths.back();
        } else {
            lengths.push_back(1);
        }
    }
    return lengths;
}

class MemberBlocks : public ::testing::Test {
  protected:
    void SetUp() override {
        if (built_on_system_allocator) GTEST_SKIP() << "malloc allocates every block by itself";
    }
};

TEST_F(MemberBlocks, StandInTheirOwnersRoomInTheOrderTheyAreMade) {
    void* const first = allocate_block(owner_size);
    void* const second = allocate_block(owner_size);
    std::vector<void*> firsts;
    std::vector<void*> seconds;
    std::vector<void*> loose;
    for (int i = 0; i < 300; ++i) {  // made in turn, as words of two keys come in
        firsts.push_back(allocate_member(first, member_size));
        seconds.push_back(allocate_member(second, member_size));
        loose.push_back(allocate_member(nullptr, member_size));
    }
    // Chunks of 1, 2, 4, 8, then 16 blocks each: 300 members in 22 chunks.
    EXPECT_GE(side_by_side(firsts), 300U - 22U);
    EXPECT_GE(side_by_side(seconds), 300U - 22U);
    // No block of another owner, or of none, lies inside a chunk.
    std::set<std::uintptr_t> others;
    for (const void* block : seconds) others.insert(address(block));
    for (const void* block : loose) others.insert(address(block));
    for (std::size_t i = 1; i < firsts.size(); ++i) {
        if (address(firsts[i]) != address(firsts[i - 1]) + member_size) continue;
        EXPECT_EQ(others.count(address(firsts[i])), 0U);
    }
    EXPECT_EQ(std::set<void*>(firsts.begin(), firsts.end()).size(), firsts.size());

    for (void* block : firsts) release_member(block, member_size);
    for (void* block : seconds) release_member(block, member_size);
    for (void* block : loose) release_member(block, member_size);
    release_block(first, owner_size);
    release_block(second, owner_size);
}

TEST_F(MemberBlocks, AFreedBlockIsHandedOutFirst) {
    void* const owner = allocate_block(owner_size);
    void* const other = allocate_block(owner_size);
    void* const single = allocate_member(owner, reused_size);  // the room's first chunk
    void* const member = allocate_member(owner, reused_size);
    void* const next = allocate_member(owner, reused_size);
    EXPECT_EQ(address(next), address(member) + reused_size);
    release_member(member, reused_size);
    void* const again = allocate_member(other, reused_size);  // for any owner
    EXPECT_EQ(again, member);
    release_block(other, owner_size);
    void* const owner_again = allocate_block(owner_size);
    EXPECT_EQ(owner_again, other);
    release_member(again, reused_size);
    release_member(next, reused_size);
    release_member(single, reused_size);
    release_block(owner_again, owner_size);
    release_block(owner, owner_size);
}

// The fourth member opens a chunk of 4 after chunks of 1 and 2, and a block
// made after it keeps the chunk's 3 unused blocks from the region's rest.
// Released, the owner frees them, as one free block, which a request of
// their size then gets; its members keep their places and their bytes.
TEST_F(MemberBlocks, AReleasedOwnerFreesTheRoomItsMembersDoNotHold) {
    void* const owner = allocate_block(owner_size);
    std::vector<char*> kept;
    kept.reserve(4);
    for (int i = 0; i < 4; ++i) {
        kept.push_back(static_cast<char*>(allocate_member(owner, handed_size)));
        std::memset(kept.back(), 'a' + i, handed_size);
    }
    const std::uintptr_t chunk = address(kept.back());
    void* const after = allocate_member(nullptr, handed_size);
    EXPECT_EQ(address(after), chunk + 4 * handed_size) << "the chunk did not hold 4 blocks";
    release_block(owner, owner_size);

    void* const unused = allocate_member(nullptr, 3 * handed_size);
    EXPECT_EQ(address(unused), chunk + handed_size);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::count(kept[i], kept[i] + handed_size, 'a' + i), handed_size) << i;
    }
}

// Step by step: the first member of a room stands alone, every further
// chunk holds twice the blocks of the one before, up to 16; two owners whose
// members are made in turn grow their rooms alike.
TEST_F(MemberBlocks, ARoomGrowsWithItsMembers) {
    void* const first = allocate_block(owner_size);
    void* const second = allocate_block(owner_size);
    std::vector<void*> firsts;
    std::vector<void*> seconds;
    const std::vector<std::size_t> chunks = {1, 2, 4, 8, 16, 16, 16};
    std::vector<std::size_t> expected;  // the chunks the members so far stand in
    for (const std::size_t blocks : chunks) {
        expected.push_back(0);
        for (std::size_t i = 0; i < blocks; ++i) {
            firsts.push_back(allocate_member(first, growth_size));
            seconds.push_back(allocate_member(second, growth_size));
            ++expected.back();
            ASSERT_EQ(runs(firsts, growth_size), expected) << "member " << firsts.size();
            ASSERT_EQ(runs(seconds, growth_size), expected) << "member " << seconds.size();
        }
    }
    for (void* block : firsts) release_member(block, growth_size);
    for (void* block : seconds) release_member(block, growth_size);
    release_block(first, owner_size);
    release_block(second, owner_size);
}

}  // namespace
}  // namespace dicionario::testing
