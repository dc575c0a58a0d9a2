// The program's allocator: one NodeAllocator on memory mapped from the
// system, and run-time error 203 when it has none left.
#include "memory/memory.h"

#include <sys/mman.h>

#include "memory/node_allocator.h"
#include "runtime/run_error.h"

namespace dicionario {

namespace {

class SystemRegions final : public RegionSource {
  public:
    char* map(std::size_t size) noexcept override {
        void* const mapped =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
    }
    void unmap(char* start, std::size_t size) noexcept override { ::munmap(start, size); }
    // The walks of the store visit every node, and with small pages a large
    // dictionary spends most of a walk on address translation.
    void prefer_huge_pages(char* start, std::size_t size) noexcept override {
        ::madvise(start, size, MADV_HUGEPAGE);
    }
};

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
