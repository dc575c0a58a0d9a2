// The merging of free blocks that lie side by side: all of them, or those
// freed since the last merge.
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

// The chain of free blocks merged where they lie side by side, and the
// spans settled: the largest is the current region, the others free. The
// number of spans.
std::size_t NodeAllocator::settle_merged(void* blocks) noexcept {
    const std::size_t freed = work_.freed;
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
    Marked* chain = sorted_by_address(static_cast<Marked*>(blocks));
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
    work_.freed = freed;  // the spans are the same memory, freed before
    recent_.fill(0);
    recent_wide_ = 0;
    recent_blocks_ = 0;
    return spans;
}

// Every free block, the rest of the current region among them, merged with
// the free blocks beside it. False when nothing was freed since the last
// merge of every block, which would find nothing new.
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
    work_.spans = settle_merged(chain);
    freed_since_merge_ = 0;
    ++work_.merges;
    return true;
}

// The blocks freed since the last merge of either kind, the rest of the
// current region among them, merged with those of them beside each other;
// the older free blocks keep their places. False when none was freed.
bool NodeAllocator::merge_recent_blocks() noexcept {
    if (recent_blocks_ == 0) return false;
    Marked* chain = nullptr;
    for (std::size_t index = 1; index < free_lists_.size(); ++index) {
        for (; recent_[index] > 0; --recent_[index]) {
            FreeBlock* const block = free_lists_[index];
            free_lists_[index] = block->next;
            chain = marked(block, index * granule, chain);
        }
    }
    for (; recent_wide_ > 0; --recent_wide_) {
        const WideBlock taken = *wide_;
        chain = marked(wide_, taken.size, chain);
        wide_ = taken.next;
    }
    if (region_left() > 0) chain = marked(next_, region_left(), chain);
    const std::size_t freed = freed_since_merge_;
    settle_merged(chain);
    freed_since_merge_ = freed;
    ++work_.recent_merges;
    return true;
}

}  // namespace dicionario
