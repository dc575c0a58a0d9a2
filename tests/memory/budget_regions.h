// A region source on a budget of bytes: mappings from one reserved
// stretch of address space, handed out in order, granted while they fit in
// what is left of the budget; every answer recorded.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "memory/node_allocator.h"
#include "tests/memory/recorded_arena.h"

namespace dicionario::testing {

class BudgetRegions final : public RegionSource {
  public:
    explicit BudgetRegions(std::size_t budget) : arena_(arena_size), budget_(budget) {
        next_ = arena_.start();
    }

    char* map(std::size_t size) noexcept override {
        if (size > budget_ || next_ + size > arena_.end()) {
            ++refusals;
            smallest_refused = std::min(smallest_refused, size);
            return nullptr;
        }
        char* const mapping = next_;
        next_ += size;
        budget_ -= size;
        arena_.mapped_at(mapping, size);
        if (size < NodeAllocator::region_size) ++smaller_mappings;
        return mapping;
    }

    void unmap(char* start, std::size_t size) noexcept override {
        EXPECT_TRUE(arena_.unmapped(start, size)) << "gave back memory it was not given";
        budget_ += size;
    }

    [[nodiscard]] bool ready() const { return arena_.ready(); }
    [[nodiscard]] std::vector<Interval> mapped() const { return arena_.mapped(); }
    [[nodiscard]] std::size_t mapped_bytes() const { return arena_.mapped_bytes(); }

    std::size_t refusals = 0;                 // counted by map()
    std::size_t smallest_refused = SIZE_MAX;  // lowered by map(); a test sets it back
    std::size_t smaller_mappings = 0;         // than a region, counted by map()

  private:
    static constexpr std::size_t arena_size = std::size_t{64} << 20U;
    RecordedArena arena_;   // the address space the mappings come from
    char* next_ = nullptr;  // where the next mapping starts; moved by map()
    std::size_t budget_;    // bytes left to map; map() takes, unmap() gives back
};

}  // namespace dicionario::testing
