// The supply of regions: mappings from the allocator's source, aligned to
// their size where the source has room for that, and halving down where it
// has not.
#include "memory/region_supply.h"

#include <cstdint>

#include "memory/poisoning.h"

namespace dicionario {

void RegionSource::prefer_huge_pages(char* start, std::size_t size) noexcept {
    static_cast<void>(start);
    static_cast<void>(size);
}

// Of a mapping twice the region's size, the aligned region alone is kept.
// Every aligned region but the first is hinted for huge pages: a small
// dictionary, which never leaves its first region, holds only the pages it
// touches.
RegionSupply::Span RegionSupply::take(std::size_t least) noexcept {
    Span region{nullptr, 0};
    const std::size_t span = 2 * region_size;
    if (char* const mapped = source_->map(span)) {
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + region_size - 1) & ~(region_size - 1);
        char* const kept = mapped + (aligned - start);
        if (kept > mapped) source_->unmap(mapped, static_cast<std::size_t>(kept - mapped));
        char* const tail = kept + region_size;
        if (mapped + span > tail)
            source_->unmap(tail, static_cast<std::size_t>(mapped + span - tail));
        if (regions_ > 0) source_->prefer_huge_pages(kept, region_size);
        region = {kept, region_size};
    } else {
        for (std::size_t size = region_size; size >= smallest_region && size >= least; size /= 2) {
            if (char* const mapped = source_->map(size)) {
                region = {mapped, size};
                break;
            }
        }
    }
    refused_ = region.start == nullptr;
    if (refused_) return region;
    poison(region.start, region.size);
    ++regions_;
    mapped_ += region.size;
    return region;
}

}  // namespace dicionario
