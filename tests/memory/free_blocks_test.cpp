// Free memory by itself (memory/free_blocks.h), on a source with a budget:
// blocks carved side by side and released in every order, joined at once
// with the free blocks and the region's rest on either side, so that the
// free blocks are always the runs of released blocks; the exact fits (the
// latest freed block of a size, a block of 4 096 bytes, the largest that a
// list holds, the whole current region); the smallest or the largest larger
// block cut at its start, its rest the current region then; no rest smaller
// than a free block's links; a new region, of whole pages of 4, 16 or 64
// KiB, that holds the request whole or with a rest that can be free, joined
// with the free memory beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "memory/free_blocks.h"
#include "tests/memory/budget_regions.h"

namespace dicionario::testing {
namespace {

constexpr std::size_t smallest_free = 16;  // a free block's two tree links
constexpr std::size_t largest_listed = 4096;
constexpr std::size_t budget = std::size_t{4} << 20U;
// Of the source, where a test works inside one region, whose size is the
// same at every page size.
constexpr std::size_t any_page = 4096;

struct Span {
    std::uintptr_t start;
    std::size_t size;
    bool operator==(const Span&) const = default;
};

std::vector<Span> free_view(const FreeBlocks& free) {
    std::vector<Span> blocks;
    free.visit(
        [](const FreeBlocks::View& block, void* found) {
            static_cast<std::vector<Span>*>(found)->push_back({address(block.start), block.size});
        },
        &blocks);
    return blocks;
}

std::string shown(const std::vector<Span>& spans, std::uintptr_t origin) {
    std::string text;
    for (const Span& span : spans) {
        text += "[" + std::to_string(span.start - origin) + " +" + std::to_string(span.size) + "] ";
    }
    return text;
}

// Blocks of these sizes carved side by side from the start of a region,
// with a block after them that is never released, or with the region's rest
// right after them.
struct Row {
    std::vector<std::size_t> sizes;
    bool rest_after;
};

class JoinedAtOnce : public ::testing::TestWithParam<Row> {};

// Every order of release: after each release, the free blocks are the runs
// of released blocks side by side, each one block, and a run that reaches
// the region's rest is part of it.
TEST_P(JoinedAtOnce, TheFreeBlocksAreTheRunsOfReleasedBlocks) {
    const Row row = GetParam();
    std::vector<std::size_t> order(row.sizes.size());
    std::iota(order.begin(), order.end(), 0);
    do {
        BudgetRegions source(budget, any_page);
        FreeBlocks free{source};
        ASSERT_TRUE(free.new_region(largest_listed));
        std::vector<char*> blocks;
        for (const std::size_t size : row.sizes) {
            blocks.push_back(static_cast<char*>(free.carve(size)));
            ASSERT_NE(blocks.back(), nullptr);
        }
        if (!row.rest_after) {
            ASSERT_NE(free.carve(largest_listed), nullptr);
        }
        const std::uintptr_t origin = address(blocks.front());
        const std::uintptr_t end = address(blocks.back()) + row.sizes.back();
        const std::size_t rest = free.region_left();
        std::vector<bool> released(row.sizes.size());
        std::string done;
        for (const std::size_t index : order) {
            free.release(blocks[index], row.sizes[index]);
            released[index] = true;
            done += std::to_string(index) + " ";
            std::vector<Span> runs;
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                if (!released[i]) continue;
                if (i > 0 && released[i - 1]) {
                    runs.back().size += row.sizes[i];
                } else {
                    runs.push_back({address(blocks[i]), row.sizes[i]});
                }
            }
            std::size_t expected_rest = rest;
            if (row.rest_after && !runs.empty() && runs.back().start + runs.back().size == end) {
                expected_rest += runs.back().size;
                runs.pop_back();
            }
            const std::vector<Span> seen = free_view(free);
            ASSERT_EQ(seen, runs) << "released " << done << "; free " << shown(seen, origin)
                                  << "; expected " << shown(runs, origin);
            ASSERT_EQ(free.region_left(), expected_rest) << "released " << done;
            ASSERT_EQ(free.free_bytes(), std::accumulate(runs.begin(), runs.end(), std::size_t{0},
                                                         [](std::size_t sum, const Span& span) {
                                                             return sum + span.size;
                                                         }));
        }
    } while (std::next_permutation(order.begin(), order.end()));
}

INSTANTIATE_TEST_SUITE_P(Rows, JoinedAtOnce,
                         ::testing::Values(Row{{520, 288, 520, 16, 520, 288}, false},
                                           Row{{520, 288, 520, 16, 520, 288}, true},
                                           Row{{16, 16, 16, 16, 16}, false},
                                           Row{{40, 4096, 24, 4104, 40, 32}, true},
                                           Row{{288, 288, 288, 288}, true}),
                         [](const auto& info) {
                             return std::to_string(info.param.sizes.size()) + "Blocks" +
                                    std::to_string(info.index) +
                                    (info.param.rest_after ? "BeforeTheRest" : "BeforeALiveBlock");
                         });

// Blocks of `size` carved in a row, every other one released, so that each
// stands alone: a free block of `size` each.
std::vector<char*> isolated(FreeBlocks& free, std::size_t size, std::size_t count) {
    std::vector<char*> freed;
    for (std::size_t i = 0; i < 2 * count; ++i) {
        char* const block = static_cast<char*>(free.carve(size));
        if (i % 2 == 0) freed.push_back(block);
    }
    EXPECT_NE(free.carve(largest_listed), nullptr);  // nothing released beside the last
    for (char* const block : freed) free.release(block, size);
    return freed;
}

// The exact fits: a free block of the size asked for, the one freed last
// first, up to the largest a list holds; none of a size that is not free.
TEST(ExactFit, TakesTheLatestFreedBlockOfTheSize) {
    for (const std::size_t size : {std::size_t{40}, std::size_t{288}, std::size_t{520},
                                   largest_listed - 8, largest_listed}) {
        SCOPED_TRACE("blocks of " + std::to_string(size) + " bytes");
        BudgetRegions source(budget, any_page);
        FreeBlocks free{source};
        ASSERT_TRUE(free.new_region(largest_listed));
        const std::vector<char*> freed = isolated(free, size, 3);
        if (size < largest_listed) {
            EXPECT_EQ(free.take_exact(size + 8), nullptr);
        }
        EXPECT_EQ(free.take_exact(size - 8), nullptr);
        for (std::size_t i = freed.size(); i-- > 0;) EXPECT_EQ(free.take_exact(size), freed[i]);
        EXPECT_EQ(free.take_exact(size), nullptr);
        EXPECT_TRUE(free_view(free).empty());
    }
}

// A free block just above the largest a list holds is no exact fit for
// any request; it serves by a cut.
TEST(ExactFit, IsNoneForAWideBlock) {
    BudgetRegions source(budget, any_page);
    FreeBlocks free{source};
    ASSERT_TRUE(free.new_region(largest_listed));
    const std::vector<char*> freed = isolated(free, largest_listed + 8, 1);
    ASSERT_NE(free.carve(free.region_left()), nullptr);
    EXPECT_EQ(free.take_exact(largest_listed), nullptr);
    EXPECT_EQ(free.take_larger(largest_listed - 8, smallest_free, FreeBlocks::Fit::smallest),
              freed[0]);
    EXPECT_TRUE(free_view(free).empty());
    EXPECT_EQ(free.region_start(), freed[0] + largest_listed - 8);
    EXPECT_EQ(free.region_left(), smallest_free);
}

// The rest of a region gives a request that fills it exactly, or one that
// leaves a rest of a free block's links or more; not one that leaves less.
TEST(RegionRest, GivesAnExactFitOrARestThatCanBeFree) {
    for (const std::size_t left :
         {std::size_t{0}, std::size_t{8}, std::size_t{16}, std::size_t{24}}) {
        SCOPED_TRACE("a request " + std::to_string(left) + " bytes short of the rest");
        BudgetRegions source(budget, any_page);
        FreeBlocks free{source};
        ASSERT_TRUE(free.new_region(largest_listed));
        while (free.region_left() > largest_listed + 520 + left)
            ASSERT_NE(free.carve(largest_listed), nullptr);
        ASSERT_NE(free.carve(free.region_left() - 520 - left), nullptr);
        ASSERT_EQ(free.region_left(), 520 + left);
        const char* const next = free.region_start();
        const bool gives = left == 0 || left >= smallest_free;
        EXPECT_EQ(free.can_carve(520), gives);
        EXPECT_EQ(free.carve(520), gives ? next : nullptr);
        EXPECT_EQ(free.region_left(), gives ? left : 520 + left);
    }
}

// Free blocks of these sizes, each alone between live blocks, and the
// current region used up; a request of `size` with a rest of `least_rest`
// or more is cut from the start of the hole of `cut` bytes (0: none serves),
// whose rest is the current region then.
struct Cut {
    std::vector<std::size_t> holes;
    std::size_t size;
    std::size_t least_rest;
    FreeBlocks::Fit fit;
    std::size_t cut;
};

class LargerFreeBlock : public ::testing::TestWithParam<Cut> {};

TEST_P(LargerFreeBlock, IsTheSmallestOrTheLargestWithTheRestAskedFor) {
    const Cut cut = GetParam();
    BudgetRegions source(budget, any_page);
    FreeBlocks free{source};
    ASSERT_TRUE(free.new_region(largest_listed));
    std::vector<char*> holes;
    for (const std::size_t size : cut.holes) {
        holes.push_back(static_cast<char*>(free.carve(size)));
        ASSERT_NE(free.carve(40), nullptr);  // a live block between
    }
    for (std::size_t i = 0; i < holes.size(); ++i) free.release(holes[i], cut.holes[i]);
    ASSERT_NE(free.carve(free.region_left()), nullptr);
    const std::vector<Span> before = free_view(free);
    void* const block = free.take_larger(cut.size, cut.least_rest, cut.fit);
    if (cut.cut == 0) {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(free_view(free), before);
        return;
    }
    const auto index = static_cast<std::size_t>(
        std::find(cut.holes.begin(), cut.holes.end(), cut.cut) - cut.holes.begin());
    EXPECT_EQ(block, holes[index]);
    EXPECT_EQ(free.region_start(), holes[index] + cut.size);
    EXPECT_EQ(free.region_left(), cut.cut - cut.size);
    std::vector<Span> after = before;
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(index));
    EXPECT_EQ(free_view(free), after);
}

