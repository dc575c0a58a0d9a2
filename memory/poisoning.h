// The sanitizer's view of the memory the allocator manages. Built under
// AddressSanitizer, the allocator poisons every byte of its regions outside
// a live block, so that the checks of every other file meet poison there;
// otherwise these do nothing. The allocator's own files are built without
// the sanitizer's checks, so that they can read and write their records in
// poisoned memory. Only the allocator's files include this.
#pragma once

#include <cstddef>

#if defined(DICIONARIO_POISON_FREE_MEMORY)
#include <sanitizer/asan_interface.h>
#endif

namespace dicionario {

// Marks [start, start + size) as poisoned or as addressable. The sanitizer
// works on 8-byte granules, and every block and record of the allocator
// starts and ends on one.
inline void mark_poisoned(const void* start, std::size_t size, bool poisoned) noexcept {
#if defined(DICIONARIO_POISON_FREE_MEMORY)
    if (poisoned) {
        __asan_poison_memory_region(start, size);
    } else {
        __asan_unpoison_memory_region(start, size);
    }
#else
    static_cast<void>(start);
    static_cast<void>(size);
    static_cast<void>(poisoned);
#endif
}

inline void poison(const void* start, std::size_t size) noexcept {
    mark_poisoned(start, size, true);
}

inline void unpoison(const void* start, std::size_t size) noexcept {
    mark_poisoned(start, size, false);
}

}  // namespace dicionario
