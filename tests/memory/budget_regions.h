// A region source on a budget of bytes, with pages of its own size:
// mappings from one reserved stretch of address space, handed out in order,
// page-aligned, granted while they fit in what is left of the budget; every
// answer recorded. As the kernel does, it maps and gives back whole pages,
// so that a request for part of one takes all of it; and it fails the test
// that asks for one.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "memory/node_allocator.h"
#include "tests/memory/recorded_arena.h"

namespace dicionario::testing {

// The pages of the machines the allocator runs on: 4 KiB (x86-64, and
// arm64, s390x and riscv64 as Debian builds their kernels), 16 KiB (arm64
// on Apple's processors) and 64 KiB (ppc64el, and arm64 on many servers).
inline constexpr std::array<std::size_t, 3> page_sizes{4096, 16384, 65536};

inline std::string page_name(std::size_t page) {
    return std::to_string(page / 1024) + "KiBPages";
}

class BudgetRegions final : public RegionSource {
  public:
    BudgetRegions(std::size_t budget, std::size_t page)
        : arena_(arena_size), budget_(budget), page_(page) {
        next_ = arena_.start() + (page_ - address(arena_.start()) % page_) % page_;
    }

    char* map(std::size_t size) noexcept override {
        EXPECT_EQ(size % page_, 0U)
            << "a mapping of " << size << " bytes, part of a page of " << page_;
        const std::size_t whole = (size + page_ - 1) / page_ * page_;
        if (whole > budget_ || next_ + whole > arena_.end()) {
            ++refusals;
            smallest_refused = std::min(smallest_refused, size);
            return nullptr;
        }
        char* const mapping = next_;
        next_ += whole;
        budget_ -= whole;
        arena_.mapped_at(mapping, whole);
        if (size < NodeAllocator::region_size) ++smaller_mappings;
        return mapping;
    }

    void unmap(char* start, std::size_t size) noexcept override {
        EXPECT_EQ(address(start) % page_, 0U) << "gave back memory from inside a page";
        EXPECT_EQ(size % page_, 0U) << "gave back " << size << " bytes, part of a page";
        EXPECT_TRUE(arena_.unmapped(start, size)) << "gave back memory it was not given";
        budget_ += size;
    }

    std::size_t page_size() noexcept override { return page_; }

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
    std::size_t page_;      // of the mappings; set once
};

}  // namespace dicionario::testing
