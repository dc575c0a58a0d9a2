// The sanitizer's view of memory, for tests that hold the allocator to its
// poisoning: a live block is addressable in full, and every byte of a
// region outside live blocks is poisoned. Without the sanitizer every range
// counts as both, and the checks that use these pass by construction.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(DICIONARIO_POISON_FREE_MEMORY)
#include <sanitizer/asan_interface.h>
#endif

namespace dicionario::testing {

#if defined(DICIONARIO_POISON_FREE_MEMORY)
inline constexpr bool poison_checked = true;
#else
inline constexpr bool poison_checked = false;
#endif

// No byte of [start, end) is poisoned.
inline bool addressable(std::uintptr_t start, std::uintptr_t end) {
#if defined(DICIONARIO_POISON_FREE_MEMORY)
    return start == end ||
           __asan_region_is_poisoned(reinterpret_cast<void*>(start), end - start) == nullptr;
#else
    static_cast<void>(start);
    static_cast<void>(end);
    return true;
#endif
}

#if defined(DICIONARIO_POISON_FREE_MEMORY)
// The shadow is read unchecked: a checked read would look for the shadow's
// own shadow, which does not exist.
[[gnu::no_sanitize_address]] inline std::uintptr_t first_unpoisoned_granule(std::uintptr_t start,
                                                                            std::uintptr_t end) {
    std::size_t scale = 0;
    std::size_t offset = 0;
    __asan_get_shadow_mapping(&scale, &offset);
    const std::size_t granule = std::size_t{1} << scale;
    // Eight marks at a time while they are aligned, all negative or not.
    constexpr std::uint64_t signs = 0x8080808080808080U;
    std::uintptr_t at = start;
    for (; at < end; at += granule) {
        const std::uintptr_t mark = (at >> scale) + offset;
        if (mark % 8 == 0 && end - at >= 8 * granule) {
            if ((*reinterpret_cast<const std::uint64_t*>(mark) & signs) == signs) {
                at += 7 * granule;
                continue;
            }
        }
        if (*reinterpret_cast<const std::int8_t*>(mark) >= 0) return at;
    }
    return end;
}
#endif

// The first byte of [start, end), granule-aligned, that is not poisoned;
// `end` when every one is. The edges are asked of the sanitizer byte by
// byte, the granules between them read from its shadow, where a poisoned
// granule has a negative mark and an addressable one 0 or the count of its
// addressable bytes.
inline std::uintptr_t first_unpoisoned(std::uintptr_t start, std::uintptr_t end) {
#if defined(DICIONARIO_POISON_FREE_MEMORY)
    if (start == end) return end;
    for (const std::uintptr_t edge : {start, end - 1}) {
        if (__asan_address_is_poisoned(reinterpret_cast<const void*>(edge)) == 0) return edge;
    }
    return first_unpoisoned_granule(start, end);
#else
    static_cast<void>(start);
    return end;
#endif
}

}  // namespace dicionario::testing