// 528 with 520 would leave 8, too little for a free block.
const std::vector<std::size_t> listed = {1040, 528, 816, 576, 600, 4096};
const std::vector<std::size_t> with_wide = {1040, 528, 816, 8000, 576, 9000, 600};

INSTANTIATE_TEST_SUITE_P(
    Cuts, LargerFreeBlock,
    ::testing::Values(Cut{listed, 520, 288, FreeBlocks::Fit::smallest, 816},
                      Cut{listed, 520, 16, FreeBlocks::Fit::smallest, 576},
                      Cut{listed, 520, 3576, FreeBlocks::Fit::smallest, 4096},
                      Cut{listed, 520, 3584, FreeBlocks::Fit::smallest, 0},
                      Cut{listed, 520, 288, FreeBlocks::Fit::largest, 4096},
                      Cut{listed, 520, 3584, FreeBlocks::Fit::largest, 0},
                      Cut{listed, 4096, 16, FreeBlocks::Fit::largest, 0},
                      Cut{with_wide, 520, 4000, FreeBlocks::Fit::smallest, 8000},
                      Cut{with_wide, 520, 288, FreeBlocks::Fit::smallest, 816},
                      Cut{with_wide, 520, 288, FreeBlocks::Fit::largest, 9000},
                      Cut{with_wide, 520, 8480, FreeBlocks::Fit::largest, 9000},
                      Cut{with_wide, 520, 8488, FreeBlocks::Fit::largest, 0}),
    [](const auto& info) {
        const Cut& cut = info.param;
        return std::to_string(cut.size) + "WithARestOf" + std::to_string(cut.least_rest) +
               (cut.fit == FreeBlocks::Fit::smallest ? "Smallest" : "Largest") +
               (cut.holes.size() == listed.size() ? "" : "AmongWide");
    });

