// The merging of free blocks, counted, on a source with a budget: a merge
// only once more than an eighth of the spans the last merge left have been
// freed since, or when nothing else can serve; merges that stay in
// proportion to what is freed in a session that hovers at the limit; and,
// in sessions of isolated holes of one size, requests of another, adjacent
// holes and requests again, the records held at every refusal that the
// free memory can hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "memory/node_allocator.h"
#include "tests/memory/budget_regions.h"

namespace dicionario::testing {
namespace {

constexpr std::size_t budget = std::size_t{1} << 20U;  // a smaller mapping, no region

// Loose blocks of one size, made until the budget is spent, in address order.
std::vector<void*> filled(NodeAllocator& allocator, std::size_t size) {
    std::vector<void*> blocks;
    while (void* const block = allocator.member_block(nullptr, size)) blocks.push_back(block);
    std::sort(blocks.begin(), blocks.end(),
              [](const void* a, const void* b) { return address(a) < address(b); });
    return blocks;
}

// Isolated holes of 2048 bytes, merged once by a request nothing serves;
// the largest of them is the current region then, and two requests of 1024
// use it up. A block or none is released (so that the count since the merge
// meets every figure on the way), and then, again and again, one more block
// is released and two requests of 1024 made: the first is cut from a free block of 2048 (its
// rest on the free list), the second takes that rest. The first merges
// when, and only when, more than an eighth of the spans of the last merge
// were freed since it.
class MergeWait : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MergeWait, UntilAnEighthOfTheSpansWasFreedWhenAHeldBlockServes) {
    constexpr std::size_t hole = 2048;
    constexpr std::size_t request = 1024;
    BudgetRegions source(budget);
    NodeAllocator allocator{source};
    const std::vector<void*> live = filled(allocator, hole);
    ASSERT_GT(live.size(), 256U);
    for (std::size_t i = 0; i < live.size(); i += 2) allocator.release_member(live[i], hole);
    ASSERT_EQ(allocator.member_block(nullptr, 2 * hole), nullptr);
    ASSERT_EQ(allocator.work().merges, 1U) << "the holes were not merged before memory was out";
    ASSERT_EQ(allocator.holdings().rest, hole);
    ASSERT_NE(allocator.member_block(nullptr, request), nullptr);
    ASSERT_NE(allocator.member_block(nullptr, request), nullptr);
    const std::size_t freed_at_merge = allocator.work().freed;
    const std::size_t spans = allocator.work().spans;
    std::size_t next = 1;
    for (std::size_t i = 0; i < GetParam(); ++i, next += 2) {
        allocator.release_member(live[next], hole);
    }
    for (; allocator.work().merges == 1; next += 2) {
        ASSERT_LT(next, live.size()) << "no merge once an eighth of the spans was freed";
        allocator.release_member(live[next], hole);
        const bool due = allocator.work().freed - freed_at_merge > spans / 8;
        ASSERT_NE(allocator.member_block(nullptr, request), nullptr);
        ASSERT_EQ(allocator.work().merges, due ? 2U : 1U)
            << allocator.work().freed - freed_at_merge << " blocks freed since the merge left "
            << spans << " spans";
        ASSERT_NE(allocator.member_block(nullptr, request), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(FirstReleases, MergeWait, ::testing::Values(0, 1));

// Owners of 280 bytes and members of 520, made and released at random at
// the limit of the budget for many steps: the merges made when due and
// those of recent blocks take in no more than about nine blocks for every
// block freed; a request that nothing else serves merges every free block
// once at most.
TEST(Merging, StaysInProportionToWhatIsFreedAtTheLimit) {
    BudgetRegions source(budget);
    NodeAllocator allocator{source};
    std::mt19937 random(27);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same every run
    struct Made {
        void* block;
        bool owner;
    };
    std::vector<Made> live;
    std::size_t refused = 0;
    std::size_t requests = 0;
    bool at_limit = false;
    for (int step = 0; step < 60000; ++step) {
        if (at_limit || (!live.empty() && random() % 8 == 0)) {
            const std::size_t index = random() % live.size();
            const Made made = live[index];
            if (made.owner) {
                allocator.release_owner(made.block, 280);
            } else {
                allocator.release_member(made.block, 520);
            }
            live[index] = live.back();
            live.pop_back();
            at_limit = false;
            continue;
        }
        const bool owner = random() % 2 == 0;
        ++requests;
        void* const block =
            owner ? allocator.owner_block(280) : allocator.member_block(nullptr, 520);
        at_limit = block == nullptr;
        if (at_limit) {
            ++refused;
        } else {
            live.push_back({block, owner});
        }
    }
    const NodeAllocator::Work work = allocator.work();
    ASSERT_GT(refused, 1000U) << "the session did not stay at the limit";
    ASSERT_GT(work.merges, 10U);
    EXPECT_LE(work.merged_blocks - work.forced_blocks, 10 * work.freed)
        << work.merges - work.forced_merges << " merges when due and " << work.recent_merges
        << " of recent blocks took in " << work.merged_blocks - work.forced_blocks
        << " blocks, for " << work.freed << " freed";
    EXPECT_LE(work.forced_merges, requests) << "a request merged more than once";
}

// Blocks of `holes` bytes fill the budget; every other one of the lower
// half is released, isolated holes, and blocks of `requests` bytes are asked
// for until memory is out; then the upper half is released, holes side by
// side, and blocks of `requests` are asked for again: after all of them
// are released, or, one by one, after each of them as many as the blocks
// released so far can hold, and then until memory is out.
struct HoleShape {
    std::size_t holes;
    std::size_t requests;
    bool owners;      // the requests are owner blocks, with their room header
    bool one_by_one;  // the holes side by side released between requests
};

class Economy : public ::testing::TestWithParam<HoleShape> {};

TEST_P(Economy, HoldsWhatTheHolesCanHoldAtEveryRefusal) {
    const HoleShape shape = GetParam();
    const std::size_t taken =
        NodeAllocator::rounded(shape.requests) + (shape.owners ? NodeAllocator::room_header : 0);
    BudgetRegions source(budget);
    NodeAllocator allocator{source};
    const std::vector<void*> blocks = filled(allocator, shape.holes);
    const std::size_t half = blocks.size() / 2;
    const auto request = [&] {
        return (shape.owners ? allocator.owner_block(shape.requests)
                             : allocator.member_block(nullptr, shape.requests)) != nullptr;
    };
    const auto request_until_refused = [&] {
        std::size_t made = 0;
        while (request()) ++made;
        return made;
    };
    std::size_t isolated = 0;
    for (std::size_t i = 0; i < half; i += 2, ++isolated) {
        allocator.release_member(blocks[i], shape.holes);
    }
    const std::size_t in_isolated = request_until_refused();
    EXPECT_GE(in_isolated * 100, 97 * isolated * (shape.holes / taken))
        << "of " << isolated << " isolated holes";
    std::size_t in_adjacent = 0;
    for (std::size_t i = half; i < blocks.size(); ++i) {
        allocator.release_member(blocks[i], shape.holes);
        const std::size_t room = (i + 1 - half) * shape.holes / taken;
        for (std::size_t more = room - in_adjacent; shape.one_by_one && more > 0; --more) {
            in_adjacent += request() ? 1 : 0;
        }
    }
    in_adjacent += request_until_refused();
    EXPECT_GE(in_adjacent * 100, 97 * ((blocks.size() - half) * shape.holes / taken))
        << "in " << blocks.size() - half << " holes side by side";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, Economy,
    ::testing::Values(HoleShape{520, 280, true, false}, HoleShape{520, 280, true, true},
                      HoleShape{520, 288, false, false}, HoleShape{1040, 280, true, false},
                      HoleShape{2048, 520, false, false}, HoleShape{296, 136, false, false},
                      HoleShape{4096, 1000, false, false}, HoleShape{4096, 1000, false, true}),
    [](const auto& info) {
        return std::to_string(info.param.holes) + "HolesThen" +
               std::to_string(info.param.requests) + (info.param.owners ? "Owners" : "Members") +
               (info.param.one_by_one ? "OneByOne" : "");
    });

// One owner block of 280 bytes (288 with its header, the smallest request),
// then members of `hole` bytes fill the budget; every other one of the
// first 40 is released and merged by a request nothing serves. One more is
// released, and the region is used up by owners. The next owner is cut from
// a free member's hole: at once when the rest is as large as an owner block,
// and only after the blocks freed since the merge are merged when it is not.
struct Cut {
    std::size_t hole;
    bool rest_usable;
};

class LargerBlock : public ::testing::TestWithParam<Cut> {};

TEST_P(LargerBlock, IsCutAtOnceOnlyWhenItsRestCanServe) {
    constexpr std::size_t owner = 280;
    const Cut cut = GetParam();
    BudgetRegions source(std::size_t{64} << 10U);
    NodeAllocator allocator{source};
    ASSERT_NE(allocator.owner_block(owner), nullptr);
    const std::vector<void*> blocks = filled(allocator, cut.hole);
    ASSERT_GT(blocks.size(), 44U);
    for (std::size_t i = 1; i < 40; i += 2) allocator.release_member(blocks[i], cut.hole);
    ASSERT_EQ(allocator.member_block(nullptr, NodeAllocator::largest_pooled), nullptr);
    ASSERT_EQ(allocator.work().merges, 1U);
    allocator.release_member(blocks[41], cut.hole);
    while (allocator.holdings().rest >= owner + NodeAllocator::room_header) {
        ASSERT_NE(allocator.owner_block(owner), nullptr);
    }
    const NodeAllocator::Work before = allocator.work();
    ASSERT_NE(allocator.owner_block(owner), nullptr);
    EXPECT_EQ(allocator.work().merges, before.merges) << "a merge before its time";
    EXPECT_EQ(allocator.work().recent_merges, before.recent_merges + (cut.rest_usable ? 0 : 1))
        << (cut.rest_usable ? "a merge before a cut whose rest an owner can use"
                            : "a cut into a rest no request can use, before any merge");
}

INSTANTIATE_TEST_SUITE_P(Holes, LargerBlock,
                         ::testing::Values(Cut{880, true}, Cut{576, true}, Cut{568, false},
                                           Cut{520, false}),
                         [](const auto& info) {
                             return std::to_string(info.param.hole) +
                                    (info.param.rest_usable ? "LeavesAnOwner" : "LeavesWaste");
                         });

// Owner blocks of 280 bytes (keys, 288 with their header) fill the budget,
// and a few are released; then, in blocks of `block` steps, each step of
// one block releases two owners and makes a member of 520 bytes (a word),
// and each step of the next releases the oldest member and makes two
// owners, so that what is live never grows. The owners released are the
// oldest, side by side. With a margin of 120 keys no request fails: a key
// is not cut from a word's hole into a rest that neither record can use
// while the blocks freed beside each other can serve. (Owners released at
// random leave holes that no word fits, on malloc too.)
class TradingPlaces : public ::testing::TestWithParam<std::size_t> {};

TEST_P(TradingPlaces, KeysAndWordsNeverRunOut) {
    constexpr std::size_t key = 280;
    constexpr std::size_t word = 520;
    const std::size_t block = GetParam();
    BudgetRegions source(budget);
    NodeAllocator allocator{source};
    std::vector<void*> keys;
    while (void* const made = allocator.owner_block(key)) keys.push_back(made);
    for (int i = 0; i < 120; ++i) {  // the margin: 120 keys
        allocator.release_owner(keys.back(), key);
        keys.pop_back();
    }
    std::vector<void*> words;
    std::size_t oldest_word = 0;
    for (std::size_t step = 0; step < 20000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step / block % 2 == 0) {
            for (int i = 0; i < 2; ++i) {
                allocator.release_owner(keys.front(), key);
                keys.erase(keys.begin());
            }
            words.push_back(allocator.member_block(nullptr, word));
            ASSERT_NE(words.back(), nullptr) << "no memory for a word";
        } else {
            allocator.release_member(words[oldest_word++], word);
            for (int i = 0; i < 2; ++i) {
                keys.push_back(allocator.owner_block(key));
                ASSERT_NE(keys.back(), nullptr) << "no memory for a key";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, TradingPlaces, ::testing::Values(250, 50, 1000),
                         [](const auto& info) {
                             return "OldestInBlocksOf" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace dicionario::testing
