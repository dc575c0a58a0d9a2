// The supply of regions: mappings from the allocator's source, and the
// current region that blocks and chunks are cut from in order.
#include <cstdint>

#include "memory/allocator_records.h"
#include "memory/node_allocator.h"

namespace dicionario {

void RegionSource::prefer_huge_pages(char* start, std::size_t size) noexcept {
    static_cast<void>(start);
    static_cast<void>(size);
}

// A region aligned to its own size, so that a huge page can back it whole;
// when the source has no room for that, the largest plain mapping, halving
// down, that still holds `least` bytes.
NodeAllocator::Span NodeAllocator::take_region(std::size_t least) noexcept {
    const std::size_t span = 2 * region_size;
    ++work_.maps;
    if (char* const mapped = source_->map(span)) {
        const auto start = reinterpret_cast<std::uintptr_t>(mapped);
        const std::uintptr_t aligned = (start + region_size - 1) & ~(region_size - 1);
        char* const region = mapped + (aligned - start);
        if (region > mapped) source_->unmap(mapped, static_cast<std::size_t>(region - mapped));
        char* const tail = region + region_size;
        if (mapped + span > tail)
            source_->unmap(tail, static_cast<std::size_t>(mapped + span - tail));
        if (regions_ > 0) source_->prefer_huge_pages(region, region_size);
        return {region, region_size};
    }
    for (std::size_t size = region_size; size >= smallest_region && size >= least; size /= 2) {
        ++work_.maps;
        if (char* const mapped = source_->map(size)) return {mapped, size};
    }
    return {nullptr, 0};
}

// A current region with `least` bytes left: this one, or a new one when the
// source gives it, the rest of this one then freed.
bool NodeAllocator::region_with(std::size_t least) noexcept {
    if (region_left() >= least) return true;
    const Span region = take_region(least);
    refused_ = region.start == nullptr;
    if (refused_) return false;
    poison(region.start, region.size);
    free_span(next_, region_left());
    ++regions_;
    mapped_ += region.size;
    next_ = region.start;
    end_ = region.start + region.size;
    return true;
}

char* NodeAllocator::carve(std::size_t size) noexcept {
    char* const block = next_;
    next_ += size;
    return block;
}

}  // namespace dicionario
