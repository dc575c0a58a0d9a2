// Where the allocator puts a request once the source gives no more memory,
// on a source with a budget, in pages of 4, 16 and 64 KiB: in sessions of isolated holes of one
// size, requests of another, holes side by side and requests again, the records held at every
// refusal that the free memory can hold; a larger block cut into a rest that another request can
// use before one that no request can; and keys and words trading places at the limit without
// running out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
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

class Economy : public ::testing::TestWithParam<std::tuple<HoleShape, std::size_t>> {};

TEST_P(Economy, HoldsWhatTheHolesCanHoldAtEveryRefusal) {
    const HoleShape shape = std::get<0>(GetParam());
    const std::size_t page = std::get<1>(GetParam());
    const std::size_t taken =
        NodeAllocator::rounded(shape.requests) + (shape.owners ? NodeAllocator::room_header : 0);
    BudgetRegions source(budget, page);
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
    ::testing::Combine(
        ::testing::Values(HoleShape{520, 280, true, false}, HoleShape{520, 280, true, true},
                          HoleShape{520, 288, false, false}, HoleShape{1040, 280, true, false},
                          HoleShape{2048, 520, false, false}, HoleShape{296, 136, false, false},
                          HoleShape{4096, 1000, false, false}, HoleShape{4096, 1000, false, true}),
        ::testing::ValuesIn(page_sizes)),
    [](const auto& info) {
        const HoleShape& shape = std::get<0>(info.param);
        return std::to_string(shape.holes) + "HolesThen" + std::to_string(shape.requests) +
               (shape.owners ? "Owners" : "Members") + (shape.one_by_one ? "OneByOne" : "") + "At" +
               page_name(std::get<1>(info.param));
    });

// Owners of 280 bytes (288 with their header, the smallest request) and
// members of two sizes, each member between two owners; the members are
// released, isolated holes, and owners use up the region, whose rest is then
// too small for one. The next owner, with no region left to be had, is cut
// from the start of the largest hole, when its rest can hold another owner,
// and only when no hole's can, from the smallest hole that leaves a rest at
// all.
struct Holes {
    std::size_t smaller;
    std::size_t larger;
    std::size_t cut;  // of the two, the hole the owner is cut from
};

class LargerBlock : public ::testing::TestWithParam<std::tuple<Holes, std::size_t>> {};

TEST_P(LargerBlock, IsTheLargestWhoseRestAnotherRequestCanUse) {
    constexpr std::size_t owner = 280;
    constexpr std::size_t owner_block = owner + NodeAllocator::room_header;
    const auto [holes, page] = GetParam();
    BudgetRegions source(std::size_t{64} << 10U, page);  // one mapping of 64 KiB
    NodeAllocator allocator{source};
    std::vector<char*> freed;
    for (const std::size_t size : {holes.smaller, holes.larger, holes.smaller, holes.larger}) {
        ASSERT_NE(allocator.owner_block(owner), nullptr);
        freed.push_back(static_cast<char*>(allocator.member_block(nullptr, size)));
        ASSERT_NE(freed.back(), nullptr);
    }
    ASSERT_NE(allocator.owner_block(owner), nullptr);
    allocator.release_member(freed[0], holes.smaller);
    allocator.release_member(freed[1], holes.larger);
    allocator.release_member(freed[2], holes.smaller);
    allocator.release_member(freed[3], holes.larger);
    for (std::size_t rest = allocator.holdings().rest;
         rest == owner_block || rest >= owner_block + 16; rest = allocator.holdings().rest) {
        ASSERT_NE(allocator.owner_block(owner), nullptr);
    }
    ASSERT_EQ(allocator.holdings().free, 2 * (holes.smaller + holes.larger));
    // Of holes of one size, the one freed last comes first.
    char* const hole = holes.cut == holes.smaller ? freed[2] : freed[3];
    const auto* const block = static_cast<char*>(allocator.owner_block(owner));
    EXPECT_EQ(block, hole + NodeAllocator::room_header)
        << "not cut from the start of a hole of " << holes.cut << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Holes, LargerBlock,
    ::testing::Combine(::testing::Values(Holes{520, 880, 880}, Holes{576, 880, 880},
                                         Holes{528, 600, 600}, Holes{520, 568, 520},
                                         Holes{296, 520, 520}, Holes{304, 576, 576}),
                       ::testing::ValuesIn(page_sizes)),
    [](const auto& info) {
        const Holes& holes = std::get<0>(info.param);
        return std::to_string(holes.smaller) + "And" + std::to_string(holes.larger) + "Cut" +
               std::to_string(holes.cut) + "At" + page_name(std::get<1>(info.param));
    });

// Owner blocks of 280 bytes (keys, 288 with their header) fill the budget,
// and a few are released; then, in blocks of `block` steps, each step of
// one block releases two owners made one after the other and makes a member
// of 520 bytes (a word), and each step of the next releases a member and
// makes two owners, so that what is live never grows. The owners released
// are the oldest, side by side, and the oldest member; or the newest owners
// of the fill, and the newest member. With a margin of 120 keys no request
// fails: a key is not cut from a word's hole into a rest that neither
// record can use while the blocks freed beside each other can serve.
// (Owners released at random leave holes that no word fits, on malloc too.)
struct Trading {
    std::size_t block;
    bool newest;
};

class TradingPlaces : public ::testing::TestWithParam<std::tuple<Trading, std::size_t>> {};

TEST_P(TradingPlaces, KeysAndWordsNeverRunOut) {
    constexpr std::size_t key = 280;
    constexpr std::size_t word = 520;
    const auto [trading, page] = GetParam();
    BudgetRegions source(budget, page);
    NodeAllocator allocator{source};
    std::vector<void*> keys;
    while (void* const made = allocator.owner_block(key)) keys.push_back(made);
    for (int i = 0; i < 120; ++i) {  // the margin: 120 keys
        allocator.release_owner(keys.back(), key);
        keys.pop_back();
    }
    std::vector<void*> words;
    std::size_t oldest_word = 0;
    std::size_t oldest_key = 0;
    for (std::size_t step = 0; step < 20000 && keys.size() > oldest_key + 2; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (step / trading.block % 2 == 0) {
            for (int i = 0; i < 2; ++i) {
                allocator.release_owner(trading.newest ? keys.back() : keys[oldest_key], key);
                if (trading.newest) {
                    keys.pop_back();
                } else {
                    ++oldest_key;
                }
            }
            words.push_back(allocator.member_block(nullptr, word));
            ASSERT_NE(words.back(), nullptr) << "no memory for a word";
        } else {
            allocator.release_member(trading.newest ? words.back() : words[oldest_word++], word);
            if (trading.newest) words.pop_back();
            for (int i = 0; i < 2; ++i) {
                void* const made = allocator.owner_block(key);
                ASSERT_NE(made, nullptr) << "no memory for a key";
                // The newest keys of the fill alone are released.
                if (!trading.newest) keys.push_back(made);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, TradingPlaces,
    ::testing::Combine(::testing::Values(Trading{250, false}, Trading{50, false},
                                         Trading{1000, false}, Trading{250, true},
                                         Trading{50, true}),
                       ::testing::ValuesIn(page_sizes)),
    [](const auto& info) {
        const Trading& trading = std::get<0>(info.param);
        return std::string(trading.newest ? "Newest" : "Oldest") + "InBlocksOf" +
               std::to_string(trading.block) + "At" + page_name(std::get<1>(info.param));
    });

}  // namespace
}  // namespace dicionario::testing
