// The lowest layer of the allocator: where its memory comes from. A
// RegionSource maps memory (the system's in the program, a budget of the
// test's own in a test) and tells its page and huge page sizes;
// RegionSupply asks it for regions, aligned to their size where it can, and
// keeps count of what it holds. It calls nothing above it.
#pragma once

#include <cstddef>

namespace dicionario {

// Where an allocator's regions come from: mappings of memory that the
// allocator holds until it ends.
class RegionSource {
  public:
    // A mapping of `size` bytes, a whole number of pages, page-aligned,
    // readable and writable; null when none can be had.
    virtual char* map(std::size_t size) noexcept = 0;
    // Gives back whole pages of a mapping.
    virtual void unmap(char* start, std::size_t size) noexcept = 0;
    // The size of the pages that the source maps: a power of two no larger
    // than a region, as every Linux page is (4, 16 or 64 KiB).
    [[nodiscard]] virtual std::size_t page_size() noexcept = 0;
    // The size of the huge page that the source can back an aligned range
    // with, a power of two; 0 when it has none. Asked only when a region
    // could be hinted.
    [[nodiscard]] virtual std::size_t huge_page_size() noexcept;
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

    // The allocator's own size of a region, whatever the page: the huge
    // page of x86-64 (node_allocator.h says why it stays this size where
    // the huge page is another).
    static constexpr std::size_t region_size = std::size_t{2} << 20U;

    explicit constexpr RegionSupply(RegionSource& source) noexcept : source_(&source) {}

    // A new region that holds at least `least` bytes, poisoned whole (under
    // the sanitizer): a region of region_size aligned to its size, or, when
    // the source has no room for that, the largest smaller mapping, halving
    // down to a page, that holds `least`. Null when the source refuses
    // every one of them.
    [[nodiscard]] Span take(std::size_t least) noexcept;

    // The source's page, which every region is a whole number of.
    [[nodiscard]] std::size_t page_size() const noexcept { return source_->page_size(); }

    // Whether the source refused the latest region asked of it.
    [[nodiscard]] bool refused() const noexcept { return refused_; }
    // The bytes held from the source.
    [[nodiscard]] std::size_t mapped() const noexcept { return mapped_; }

  private:
    Span aligned_region() noexcept;
    Span smaller_region(std::size_t least) noexcept;

    RegionSource* source_;
    // Taken so far; set by take(), which hints every aligned one but the
    // first where a huge page fits in a region.
    std::size_t regions_ = 0;
    std::size_t mapped_ = 0;  // bytes of those regions; set by take()
    bool refused_ = false;    // the source's answer to the latest take(); set by take()
};

}  // namespace dicionario