// A new region for a request of `least` bytes, from a source of `pages`
// pages: the region, its size (0: none), holds the request whole or with a
// rest that can be a free block; with no room for that, no region, and the
// source was never asked for part of a page.
struct RegionCase {
    std::size_t page;
    std::size_t pages;
    std::size_t least;
    std::size_t region;
};

class NewRegionSize : public ::testing::TestWithParam<RegionCase> {};

TEST_P(NewRegionSize, HoldsTheRequestWholeOrWithARestThatCanBeFree) {
    const RegionCase test = GetParam();
    BudgetRegions source(test.pages * test.page, test.page);
    FreeBlocks free{source};
    EXPECT_EQ(free.new_region(test.least), test.region != 0);
    EXPECT_EQ(free.region_left(), test.region);
    EXPECT_EQ(source.mapped_bytes(), test.region);
    if (test.region != 0) {
        EXPECT_TRUE(free.can_carve(test.least));
    } else {
        EXPECT_GT(source.refusals, 0U);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NewRegionSize,
    ::testing::Values(RegionCase{4096, 1, 4096, 4096}, RegionCase{4096, 1, 4080, 4096},
                      RegionCase{4096, 1, 4088, 0}, RegionCase{4096, 3, 4112, 8192},
                      RegionCase{16384, 1, 4096, 16384}, RegionCase{16384, 3, 4112, 32768},
                      RegionCase{65536, 1, 4112, 65536}, RegionCase{65536, 1, 40, 65536},
                      RegionCase{65536, 5, 40, 262144}),
    [](const auto& info) {
        const RegionCase& test = info.param;
        return std::to_string(test.least) + "BytesFrom" + std::to_string(test.pages) + "Of" +
               page_name(test.page);
    });

// A new region: what the current one has left is freed, and a region that
// lies right after free memory is joined with it into the new current one.
class NewRegion : public ::testing::TestWithParam<std::size_t> {};

TEST_P(NewRegion, JoinsTheFreeMemoryBesideIt) {
    const std::size_t page = GetParam();
    // Mappings side by side, in order: no room for an aligned region, and
    // then none for a whole one, but for two pages.
    BudgetRegions source(RegionSupply::region_size + 3 * page, page);
    FreeBlocks free{source};
    ASSERT_TRUE(free.new_region(largest_listed));
    const char* const first = free.region_start();
    const std::size_t size = free.region_left();
    ASSERT_EQ(size, RegionSupply::region_size);
    ASSERT_NE(free.carve(size - 1040), nullptr);
    char* const last = static_cast<char*>(free.carve(520));
    ASSERT_EQ(free.region_left(), 520U);
    free.release(last, 520);  // into the rest
    ASSERT_EQ(free.region_left(), 1040U);
    ASSERT_TRUE(free.new_region(largest_listed));
    ASSERT_EQ(address(free.region_start()), address(last)) << "not joined with the old rest";
    EXPECT_EQ(free.region_left(), 1040U + 2 * page);
    EXPECT_TRUE(free_view(free).empty());
    EXPECT_EQ(address(first) + size, address(last) + 1040);
    EXPECT_EQ(source.mapped_bytes(), RegionSupply::region_size + 2 * page);
}

INSTANTIATE_TEST_SUITE_P(Pages, NewRegion, ::testing::ValuesIn(page_sizes),
                         [](const auto& info) { return page_name(info.param); });

}  // namespace
}  // namespace dicionario::testing
