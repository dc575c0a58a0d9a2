// Free memory: the lists of freed blocks by size, the wide spans that
// merging makes, what the allocator reclaims when memory runs short, and the
// merging of free blocks that lie side by side.
#include <array>
#include <cstdint>
#include <new>

#include "memory/allocator_records.h"
#include "memory/node_allocator.h"

namespace dicionario {

namespace {

// A free block of any size on the one chain that merging sorts. A block of
// one granule has room for the link alone, so the link's lowest bit, never
// set in an address of a block, marks it.
struct Marked {
    std::uintptr_t link;
    std::size_t size;  // when the block is larger than one granule
};

constexpr std::uintptr_t one_granule = 1;

std::uintptr_t address(const void* block) noexcept {
    return reinterpret_cast<std::uintptr_t>(block);
}

Marked* next_of(const Marked* block) noexcept {
    return reinterpret_cast<Marked*>(block->link & ~one_granule);  // NOLINT
}

void set_next(Marked* block, const Marked* next) noexcept {
    block->link = address(next) | (block->link & one_granule);
}

std::size_t size_of(const Marked* block) noexcept {
    return (block->link & one_granule) != 0 ? NodeAllocator::granule : block->size;
}

Marked* marked(void* block, std::size_t size, const Marked* next) noexcept {
    auto* const mark = static_cast<Marked*>(block);
    if (size == NodeAllocator::granule) {
        mark->link = address(next) | one_granule;
    } else {
        mark->link = address(next);
        mark->size = size;
    }
    return mark;
}

// Two chains in address order made one.
Marked* merged(Marked* first, Marked* second) noexcept {
    Marked* head = nullptr;
    Marked* tail = nullptr;
    while (first != nullptr && second != nullptr) {
        Marked*& lower = address(first) < address(second) ? first : second;
        Marked* const taken = lower;
        lower = next_of(taken);
        if (tail != nullptr) {
            set_next(tail, taken);
        } else {
            head = taken;
        }
        tail = taken;
    }
    Marked* const rest = first != nullptr ? first : second;
    if (tail == nullptr) return rest;
    set_next(tail, rest);
    return head;
}

// The chain in address order, by merging runs of 1, 2, 4, ... blocks; it
// takes no memory but the bins on the stack.
Marked* sorted_by_address(Marked* chain) noexcept {
    std::array<Marked*, 64> bins{};  // bin i holds a sorted run of 2^i blocks, or none
    std::size_t filled = 0;
    while (chain != nullptr) {
        Marked* carry = chain;
        chain = next_of(chain);
        set_next(carry, nullptr);
        std::size_t bin = 0;
        for (; bin < filled && bins[bin] != nullptr; ++bin) {
            carry = merged(bins[bin], carry);
            bins[bin] = nullptr;
        }
        if (bin == filled) ++filled;
        bins[bin] = carry;
    }
    Marked* all = nullptr;
    for (std::size_t bin = 0; bin < filled; ++bin) all = merged(bins[bin], all);
    return all;
}

}  // namespace

void* NodeAllocator::take_free(std::size_t size) noexcept {
    FreeBlock*& free_list = free_lists_[size / granule];
    FreeBlock* const block = free_list;
    if (block != nullptr) free_list = block->next;
    return block;
}

void NodeAllocator::push_free(void* block, std::size_t size) noexcept {
    auto* const freed = static_cast<FreeBlock*>(block);
    FreeBlock*& free_list = free_lists_[size / granule];
    freed->next = free_list;
    free_list = freed;
    ++freed_since_merge_;
    ++work_.freed;
}

// A free span of any size: on the list of its size, or among the wide ones.
void NodeAllocator::free_span(char* start, std::size_t size) noexcept {
    if (size == 0) return;
    if (size <= largest_pooled) {
        push_free(start, size);
        return;
    }
    wide_ = new (start) WideBlock{wide_, size};
    ++freed_since_merge_;
    ++work_.freed;
}

// The smallest larger free block, or else the first wide span that holds
// the request; the request is cut from it and the rest stays free.
void* NodeAllocator::take_larger(std::size_t size) noexcept {
    for (std::size_t larger = size + granule; larger <= largest_pooled; larger += granule) {
        if (void* const block = take_free(larger)) {
            free_span(static_cast<char*>(block) + size, larger - size);
            return block;
        }
    }
    for (WideBlock** link = &wide_; *link != nullptr; link = &(*link)->next) {
        WideBlock* const span = *link;
        if (span->size < size) continue;
        // Cut from the end, so that the span keeps its place on the list
        // while it stays wide.
        span->size -= size;
        char* const block = reinterpret_cast<char*>(span) + span->size;  // NOLINT
        if (span->size <= largest_pooled) {
            *link = span->next;
            free_span(reinterpret_cast<char*>(span), span->size);  // NOLINT
        }
        return block;
    }
    return nullptr;
}

// A free block of `size`, the current region, or a larger free block.
void* NodeAllocator::held_block(std::size_t size) noexcept {
    if (void* const block = take_free(size)) return block;
    if (region_left() >= size) return carve(size);
    return take_larger(size);
}

// When the source gives no more: every room's unused blocks are freed, and
// a held block serves, if need be after the free blocks are merged. They
// are merged before a larger block is cut, too, so that small requests are
// cut from merged spans rather than leave rests too small for anything;
// that waits until enough was freed since the last merge to pay for the
// merge. Null when nothing the allocator holds can serve.
void* NodeAllocator::reclaim(std::size_t size) noexcept {
    while (spare_chunks_ != nullptr) hand_back_spare(*spare_chunks_);
    if (void* const block = take_free(size)) return block;
    if (region_left() >= size) return carve(size);
    if (freed_since_merge_ > work_.spans / 8) merge_free_blocks();
    if (void* const block = held_block(size)) return block;
    return merge_free_blocks() ? held_block(size) : nullptr;
}

// Every free block, the rest of the current region among them, merged with
// the free blocks beside it; the largest span is the current region then.
// False when nothing was freed since the last merge, which would find
// nothing new.
bool NodeAllocator::merge_free_blocks() noexcept {
    if (freed_since_merge_ == 0) return false;
    Marked* chain = nullptr;
    for (std::size_t index = 1; index < free_lists_.size(); ++index) {
        for (FreeBlock* block = free_lists_[index]; block != nullptr;) {
            FreeBlock* const next = block->next;
            chain = marked(block, index * granule, chain);
            block = next;
        }
        free_lists_[index] = nullptr;
    }
    for (WideBlock* span = wide_; span != nullptr;) {
        const WideBlock taken = *span;
        chain = marked(span, taken.size, chain);
        span = taken.next;
    }
    wide_ = nullptr;
    if (region_left() > 0) chain = marked(next_, region_left(), chain);

    Span largest{nullptr, 0};
    std::size_t spans = 0;
    const auto settle = [&](char* start, std::size_t size) {
        ++spans;
        if (size <= largest.size) {
            free_span(start, size);
        } else {
            free_span(largest.start, largest.size);
            largest = {start, size};
        }
    };
    chain = sorted_by_address(chain);
    while (chain != nullptr) {
        auto* const start = reinterpret_cast<char*>(chain);  // NOLINT
        std::size_t size = 0;
        do {
            ++work_.merged_blocks;
            size += size_of(chain);
            chain = next_of(chain);
        } while (chain != nullptr && reinterpret_cast<char*>(chain) == start + size);  // NOLINT
        settle(start, size);
    }
    next_ = largest.start;
    end_ = largest.start + largest.size;
    freed_since_merge_ = 0;
    work_.spans = spans;
    ++work_.merges;
    return true;
}

NodeAllocator::Holdings NodeAllocator::holdings() const noexcept {
    std::size_t free = spare_bytes_;
    for (std::size_t index = 1; index < free_lists_.size(); ++index) {
        for (const FreeBlock* block = free_lists_[index]; block != nullptr; block = block->next) {
            free += index * granule;
        }
    }
    for (const WideBlock* span = wide_; span != nullptr; span = span->next) free += span->size;
    return {mapped_, free, region_left(), spare_bytes_};
}

}  // namespace dicionario
