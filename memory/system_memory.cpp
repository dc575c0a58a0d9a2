// The same interface on malloc and free, built in place of memory.cpp with
// DICIONARIO_SYSTEM_ALLOCATOR: a reference to measure the program's own
// allocator against, and a build whose every block the sanitizer's own
// allocator watches. Its blocks have no rooms, so the prefetch does nothing.
#include <cstdlib>
#include <limits>

#include "memory/memory.h"
#include "runtime/run_error.h"

namespace dicionario {

MemberPrefetch::MemberPrefetch(const void* owner) noexcept
    : owner_(owner), cursor_{}, steps_to_next_(std::numeric_limits<unsigned>::max()) {}

// Nor anything to keep for the next walk.
MemberPrefetch::~MemberPrefetch() {
    static_cast<void>(owner_);
}

void MemberPrefetch::fetch_more() noexcept {}

[[gnu::noinline]] void* allocate_block(std::size_t size) {
    void* const block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

[[gnu::noinline]] void* allocate_member(const void* owner, std::size_t size) {
    static_cast<void>(owner);
    void* const block = std::malloc(size);  // NOLINT(cppcoreguidelines-no-malloc)
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

void release_block(void* block, std::size_t size) noexcept {
    static_cast<void>(size);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

void release_member(void* block, std::size_t size) noexcept {
    static_cast<void>(size);
    std::free(block);  // NOLINT(cppcoreguidelines-no-malloc)
}

}  // namespace dicionario
