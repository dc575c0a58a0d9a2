// The lowest layer of the allocator: where its memory comes from. A
// RegionSource maps memory (the system's in the program, a budget of the
// test's own in a test); RegionSupply asks it for regions, aligned to their
// size where it can, and keeps count of what it holds. It calls nothing
// above it.
#pragma once

#include <cstddef>

#include "memory/machine_sizes.h"

namespace dicionario {

// Where an allocator's regions come from: mappings of memory that the
// allocator holds until it ends.
class RegionSource {
  public:
    // A mapping of `size` bytes, page-aligned, readable and writable; null
    // when none can be had.
    virtual char* map(std::size_t size) noexcept = 0;
    // Gives back part of a mapping, page-aligned.
    virtual void unmap(char* start, std::size_t size) noexcept = 0;
    // A hint that huge pages would suit the aligned region at `start`.
    virtual void prefer_huge_pages(char* start, std::size_t size) noexcept;

  protected:
    constexpr RegionSource() = default;
    constexpr RegionSource(const RegionSource&) = default;
    constexpr RegionSource& operator=(const RegionSource&) = default;
    ~RegionSource() = default;
};

class RegionSupply {
  public:
    struct Span {
        char* start;
        std::size_t size;
    };

    // A region is one huge page, so that the kernel can back it with one
    // (a walk over a large dictionary spends much of its time on address
    // translation with small pages); the smallest is one page.
    static constexpr std::size_t region_size = huge_page_size;
    static constexpr std::size_t smallest_region = page_size;

    explicit constexpr RegionSupply(RegionSource& source) noexcept : source_(&source) {}

    // A new region that holds at least `least` bytes, poisoned whole (under
    // the sanitizer): a region of region_size aligned to its size, or, when
    // the source has no room for that, the largest smaller mapping, halving
    // down to smallest_region, that holds `least`. Null when the source
    // refuses every one of them.
    [[nodiscard]] Span take(std::size_t least) noexcept;

    // Whether the source refused the latest region asked of it.
    [[nodiscard]] bool refused() const noexcept { return refused_; }
    // The bytes held from the source.
    [[nodiscard]] std::size_t mapped() const noexcept { return mapped_; }

  private:
    RegionSource* source_;
    std::size_t regions_ =
        0;  // taken so far; set by take(), which hints every aligned one but the first
    std::size_t mapped_ = 0;  // bytes of those regions; set by take()
    bool refused_ = false;    // the source's answer to the latest take(); set by take()
};

}  // namespace dicionario
