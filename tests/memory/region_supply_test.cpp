// Where the allocator's regions come from. On sources with the pages and
// huge pages of each machine, that map at every offset from a 2 MiB
// boundary in steps of a page, and now and then have no room for the larger
// mapping an aligned region is cut from: after every region, the memory
// held from the source is what the allocator accounts for, no head or tail
// of a mapping kept; every region cut from a larger mapping is aligned to
// its size; and every aligned region but the first is hinted for huge pages
// where the huge page fits in a region, nothing else, the source asked for
// its huge page only then. On a source with a budget: where no whole region
// fits, mappings halve down to a page of the source's and no further. The
// blocks are never written, so that hundreds of regions cost no memory.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory/node_allocator.h"
#include "tests/memory/budget_regions.h"
#include "tests/memory/recorded_arena.h"

namespace dicionario::testing {
namespace {

constexpr std::size_t region = NodeAllocator::region_size;
constexpr std::size_t mib = std::size_t{1} << 20U;

class OffsetRegions final : public RegionSource {
  public:
    OffsetRegions(std::size_t page, std::size_t huge_page)
        : arena_((4 * (region / page) + 64) * region), page_(page), huge_page_(huge_page) {}

    char* map(std::size_t size) noexcept override {
        ++calls_;
        EXPECT_LE(size, 2 * region) << "a mapping larger than an aligned region needs";
        EXPECT_EQ(size % page_, 0U) << "a mapping of part of a page";
        if (size == 2 * region && calls_ % 7 == 3) return nullptr;  // no room for the larger one
        const auto boundary = (address(next_) + region - 1) / region * region;
        char* const mapping = next_ + (boundary - address(next_)) + offset_ * page_;
        offset_ = (offset_ + 1) % offsets();
        next_ = mapping + size;
        if (next_ > arena_.end()) return nullptr;
        arena_.mapped_at(mapping, size);
        latest_ = {address(mapping), address(mapping) + size};
        return mapping;
    }

    void unmap(char* start, std::size_t size) noexcept override {
        EXPECT_EQ(address(start) % page_, 0U) << "gave back memory from inside a page";
        EXPECT_EQ(size % page_, 0U) << "gave back part of a page";
        EXPECT_TRUE(arena_.unmapped(start, size)) << "gave back memory it was not given";
    }

    std::size_t page_size() noexcept override { return page_; }

    std::size_t huge_page_size() noexcept override {
        ++huge_page_asks_;
        return huge_page_;
    }

    void prefer_huge_pages(char* start, std::size_t size) noexcept override {
        arena_.hinted(start, size);
    }

    [[nodiscard]] const RecordedArena& arena() const { return arena_; }
    [[nodiscard]] Interval latest() const { return latest_; }             // mapping, as given
    [[nodiscard]] std::size_t offsets() const { return region / page_; }  // from a boundary
    [[nodiscard]] std::size_t offsets_used() const { return calls_; }
    [[nodiscard]] std::size_t huge_page_asks() const { return huge_page_asks_; }

