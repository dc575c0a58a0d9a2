// The supply of regions: mappings from the allocator's source, aligned to
// their size where the source has room for that, and halving down to a page
// of the source's where it has not.
#include "memory/region_supply.h"

#include <cstdint>

#include "memory/poisoning.h"

namespace dicionario {

std::size_t RegionSource::huge_page_size() noexcept {
    return 0;
}

void RegionSource::prefer_huge_pages(char* start, std::size_t size) noexcept {
    static_cast<void>(start);
    static_cast<void>(size);
}

// Of a mapping twice the region's size, the aligned region alone is kept.
// Every aligned region but the first is hinted for huge pages where they fit
// in it: a small dictionary, which never leaves its first region, holds only
// the pages it touches; and a huge page larger than a region (32 MiB with 16
// KiB pages, 512 MiB with 64 KiB ones) could never back one. The source is
// asked for its huge page only then, so that a run that never takes a second
// region never learns it.
RegionSupply::Span RegionSupply::aligned_region() noexcept {
    const std::size_t span = 2 * region_size;
    char* const mapped = source_->map(span);
    if (mapped == nullptr) return {nullptr, 0};
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + region_size - 1) & ~(region_size - 1);
    char* const kept = mapped + (aligned - start);
    if (kept > mapped) source_->unmap(mapped, static_cast<std::size_t>(kept - mapped));
    char* const tail = kept + region_size;
    if (mapped + span > tail) source_->unmap(tail, static_cast<std::size_t>(mapped + span - tail));
    if (regions_ > 0) {
        const std::size_t huge_page = source_->huge_page_size();
        if (huge_page != 0 && region_size % huge_page == 0)
            source_->prefer_huge_pages(kept, region_size);
    }
    return {kept, region_size};
}

// Whole pages, so that what the source maps is what is counted.
RegionSupply::Span RegionSupply::smaller_region(std::size_t least) noexcept {
    const std::size_t page = source_->page_size();
    for (std::size_t size = region_size; size >= page && size >= least; size /= 2) {
        if (char* const mapped = source_->map(size)) return {mapped, size};
    }
    return {nullptr, 0};
}

RegionSupply::Span RegionSupply::take(std::size_t least) noexcept {
    Span region = aligned_region();
    if (region.start == nullptr) region = smaller_region(least);
    refused_ = region.start == nullptr;
    if (refused_) return region;
    poison(region.start, region.size);
    ++regions_;
    mapped_ += region.size;
    return region;
}

}  // namespace dicionario
