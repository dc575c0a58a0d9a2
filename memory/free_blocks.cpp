// Free memory: the lists of freed blocks by size, the wide spans that
// merging makes, and where a request is placed when memory runs short
// (merging.cpp merges the free blocks that lie side by side).
#include <algorithm>
#include <new>

#include "memory/allocator_records.h"
#include "memory/node_allocator.h"

namespace dicionario {

// The lists are stacks: the blocks pushed since the last merge, as many as
// `recent_` counts for the list, lie on top of it.
void* NodeAllocator::take_free(std::size_t size) noexcept {
    FreeBlock*& free_list = free_lists_[size / granule];
    FreeBlock* const block = free_list;
    if (block == nullptr) return nullptr;
    free_list = block->next;
    if (recent_[size / granule] > 0) {
        --recent_[size / granule];
        --recent_blocks_;
    }
    return block;
}

void NodeAllocator::push_free(void* block, std::size_t size) noexcept {
    auto* const freed = static_cast<FreeBlock*>(block);
    FreeBlock*& free_list = free_lists_[size / granule];
    freed->next = free_list;
    free_list = freed;
    ++recent_[size / granule];
    ++recent_blocks_;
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
    ++recent_wide_;
    ++recent_blocks_;
    ++freed_since_merge_;
    ++work_.freed;
}

// A larger free block cut to serve the request, its rest left free: the
// smallest larger block whose rest is at least `least_rest`, or else the
// first wide span whose rest is. Null when none has such a rest.
void* NodeAllocator::take_larger(std::size_t size, std::size_t least_rest) noexcept {
    for (std::size_t larger = size + std::max(least_rest, granule); larger <= largest_pooled;
         larger += granule) {
        if (void* const block = take_free(larger)) {
            count_cut(larger - size);
            free_span(static_cast<char*>(block) + size, larger - size);
            return block;
        }
    }
    std::size_t position = 0;
    for (WideBlock** link = &wide_; *link != nullptr; link = &(*link)->next, ++position) {
        WideBlock* const span = *link;
        if (span->size < size + least_rest) continue;
        count_cut(span->size - size);
        // Cut from the end, so that the span keeps its place on the list
        // while it stays wide.
        span->size -= size;
        char* const block = reinterpret_cast<char*>(span) + span->size;  // NOLINT
        if (span->size <= largest_pooled) {
            *link = span->next;
            if (position < recent_wide_) {
                --recent_wide_;
                --recent_blocks_;
            }
            free_span(reinterpret_cast<char*>(span), span->size);  // NOLINT
        }
        return block;
    }
    return nullptr;
}

// A free block of `size`, the current region, or a larger free block whose
// rest is at least `least_rest`. With the smallest block asked for so far as
// `least_rest`, the block wastes nothing: another request can use the rest.
void* NodeAllocator::held_block(std::size_t size, std::size_t least_rest) noexcept {
    if (void* const block = take_free(size)) return block;
    if (region_left() >= size) return carve(size);
    return take_larger(size, least_rest);
}

// When the source gives no more: every room's unused blocks are freed, and
// a held block serves, by this policy. A free block of the size, or the
// current region, comes first. Before a larger block is cut, every free
// block is merged once more than an eighth of the spans the last such merge
// left were freed since it, so that the request is cut from merged spans
// and each merge is paid for by the blocks freed before it. A larger block
// whose rest another request can use comes next; when none has one, the
// blocks freed since the last merge of either kind are merged among
// themselves and with the region's rest, which costs no more than they do,
// before a larger block is cut into a rest that no request has yet been
// small enough to use. Such a cut wastes at most that rest, until its
// neighbours are freed and merged with it. Null when nothing the allocator
// holds can serve, even with every free block merged.
void* NodeAllocator::reclaim(std::size_t size) noexcept {
    while (spare_chunks_ != nullptr) hand_back_spare(*spare_chunks_);
    if (void* const block = take_free(size)) return block;
    if (region_left() >= size) return carve(size);
    if (freed_since_merge_ > work_.spans / 8) merge_free_blocks();
    if (void* const block = held_block(size, least_request_)) return block;
    if (merge_recent_blocks()) {
        if (void* const block = held_block(size, least_request_)) return block;
    }
    if (void* const block = take_larger(size, 0)) return block;
    const std::size_t merged = work_.merged_blocks;
    if (!merge_free_blocks()) return nullptr;
    ++work_.forced_merges;
    work_.forced_blocks += work_.merged_blocks - merged;
    return held_block(size, 0);
}

void NodeAllocator::count_cut(std::size_t rest) noexcept {
    if (rest > 0 && rest < least_request_) ++work_.wasting_cuts;
}

void NodeAllocator::visit_free(VisitFree visit, void* context) const noexcept {
    const auto start = [](const void* block) { return static_cast<const char*>(block); };
    for (std::size_t index = 1; index < free_lists_.size(); ++index) {
        for (const FreeBlock* block = free_lists_[index]; block != nullptr; block = block->next) {
            visit(FreeView{start(block), index * granule}, context);
        }
    }
    for (const WideBlock* span = wide_; span != nullptr; span = span->next) {
        visit(FreeView{start(span), span->size}, context);
    }
}

NodeAllocator::Holdings NodeAllocator::holdings() const noexcept {
    std::size_t free = spare_bytes_;
    visit_free(
        [](const FreeView& block, void* total) { *static_cast<std::size_t*>(total) += block.size; },
        &free);
    return {mapped_, free, region_left(), spare_bytes_};
}

}  // namespace dicionario
