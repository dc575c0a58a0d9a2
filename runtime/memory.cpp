#include "runtime/memory.h"

#include <sys/mman.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "runtime/run_error.h"

// Nodes come from regions of 2 MiB taken from the system with mmap and
// handed out in order, so that nodes made one after another stand side by
// side. From the second region on, the kernel is asked to back regions with
// huge pages: the walks of the store visit every node, and with small pages
// a large dictionary spends most of a walk on address translation. A
// released block goes on a free list of its size and is handed out again
// first. Regions are never given back; the dictionary lives until the end.
//
// Sanitizer builds use malloc and free, so that the sanitizer keeps
// watching every block.

#if defined(__SANITIZE_ADDRESS__)
#define DICIONARIO_SYSTEM_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DICIONARIO_SYSTEM_ALLOCATOR 1
#endif
#endif

namespace dicionario {

namespace {

#ifndef DICIONARIO_SYSTEM_ALLOCATOR

constexpr std::size_t region_size = std::size_t{2} << 20U;
constexpr std::size_t granule = alignof(void*);  // the records hold links and bytes only
constexpr std::size_t largest_pooled = 4096;

struct FreeBlock {
    FreeBlock* next;
};

struct Pool {
    char* next = nullptr;
    char* end = nullptr;
    std::size_t regions = 0;
    std::array<FreeBlock*, largest_pooled / granule + 1> free_lists{};
};

Pool pool;

constexpr std::size_t rounded(std::size_t size) noexcept {
    return (size + granule - 1) / granule * granule;
}

// A region aligned to its own size, so that a huge page can back it whole.
char* take_region() noexcept {
    const std::size_t span = 2 * region_size;
    void* mapped =
        ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        // Under a tight address-space limit the aligned span may not fit
        // where a plain region still does.
        mapped = ::mmap(nullptr, region_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
        return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    }
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + region_size - 1) & ~(region_size - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + region_size;
    if (start + span > tail)
        ::munmap(reinterpret_cast<void*>(tail), start + span - tail);  // NOLINT
    auto* region = reinterpret_cast<char*>(aligned);  // NOLINT(performance-no-int-to-ptr)
    if (pool.regions > 0) ::madvise(region, region_size, MADV_HUGEPAGE);
    return region;
}

void* pooled_block(std::size_t size) noexcept {
    FreeBlock*& free_list = pool.free_lists[size / granule];
    if (free_list != nullptr) {
        FreeBlock* const block = free_list;
        free_list = block->next;
        return block;
    }
    if (static_cast<std::size_t>(pool.end - pool.next) < size) {
        char* const region = take_region();
        if (region == nullptr) return nullptr;
        ++pool.regions;
        pool.next = region;
        pool.end = region + region_size;
    }
    void* const block = pool.next;
    pool.next += size;
    return block;
}

#endif

}  // namespace

// Kept out of line so that the report of error 203 names a position in
// here and its backtrace begins with the caller that asked for memory.
[[gnu::noinline]] void* allocate_block(std::size_t size) {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    void* block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
#else
    const std::size_t block_size = rounded(size);
    void* block =
        block_size <= largest_pooled ? pooled_block(block_size) : std::malloc(size);  // NOLINT
#endif
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

void release_block(void* block, std::size_t size) noexcept {
#ifdef DICIONARIO_SYSTEM_ALLOCATOR
    static_cast<void>(size);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
#else
    const std::size_t block_size = rounded(size);
    if (block_size > largest_pooled) {
        std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
        return;
    }
    auto* const freed = static_cast<FreeBlock*>(block);
    FreeBlock*& free_list = pool.free_lists[block_size / granule];
    freed->next = free_list;
    free_list = freed;
#endif
}

}  // namespace dicionario