  private:
    RecordedArena arena_;             // the address space the mappings come from
    std::size_t page_;                // set once
    std::size_t huge_page_;           // likewise; 0 for none
    char* next_ = arena_.start();     // where the next mapping may start; moved by map()
    std::size_t offset_ = 0;          // of the next mapping, in pages
    std::size_t calls_ = 0;           // of map()
    std::size_t huge_page_asks_ = 0;  // calls of huge_page_size()
    Interval latest_{};               // the latest mapping given
};

// The pages and huge pages of a machine, and whether its regions are hinted.
struct Machine {
    const char* name;
    std::size_t page;
    std::size_t huge_page;
    bool hinted;
};

class RegionSupplyOn : public ::testing::TestWithParam<Machine> {};

TEST_P(RegionSupplyOn, HoldsWhatItAccountsForAndHintsWhereAHugePageFits) {
    const Machine machine = GetParam();
    OffsetRegions source(machine.page, machine.huge_page);
    ASSERT_TRUE(source.arena().ready());
    NodeAllocator allocator{source};
    std::size_t aligned = 0;
    std::size_t expected_hints = 0;
    for (std::size_t regions = 1; source.offsets_used() < source.offsets() + 8; ++regions) {
        SCOPED_TRACE("region " + std::to_string(regions));
        // A region's worth of blocks of the largest size: the first of them
        // takes a new region.
        ASSERT_NE(allocator.member_block(nullptr, NodeAllocator::largest_pooled), nullptr);
        for (std::size_t i = 1; i < region / NodeAllocator::largest_pooled; ++i) {
            ASSERT_NE(allocator.member_block(nullptr, NodeAllocator::largest_pooled), nullptr);
        }
        ASSERT_EQ(allocator.holdings().rest, 0U);
        const Interval mapping = source.latest();
        const std::size_t held = source.arena().mapped_bytes();
        ASSERT_EQ(held, allocator.holdings().mapped) << "memory held that is not accounted for";
        ASSERT_EQ(held, regions * region) << "a head or tail of a mapping kept";
        if (mapping.end - mapping.start == 2 * region) {
            ++aligned;
            if (regions > 1 && machine.hinted) {
                ++expected_hints;
                ASSERT_EQ(source.arena().hints().size(), expected_hints) << "a region not hinted";
                const Interval hint = source.arena().hints().back();
                EXPECT_EQ(hint.start % region, 0U) << "a hint for an unaligned range";
                EXPECT_EQ(hint.end - hint.start, region);
                EXPECT_TRUE(mapping.start <= hint.start && hint.end <= mapping.end)
                    << "a hint outside the latest mapping";
            }
        }
        ASSERT_EQ(source.arena().hints().size(), expected_hints) << "a hint no region needs";
        if (aligned < 2) {
            EXPECT_EQ(source.huge_page_asks(), 0U) << "the huge page asked for, with no region "
                                                      "to hint";
        }
    }
    EXPECT_GT(aligned, source.offsets() / 2) << "too few aligned regions for every offset";
    EXPECT_GT(source.huge_page_asks(), 0U);
}

INSTANTIATE_TEST_SUITE_P(Machines, RegionSupplyOn,
                         ::testing::Values(Machine{"X86_64", 4096, 2 * mib, true},
                                           Machine{"Arm64With16KiBPages", 16384, 32 * mib, false},
                                           Machine{"Arm64With64KiBPages", 65536, 512 * mib, false},
                                           Machine{"Ppc64elWithRadixTables", 65536, 2 * mib, true},
                                           Machine{"S390x", 4096, 1 * mib, true},
                                           Machine{"NoHugePages", 4096, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A budget of a region, three pages and half a page: a region, then two
// pages, then one; then nothing, the source never asked for less than a
// page. What the supply counts as mapped is what the source holds.
class SmallerRegions : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SmallerRegions, HalveDownToAPageAndNoFurther) {
    const std::size_t page = GetParam();
    BudgetRegions source(region + 3 * page + page / 2, page);
    ASSERT_TRUE(source.ready());
    RegionSupply supply{source};
    for (const std::size_t expected : {region, 2 * page, page, std::size_t{0}}) {
        SCOPED_TRACE("a region of " + std::to_string(expected) + " bytes");
        source.smallest_refused = SIZE_MAX;
        const RegionSupply::Span taken = supply.take(NodeAllocator::smallest_block);
        EXPECT_EQ(taken.size, expected);
        EXPECT_EQ(taken.start == nullptr, expected == 0);
        EXPECT_EQ(supply.refused(), expected == 0);
        EXPECT_EQ(supply.mapped(), source.mapped_bytes());
        if (expected == 0) {
            EXPECT_EQ(source.smallest_refused, page);
        }
    }
    EXPECT_EQ(supply.mapped(), region + 3 * page);
}

INSTANTIATE_TEST_SUITE_P(Pages, SmallerRegions, ::testing::ValuesIn(page_sizes),
                         [](const auto& info) { return page_name(info.param); });

}  // namespace
}  // namespace dicionario::testing
