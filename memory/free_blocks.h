// The middle layer of the allocator: free memory. A released block is
// joined at once with the free blocks on either side of it, so that no two
// free blocks ever touch; free blocks are found by address to join them and
// by size to serve a request. Beside them lies the current region, which
// requests are carved from in order: the rest of the newest region, or of
// the block cut last. Regions come from the region supply below; nothing
// here calls the placement above.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "memory/region_supply.h"

namespace dicionario {

class FreeBlocks {
  public:
    static constexpr std::size_t granule = alignof(void*);  // every size and address a multiple
    // A free block holds a record of its own (free_blocks.cpp): two links
    // of the tree that keeps free blocks in address order, which the
    // smallest free block holds; then its size; then its two links on the
    // list of its size, which every block that can serve a request holds.
    static constexpr std::size_t smallest_free = 2 * granule;
    static constexpr std::size_t smallest_block = 5 * granule;
    // Blocks up to this size are kept on a list of their size, larger ones
    // on one list of wide blocks; no request is larger.
    static constexpr std::size_t largest_listed = 4096;

    explicit constexpr FreeBlocks(RegionSource& source) noexcept : supply_(source) {}

    // Taking, for a request of `size` bytes (a multiple of granule from
    // smallest_block to largest_listed) or a chunk of them. No block is cut
    // into a rest smaller than smallest_free.

    // The free block of `size` bytes freed last; null when there is none.
    [[nodiscard]] void* take_exact(std::size_t size) noexcept;
    // Whether the current region can give `size` bytes.
    [[nodiscard]] bool can_carve(std::size_t size) const noexcept {
        return region_left() == size || region_left() >= size + smallest_free;
    }
    [[nodiscard]] std::size_t region_left() const noexcept {
        return static_cast<std::size_t>(end_ - next_);
    }
    [[nodiscard]] const char* region_start() const noexcept { return next_; }
    // The next `size` bytes of the current region, when it can give them;
    // otherwise null.
    [[nodiscard]] void* carve(std::size_t size) noexcept;
    // A new region from the supply that can give `least` bytes, joined with
    // any free block beside it, becomes the current one; what the current
    // region had left is freed. False when the source refuses.
    bool new_region(std::size_t least) noexcept;
    // The start of the smallest free block, or of the largest, with `size` +
    // `least_rest` bytes or more (`least_rest` at least smallest_free), whose
    // rest becomes the current region; what that had left is freed. Null
    // when there is none.
    enum class Fit { smallest, largest };
    [[nodiscard]] void* take_larger(std::size_t size, std::size_t least_rest, Fit fit) noexcept;

    // Frees `size` bytes at `block` (a multiple of granule, at least
    // smallest_free), joined with the free blocks or the current region on
    // either side.
    void release(void* block, std::size_t size) noexcept;

    [[nodiscard]] bool refused() const noexcept { return supply_.refused(); }
    [[nodiscard]] std::size_t mapped() const noexcept { return supply_.mapped(); }
    // Bytes in free blocks, the current region not among them.
    [[nodiscard]] std::size_t free_bytes() const noexcept { return free_bytes_; }
    // Blocks cut by take_larger() so far, for a test to hold each cut to
    // the placement's policy.
    [[nodiscard]] std::size_t cuts() const noexcept { return cuts_; }

    struct View {
        const char* start;
        std::size_t size;
    };
    using Visit = void (*)(const View& block, void* context);
    // Every free block, in address order; not the current region.
    void visit(Visit visit, void* context) const noexcept;

    struct Record;  // in every free block (free_blocks.cpp)

  private:
    static constexpr std::size_t lists = largest_listed / granule + 1;  // indexed by size / granule
    static constexpr std::size_t words = (lists + 63) / 64;

    Record* join(char* start, std::size_t size) noexcept;
    void leave_region() noexcept;
    void insert(Record* block) noexcept;
    void remove(const Record* block) noexcept;
    Record*& list_of(std::size_t size) noexcept;
    void list(Record* block, std::size_t size) noexcept;
    void unlist(const Record* block, std::size_t size) noexcept;
    [[nodiscard]] std::size_t first_listed(std::size_t size) const noexcept;
    [[nodiscard]] std::size_t last_listed() const noexcept;

    RegionSupply supply_;
    // The current region, [next_, end_), both null when nothing is left of
    // it: carve() takes from next_ up, release() joins free memory to either
    // end, new_region() and take_larger() put another in its place.
    char* next_ = nullptr;
    char* end_ = nullptr;
    // The root of the tree of free blocks in address order (a treap whose
    // heap order is a hash of the address); changed by insert() and
    // remove().
    std::uintptr_t root_ = 0;
    // The free blocks of each size from smallest_block to largest_listed,
    // the latest freed first; a bit for each list that holds any, in
    // listed_. Changed by list() and unlist().
    std::array<Record*, lists> lists_{};
    std::array<std::uint64_t, words> listed_{};
    Record* wide_ = nullptr;      // the free blocks larger than largest_listed, likewise
    std::size_t free_bytes_ = 0;  // in the blocks of the tree; changed with it
    std::size_t cuts_ = 0;        // counted by take_larger()
};

}  // namespace dicionario
