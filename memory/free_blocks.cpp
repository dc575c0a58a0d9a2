// Free memory: free blocks joined at once, kept by address in a tree and by
// size on lists, both inside the free blocks themselves; the current region;
// and new regions from the supply.
//
// The record of a free block, by the block's size:
//
//   bytes  0..8   lower    the tree's child at lower addresses (0: none)
//          8..16  higher   the child at higher addresses; its lowest bit,
//                          which no block's address sets, marks a block of
//                          smallest_free bytes, which has no room for size
//   from 24:
//         16..24  size
//   from smallest_block:
//         24..32  next      on the list of its size
//         32..40  previous  on it (null: the first)
//
// The tree is a treap: ordered by address, and in heap order by a hash of
// the address, which stands in for a random priority. Its depth is then
// about twice the logarithm of the blocks it holds, whatever the order they
// come in, and a node holds no priority or balance of its own. A block that
// grows or shrinks at its end keeps its place in it.
#include "memory/free_blocks.h"

#include <bit>
#include <cstddef>

namespace dicionario {

struct FreeBlocks::Record {
    std::uintptr_t lower;   // set as the tree changes
    std::uintptr_t higher;  // likewise; the mark set with the block's size
    std::size_t size;       // set as the block is joined or cut
    Record* next;           // set as blocks join and leave the list
    Record* previous;       // likewise
};

static_assert(sizeof(FreeBlocks::Record) == FreeBlocks::smallest_block);
static_assert(offsetof(FreeBlocks::Record, size) == FreeBlocks::smallest_free);

namespace {

using Record = FreeBlocks::Record;
using Link = std::uintptr_t;  // to a record; in `higher`, with the mark

constexpr Link smallest_mark = 1;

std::uintptr_t address(const void* block) noexcept {
    return reinterpret_cast<std::uintptr_t>(block);
}

Record* node(Link link) noexcept {
    return reinterpret_cast<Record*>(link & ~smallest_mark);  // NOLINT
}

// Points the link at `child`; a link in `higher` keeps its block's mark.
void put(Link& link, const Record* child) noexcept {
    link = address(child) | (link & smallest_mark);
}

std::size_t size_of(const Record* block) noexcept {
    return (block->higher & smallest_mark) != 0 ? FreeBlocks::smallest_free : block->size;
}

void set_size(Record* block, std::size_t size) noexcept {
    if (size == FreeBlocks::smallest_free) {
        block->higher |= smallest_mark;
    } else {
        block->higher &= ~smallest_mark;
        block->size = size;
    }
}

char* start_of(Record* block) noexcept {
    return reinterpret_cast<char*>(block);  // NOLINT
}

// A bijection of the addresses (the finaliser of MurmurHash3), so that no
// two blocks tie.
std::uint64_t priority(const Record* block) noexcept {
    std::uint64_t mixed = address(block);
    mixed ^= mixed >> 33U;
    mixed *= 0xff51afd7ed558ccdU;
    mixed ^= mixed >> 33U;
    mixed *= 0xc4ceb9fe1a85ec53U;
    mixed ^= mixed >> 33U;
    return mixed;
}

// The subtree at `tree` parted into the blocks below `key`, put in `low`,
// and those above it, put in `high`.
void split(Record* tree, const Record* key, Link& low, Link& high) noexcept {
    Link* below = &low;
    Link* above = &high;
    while (tree != nullptr) {
        if (address(tree) < address(key)) {
            put(*below, tree);
            below = &tree->higher;
            tree = node(tree->higher);
        } else {
            put(*above, tree);
            above = &tree->lower;
            tree = node(tree->lower);
        }
    }
    put(*below, nullptr);
    put(*above, nullptr);
}

// Two subtrees, every block of `low` below every block of `high`, made one
// and put in `link`.
void meld(Record* low, Record* high, Link& link) noexcept {
    Link* into = &link;
    while (low != nullptr && high != nullptr) {
        if (priority(low) > priority(high)) {
            put(*into, low);
            into = &low->higher;
            low = node(low->higher);
        } else {
            put(*into, high);
            into = &high->lower;
            high = node(high->lower);
        }
    }
    put(*into, low != nullptr ? low : high);
}

void visit_tree(Link link, FreeBlocks::Visit visit, void* context) noexcept {
    const Record* const block = node(link);
    if (block == nullptr) return;
    visit_tree(block->lower, visit, context);
    visit(FreeBlocks::View{reinterpret_cast<const char*>(block), size_of(block)}, context);
    visit_tree(block->higher, visit, context);
}

}  // namespace

void FreeBlocks::insert(Record* block) noexcept {
    const std::uint64_t rank = priority(block);
    Link* link = &root_;
    for (Record* at = node(*link); at != nullptr && priority(at) > rank; at = node(*link)) {
        link = address(block) < address(at) ? &at->lower : &at->higher;
    }
    split(node(*link), block, block->lower, block->higher);
    put(*link, block);
}

void FreeBlocks::remove(const Record* block) noexcept {
    Link* link = &root_;
    for (Record* at = node(*link); at != block; at = node(*link)) {
        link = address(block) < address(at) ? &at->lower : &at->higher;
    }
    meld(node(block->lower), node(block->higher), *link);
}

FreeBlocks::Record*& FreeBlocks::list_of(std::size_t size) noexcept {
    return size > largest_listed ? wide_ : lists_[size / granule];
}

void FreeBlocks::list(Record* block, std::size_t size) noexcept {
    if (size < smallest_block) return;
    Record*& first = list_of(size);
    block->previous = nullptr;
    block->next = first;
    if (first != nullptr) first->previous = block;
    first = block;
    if (size <= largest_listed)
        listed_[size / granule / 64] |= std::uint64_t{1} << (size / granule % 64);
}

void FreeBlocks::unlist(const Record* block, std::size_t size) noexcept {
    if (size < smallest_block) return;
    Record*& first = list_of(size);
    (block->previous != nullptr ? block->previous->next : first) = block->next;
    if (block->next != nullptr) block->next->previous = block->previous;
    if (first == nullptr && size <= largest_listed) {
        listed_[size / granule / 64] &= ~(std::uint64_t{1} << (size / granule % 64));
    }
}

// The size of the smallest listed block of `size` bytes or more, up to
// largest_listed; 0 when there is none.
std::size_t FreeBlocks::first_listed(std::size_t size) const noexcept {
    std::size_t index = (size + granule - 1) / granule;
    if (index >= lists) return 0;
    for (std::size_t word = index / 64; word < words; ++word) {
        const std::uint64_t bits = listed_[word] & (~std::uint64_t{0} << (index % 64));
        if (bits != 0)
            return (word * 64 + static_cast<std::size_t>(std::countr_zero(bits))) * granule;
        index = (word + 1) * 64;
    }
    return 0;
}

void* FreeBlocks::take_exact(std::size_t size) noexcept {
    Record* const block = lists_[size / granule];
    if (block == nullptr) return nullptr;
    unlist(block, size);
    remove(block);
    free_bytes_ -= size;
    return block;
}

void* FreeBlocks::carve(std::size_t size) noexcept {
    if (!can_carve(size)) return nullptr;
    char* const block = next_;
    next_ += size;
    if (next_ == end_) next_ = end_ = nullptr;
    return block;
}

// The size of the largest listed block; 0 when there is none.
std::size_t FreeBlocks::last_listed() const noexcept {
    for (std::size_t word = words; word-- > 0;) {
        if (listed_[word] != 0) {
            return (word * 64 + 63 - static_cast<std::size_t>(std::countl_zero(listed_[word]))) *
                   granule;
        }
    }
    return 0;
}

void* FreeBlocks::take_larger(std::size_t size, std::size_t least_rest, Fit fit) noexcept {
    const std::size_t least = size + least_rest;
    Record* block = nullptr;
    std::size_t block_size = 0;
    const bool largest = fit == Fit::largest;
    if (!largest) {
        block_size = first_listed(least);
        if (block_size != 0) block = lists_[block_size / granule];
    }
    if (block == nullptr) {
        for (Record* wide = wide_; wide != nullptr; wide = wide->next) {
            if (wide->size >= least && (block == nullptr || (largest ? wide->size > block_size
                                                                     : wide->size < block_size))) {
                block = wide;
                block_size = wide->size;
            }
        }
    }
    if (block == nullptr && largest && last_listed() >= least) {
        block_size = last_listed();
        block = lists_[block_size / granule];
    }
    if (block == nullptr) return nullptr;
    // Cut at its start; its rest is the current region now, so that the
    // requests that follow lie beside the block, as they would in a region.
    unlist(block, block_size);
    remove(block);
    free_bytes_ -= block_size;
    leave_region();
    next_ = start_of(block) + size;
    end_ = start_of(block) + block_size;
    ++cuts_;
    return block;
}

// Frees [start, start + size), joined with the free blocks beside it: into
// the tree, where its record is given back, or into the current region, where
// null is.
FreeBlocks::Record* FreeBlocks::join(char* start, std::size_t size) noexcept {
    Record* below = nullptr;  // the nearest free blocks on either side
    Record* above = nullptr;
    for (Record* at = node(root_); at != nullptr;) {
        if (address(at) < address(start)) {
            below = at;
            at = node(at->higher);
        } else {
            above = at;
            at = node(at->lower);
        }
    }
    char* end = start + size;
    if (above != nullptr && start_of(above) == end) {
        const std::size_t above_size = size_of(above);
        unlist(above, above_size);
        remove(above);
        free_bytes_ -= above_size;
        end += above_size;
    }
    if (below != nullptr && start_of(below) + size_of(below) == start) {
        const std::size_t below_size = size_of(below);
        unlist(below, below_size);
        free_bytes_ -= below_size;
        start = start_of(below);
    } else {
        below = nullptr;
    }
    if (end == next_ || (start == end_ && end_ != nullptr)) {
        if (below != nullptr) remove(below);
        if (end == next_) {
            next_ = start;
        } else {
            end_ = end;
        }
        return nullptr;
    }
    Record* block = below;
    if (block == nullptr) {
        // The links alone: a block of smallest_free bytes has room for no more.
        block = reinterpret_cast<Record*>(start);  // NOLINT
        block->lower = 0;
        block->higher = 0;
    }
    set_size(block, static_cast<std::size_t>(end - start));
    if (below == nullptr) insert(block);
    list(block, static_cast<std::size_t>(end - start));
    free_bytes_ += static_cast<std::size_t>(end - start);
    return block;
}

// What is left of the current region, freed; no region is current then.
void FreeBlocks::leave_region() noexcept {
    char* const left = next_;
    const std::size_t size = region_left();
    next_ = end_ = nullptr;
    if (left != nullptr) join(left, size);
}

void FreeBlocks::release(void* block, std::size_t size) noexcept {
    join(static_cast<char*>(block), size);
}

bool FreeBlocks::new_region(std::size_t least) noexcept {
    // A region of whole pages can be filled exactly only by a request of
    // whole pages; any other leaves a rest, which must be a free block.
    const std::size_t holds = least % supply_.page_size() == 0 ? least : least + smallest_free;
    const RegionSupply::Span region = supply_.take(holds);
    if (region.start == nullptr) return false;
    leave_region();
    Record* const current = join(region.start, region.size);
    const std::size_t size = size_of(current);
    unlist(current, size);
    remove(current);
    free_bytes_ -= size;
    next_ = start_of(current);
    end_ = next_ + size;
    return true;
}

void FreeBlocks::visit(Visit visit, void* context) const noexcept {
    visit_tree(root_, visit, context);
}

}  // namespace dicionario
