// The program's allocator: one NodeAllocator on memory mapped from the
// system, and run-time error 203 when it has none left.
#include "memory/memory.h"

#include "memory/node_allocator.h"
#include "memory/system_regions.h"
#include "runtime/run_error.h"

namespace dicionario {

namespace {

constinit SystemRegions system_regions;
constinit NodeAllocator node_allocator{system_regions};

}  // namespace

// Kept out of line so that the report of error 203 names a position in
// here and its backtrace begins with the caller that asked for memory.
[[gnu::noinline]] void* allocate_block(std::size_t size) {
    void* const block = node_allocator.owner_block(size);
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

[[gnu::noinline]] void* allocate_member(const void* owner, std::size_t size) {
    void* const block = node_allocator.member_block(owner, size);
    if (block == nullptr) raise_run_error_here(run_error_out_of_memory);
    return block;
}

void release_block(void* block, std::size_t size) noexcept {
    node_allocator.release_owner(block, size);
}

void release_member(void* block, std::size_t size) noexcept {
    node_allocator.release_member(block, size);
}

}  // namespace dicionario
