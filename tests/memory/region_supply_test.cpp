// Where the allocator's regions come from, on a source that maps at every
// offset from a 2 MiB boundary in steps of a page, and now and then has no
// room for the larger mapping an aligned region is cut from. After every
// region: the memory held from the source is what the allocator accounts
// for, no head or tail of a mapping kept; every region cut from a larger
// mapping is aligned to its size; and every aligned region but the first is
// hinted for huge pages, nothing else. The blocks are never written, so
// that hundreds of regions cost no memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "memory/node_allocator.h"
#include "tests/memory/recorded_arena.h"

namespace dicionario::testing {
namespace {

constexpr std::size_t region = NodeAllocator::region_size;
const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
const std::size_t offsets = region / page;  // of a mapping, from a region boundary

class OffsetRegions final : public RegionSource {
  public:
    OffsetRegions() : arena_((4 * offsets + 64) * region) {}

    char* map(std::size_t size) noexcept override {
        ++calls_;
        EXPECT_LE(size, 2 * region) << "a mapping larger than an aligned region needs";
        if (size == 2 * region && calls_ % 7 == 3) return nullptr;  // no room for the larger one
        const auto boundary = (address(next_) + region - 1) / region * region;
        char* const mapping = next_ + (boundary - address(next_)) + offset_ * page;
        offset_ = (offset_ + 1) % offsets;
        next_ = mapping + size;
        if (next_ > arena_.end()) return nullptr;
        arena_.mapped_at(mapping, size);
        latest_ = {address(mapping), address(mapping) + size};
        return mapping;
    }

    void unmap(char* start, std::size_t size) noexcept override {
        EXPECT_TRUE(arena_.unmapped(start, size)) << "gave back memory it was not given";
    }

    void prefer_huge_pages(char* start, std::size_t size) noexcept override {
        arena_.hinted(start, size);
    }

    [[nodiscard]] const RecordedArena& arena() const { return arena_; }
    [[nodiscard]] Interval latest() const { return latest_; }  // mapping, as given
    [[nodiscard]] std::size_t offsets_used() const { return calls_; }

  private:
    RecordedArena arena_;          // the address space the mappings come from
    char* next_ = arena_.start();  // where the next mapping may start; moved by map()
    std::size_t offset_ = 0;       // of the next mapping, in pages
    std::size_t calls_ = 0;        // of map()
    Interval latest_{};            // the latest mapping given
};

TEST(RegionSupply, HoldsWhatItAccountsForAndHintsEveryAlignedRegionButTheFirst) {
    OffsetRegions source;
    ASSERT_TRUE(source.arena().ready());
    NodeAllocator allocator{source};
    std::size_t aligned = 0;
    std::size_t expected_hints = 0;
    for (std::size_t regions = 1; source.offsets_used() < offsets + 8; ++regions) {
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
            if (regions > 1) {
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
    }
    EXPECT_GT(aligned, offsets / 2) << "too few aligned regions for every offset";
}

}  // namespace
}  // namespace dicionario::testing
