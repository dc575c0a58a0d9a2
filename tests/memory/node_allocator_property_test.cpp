// The allocator alone, driven by random sequences of owners and members
// made and released, of the records' sizes and of others, on a supply of
// memory that the test controls: a budget of bytes that the source maps, in
// pages of 4, 16 or 64 KiB, after which it refuses. Every run fills the memory until a request
// fails, frees part of it and fills it again with other sizes, so that smaller mappings, the
// reclaiming of rooms and the cutting of larger free blocks all run. After every step the test
// checks, on its own account of every block:
//   * no two live blocks, room headers or chunk headers overlap, and all lie
//     in mapped memory;
//   * every live block keeps the bytes written into it;
//   * the bytes mapped are those of live blocks, headers, free blocks, the
//     rooms' unused blocks and the region's rest, to the byte;
//   * the free blocks come in address order, each of 16 bytes or more, none
//     overlapping a live block, a header or the rooms' unused blocks, and no
//     two of them touch, nor one of them the region's rest: a released block
//     was joined with its free neighbours at once;
//   * the rooms' unused blocks are within their share of what is mapped;
//   * a request cut from a larger free block was served so only when no free
//     block of its size and no current region that holds it was left, from
//     the largest free block, whose rest another request can use, and into
//     a rest smaller than every request so far (the waste the placement
//     allows), from the smallest block that leaves one, only when no block
//     leaves a rest another request can use;
//   * under the sanitizer, every live block is addressable and every other
//     mapped byte poisoned;
// and after every failed request, that no span of free memory (all that is
// mapped less live blocks and headers) could have held it, and that the
// source was asked for a mapping that small and refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "memory/node_allocator.h"
#include "tests/memory/budget_regions.h"
#include "tests/memory/poison_view.h"

namespace dicionario::testing {
namespace {

using Allocator = NodeAllocator;
constexpr std::size_t room_header = 8;      // in front of every owner block
constexpr std::size_t chunk_header = 16;    // in front of every chunk's blocks
constexpr std::size_t chunk_blocks = 16;    // at most, in one chunk
constexpr std::size_t smallest_block = 40;  // that a request takes, its header included
constexpr std::size_t smallest_free = 16;   // of a free block, and of a rest cut from one
// The rooms' unused blocks are held to a share of the memory mapped, or,
// once a whole region is mapped, to an eighth of a region while that is more.
constexpr std::size_t unused_share = 32;
constexpr std::size_t least_unused_allowed = Allocator::region_size / 8;

std::size_t unused_allowed(std::size_t mapped) {
    if (mapped < Allocator::region_size) return mapped / unused_share;
    return std::max(mapped / unused_share, least_unused_allowed);
}

// The bytes of a block that its caller may use.
std::size_t rounded(std::size_t size) {
    return (size + 7) / 8 * 8;
}

// What a block takes: its header and its bytes, no fewer than smallest_block.
std::size_t taken(std::size_t size, bool owner) {
    return std::max(rounded(size) + (owner ? room_header : 0), smallest_block);
}

// Whether a span of free memory of `span` bytes can give `size` of them:
// all, or with a rest that can be a free block.
bool holds(std::size_t span, std::size_t size) {
    return span == size || span >= size + smallest_free;
}

struct Block {
    unsigned char* data;
    std::size_t size;  // as asked for
    bool owner;
    unsigned char seed;
    std::size_t member_size;  // of most members made for an owner, so that its room grows
};

unsigned char pattern(const Block& block, std::size_t index) {
    return static_cast<unsigned char>(block.seed + index * 131U + (index >> 8U));
}

class Session {
  public:
    // Blocks of any size, or of the records' sizes alone: keys and words,
    // where a word's hole cut for a key leaves a rest that neither can use.
    enum class Sizes { any, records };

    Session(std::size_t budget, std::size_t page, std::uint32_t seed, Sizes sizes = Sizes::any)
        : regions_(budget, page), allocator_(regions_), random_(seed), sizes_(sizes), page_(page) {}

    // One run: fill, free part, fill with other sizes, three times over.
    void run() {
        ASSERT_TRUE(regions_.ready());
        for (int round = 0; round < 3 && !::testing::Test::HasFailure(); ++round) {
            fill(/*large=*/round == 1);
            if (::testing::Test::HasFailure()) return;
            release_part();
        }
        fill(/*large=*/true);
        if (::testing::Test::HasFailure()) return;
        while (!live_.empty() && !::testing::Test::HasFailure()) release(pick(live_.size()));
        check_every_byte_accounted();
        EXPECT_GT(regions_.smaller_mappings, 0U) << "no smaller mapping was taken";
        EXPECT_GT(cuts_, 0U) << "no larger free block was cut";
        EXPECT_GT(reclaims_, 0U) << "no request was served after the source refused";
    }

  private:
    std::size_t pick(std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_);
    }
    bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }

    // The records' sizes half of the time, else any, with the edges favoured.
    std::size_t size_of_next(bool owner, bool large) {
        const std::size_t record = owner ? 280 : 520;
        const std::size_t largest =
            owner ? Allocator::largest_pooled - room_header : Allocator::largest_pooled;
        if (sizes_ == Sizes::records || (!large && chance(0.5))) return record;
        if (chance(0.15)) return chance(0.5) ? 1 : largest;
        if (large) return std::uniform_int_distribution<std::size_t>(largest / 2, largest)(random_);
        return std::uniform_int_distribution<std::size_t>(1, chance(0.8) ? 600 : largest)(random_);
    }

    // Requests, with some releases among them, until one fails; now and
    // then a run of members for one owner, which grows its room to chunks
    // of 16.
    void fill(bool large) {
        for (int step = 0; step < 20000; ++step) {
            if (!live_.empty() && chance(0.2)) {
                release(pick(live_.size()));
            } else if (!owners_.empty() && chance(0.01)) {
                const std::size_t owner = owners_[pick(owners_.size())];
                const void* const data = live_[owner].data;
                const std::size_t size = live_[owner].member_size;
                for (int member = 0; member < 40; ++member) {
                    if (!make_block(false, size, data)) return;
                    check_step();
                    if (::testing::Test::HasFailure()) return;
                }
            } else if (!make(large)) {
                return;
            }
            check_step();
            if (::testing::Test::HasFailure()) return;
        }
        FAIL() << "memory never ran out";
    }

    void release_part() {
        const double share = std::uniform_real_distribution<double>(0.3, 0.9)(random_);
        for (std::size_t i = live_.size(); i-- > 0;) {
            if (chance(share)) release(i);
        }
        check_step();
    }

    // Makes one block of a size and for an owner drawn at random; false when
    // the allocator had none.
    bool make(bool large) {
        const bool owner = owners_.empty() || chance(0.3);
        std::size_t size = size_of_next(owner, large);
        const void* for_owner = nullptr;
        if (!owner && !owners_.empty() && chance(0.8)) {
            const Block& chosen = live_[owners_[pick(owners_.size())]];
            for_owner = chosen.data;
            if (chance(0.9)) size = chosen.member_size;
        }
        return make_block(owner, size, for_owner);
    }

  public:
    // An owner block, or a member block for `for_owner` (or none), written
    // with its pattern; false, after the checks of a failed request, when
    // the allocator had none.
    bool make_block(bool owner, std::size_t size, const void* for_owner) {
        const std::size_t refusals = regions_.refusals;
        const bool short_before = refusals > 0;
        regions_.smallest_refused = SIZE_MAX;
        const std::size_t whole = taken(size, owner);
        least_request_ = std::min(least_request_, whole);
        const Allocator::FreeView rest_before = allocator_.current_region();
        const std::size_t cuts = allocator_.cuts();
        void* const made =
            owner ? allocator_.owner_block(size) : allocator_.member_block(for_owner, size);
        if (made == nullptr) {
            expect_no_span_for(whole);
            EXPECT_GT(regions_.refusals, refusals) << "failed without asking the source";
            EXPECT_LE(regions_.smallest_refused, std::max(page_, 2 * rounded(size) + 64))
                << "a smaller mapping was not asked for";
            return false;
        }
        if (short_before) ++reclaims_;
        if (allocator_.cuts() != cuts) {
            EXPECT_EQ(allocator_.cuts(), cuts + 1);
            EXPECT_EQ(address(allocator_.current_region().start),
                      address(made) - (owner ? room_header : 0) + whole)
                << "the rest of a block cut is not the region's rest";
            expect_cut_by_policy(rest_before, whole);
        }
        Block block{static_cast<unsigned char*>(made), size, owner,
                    static_cast<unsigned char>(random_()), size_of_next(false, false)};
        for (std::size_t i = 0; i < size; ++i) block.data[i] = pattern(block, i);
        const Interval span = interval_of(block);
        if (overlaps_live(span)) {
            ADD_FAILURE() << "a new block of " << size << " bytes overlaps a live one";
            return false;
        }
        if (!inside_mapped(span)) {
            ADD_FAILURE() << "a new block of " << size << " bytes lies outside mapped memory";
            return false;
        }
        by_address_[span.start] = span;
        if (owner) owners_.push_back(live_.size());
        live_.push_back(block);
        return true;
    }

    [[nodiscard]] const void* latest_block() const { return live_.back().data; }
    [[nodiscard]] Allocator::Holdings holdings() const { return allocator_.holdings(); }

    void check_step() {
        ++steps_;
        const bool whole = steps_ % 64 == 0;
        for (const Block& block : live_) {
            expect_kept(block, whole);
            if (::testing::Test::HasFailure()) return;
        }
        check_every_byte_accounted();
    }

  private:
    void release(std::size_t index) {
        const Block block = live_[index];
        expect_kept(block, /*whole=*/true);
        by_address_.erase(interval_of(block).start);
        if (block.owner) {
            allocator_.release_owner(block.data, block.size);
        } else {
            allocator_.release_member(block.data, block.size);
        }
        live_[index] = live_.back();
        live_.pop_back();
        owners_.clear();
        for (std::size_t i = 0; i < live_.size(); ++i) {
            if (live_[i].owner) owners_.push_back(i);
        }
    }

    static Interval interval_of(const Block& block) {
        const auto start = address(block.data) - (block.owner ? room_header : 0);
        return {start, start + taken(block.size, block.owner)};
    }

    [[nodiscard]] bool inside_mapped(const Interval& span) const {
        return std::ranges::any_of(regions_.mapped(), [&](const Interval& mapping) {
            return mapping.start <= span.start && span.end <= mapping.end;
        });
    }

    // The block's bytes as written: all of them, or its first and last 16.
    static void expect_kept(const Block& block, bool whole) {
        const std::size_t edge = std::min<std::size_t>(block.size, 16);
        const auto differs = [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                if (block.data[i] != pattern(block, i)) {
                    ADD_FAILURE() << "byte " << i << " of a live block of " << block.size
                                  << " changed";
                    return true;
                }
            }
            return false;
        };
        if (whole) {
            differs(0, block.size);
        } else if (!differs(0, edge)) {
            differs(block.size - edge, block.size);
        }
    }

    // What the rooms of the live owners hold besides their members.
    struct Rooms {
        std::vector<Interval> headers;  // of their chunks
        std::vector<Interval> unused;   // blocks not yet handed out, side by side
        std::size_t unused_bytes = 0;
    };

    // The rooms of every live owner, and the room checks: a chunk holds at
    // most twice the blocks of the one before it and at most 16, hands out
    // no more than it holds, and its unused blocks overlap no live block.
    Rooms rooms() {
        struct Context {
            Rooms rooms;
            std::vector<Interval> unused;
            std::size_t later_blocks;  // of the chunk made after the one visited
        };
        Context context{};
        for (const std::size_t owner : owners_) {
            context.later_blocks = 0;
            Allocator::visit_room(
                live_[owner].data,
                [](const Allocator::ChunkView& chunk, void* opaque) {
                    auto& found = *static_cast<Context*>(opaque);
                    const auto first = address(chunk.first_block);
                    found.rooms.headers.push_back({first - chunk_header, first});
                    EXPECT_LE(chunk.used, chunk.blocks);
                    EXPECT_LE(chunk.blocks, chunk_blocks);
                    EXPECT_LE(found.later_blocks, 2 * chunk.blocks) << "a room grew too fast";
                    found.later_blocks = chunk.blocks;
                    found.unused.push_back({first + chunk.used * chunk.block_size,
                                            first + chunk.blocks * chunk.block_size});
                },
                &context);
        }
        for (const Interval& span : context.unused) {
            if (span.start == span.end) continue;
            context.rooms.unused.push_back(span);
            context.rooms.unused_bytes += span.end - span.start;
            EXPECT_TRUE(inside_mapped(span)) << "a chunk's unused blocks outside mapped memory";
            EXPECT_FALSE(overlaps_live(span)) << "a chunk's unused blocks overlap a live block";
        }
        return context.rooms;
    }

    [[nodiscard]] bool overlaps_live(const Interval& span) const {
        auto after = by_address_.lower_bound(span.start);
        if (after != by_address_.end() && after->first < span.end) return true;
        return after != by_address_.begin() && std::prev(after)->second.end > span.start;
    }

    void check_every_byte_accounted() {
        const Rooms seen = rooms();
        const std::vector<Interval>& headers = seen.headers;
        std::size_t in_use = headers.size() * chunk_header;
        for (const Interval& header : headers) {
            ASSERT_TRUE(inside_mapped(header)) << "a chunk header outside mapped memory";
            ASSERT_FALSE(overlaps_live(header)) << "a chunk header overlaps a live block";
        }
        for (const auto& [start, span] : by_address_) in_use += span.end - span.start;
        const Allocator::Holdings held = allocator_.holdings();
        ASSERT_EQ(held.mapped, regions_.mapped_bytes());
        ASSERT_EQ(regions_.mapped_bytes(), in_use + held.free + held.rest)
            << "live and headers " << in_use << ", free " << held.free << ", rest " << held.rest
            << " after " << steps_ << " steps";
        ASSERT_EQ(held.unused, seen.unused_bytes) << "unused room not accounted for";
        check_free_blocks(seen, held.free - held.unused);
        if (poison_checked) check_poison();
        ASSERT_LE(seen.unused_bytes, unused_allowed(held.mapped))
            << "rooms hold more unused blocks than their share of what is mapped";
    }

    [[nodiscard]] std::vector<Allocator::FreeView> free_blocks() const {
        std::vector<Allocator::FreeView> blocks;
        allocator_.visit_free(
            [](const Allocator::FreeView& block, void* found) {
                static_cast<std::vector<Allocator::FreeView>*>(found)->push_back(block);
            },
            &blocks);
        return blocks;
    }

    // The free blocks in address order, `bytes` of them in all, each at least
    // smallest_free, in mapped memory that nothing else holds, and none
    // touching another or the region's rest.
    void check_free_blocks(const Rooms& seen, std::size_t bytes) {
        const std::vector<Allocator::FreeView> blocks = free_blocks();
        const Allocator::FreeView rest = allocator_.current_region();
        const Interval rest_span{address(rest.start), address(rest.start) + rest.size};
        if (rest.size > 0) {
            ASSERT_TRUE(inside_mapped(rest_span)) << "the region's rest outside mapped memory";
            ASSERT_FALSE(overlaps_live(rest_span)) << "the region's rest overlaps a live block";
        }
        std::vector<Interval> held = seen.headers;
        held.insert(held.end(), seen.unused.begin(), seen.unused.end());
        std::sort(held.begin(), held.end(),
                  [](const Interval& a, const Interval& b) { return a.start < b.start; });
        std::size_t sum = 0;
        std::uintptr_t previous_end = 0;
        for (const Allocator::FreeView& block : blocks) {
            const Interval span{address(block.start), address(block.start) + block.size};
            sum += block.size;
            ASSERT_GE(block.size, smallest_free) << "a free block too small for its links";
            ASSERT_EQ(block.size % 8, 0U);
            ASSERT_EQ(span.start % 8, 0U);
            ASSERT_TRUE(inside_mapped(span)) << "a free block outside mapped memory";
            ASSERT_FALSE(overlaps_live(span)) << "a free block overlaps a live block";
            ASSERT_FALSE(overlaps(held, span)) << "a free block overlaps a header or unused room";
            ASSERT_TRUE(previous_end < span.start)
                << (previous_end == span.start ? "two free blocks touch"
                                               : "free blocks out of address order or overlapping")
                << ", at byte " << span.start << ", after " << steps_ << " steps";
            if (rest.size > 0) {
                ASSERT_FALSE(span.start < rest_span.end && rest_span.start < span.end)
                    << "a free block overlaps the region's rest";
                ASSERT_FALSE(span.end == rest_span.start || span.start == rest_span.end)
                    << "a free block touches the region's rest, after " << steps_ << " steps";
            }
            previous_end = span.end;
        }
        ASSERT_EQ(sum, bytes) << "free blocks not accounted for";
    }

    // Whether any of `spans`, in address order, overlaps `span`.
    static bool overlaps(const std::vector<Interval>& spans, const Interval& span) {
        auto after = std::lower_bound(
            spans.begin(), spans.end(), span.start,
            [](const Interval& held, std::uintptr_t start) { return held.end <= start; });
        return after != spans.end() && after->start < span.end;
    }

    // Under the sanitizer: every live block addressable, every other byte
    // of every mapping poisoned, headers, unused and free blocks, merged
    // spans and the region's rest among them.
    void check_poison() const {
        std::vector<Interval> data;
        for (const Block& block : live_) {
            data.push_back({address(block.data), address(block.data) + rounded(block.size)});
            ASSERT_TRUE(addressable(data.back().start, data.back().end))
                << "a live block of " << block.size << " bytes is poisoned";
        }
        std::sort(data.begin(), data.end(),
                  [](const Interval& a, const Interval& b) { return a.start < b.start; });
        auto next_live = data.begin();
        for (const Interval& mapping : regions_.mapped()) {
            std::uintptr_t gap = mapping.start;
            for (; next_live != data.end() && next_live->start < mapping.end; ++next_live) {
                expect_poisoned(gap, next_live->start);
                gap = next_live->end;
            }
            expect_poisoned(gap, mapping.end);
            if (::testing::Test::HasFailure()) return;
        }
    }

    void expect_poisoned(std::uintptr_t start, std::uintptr_t end) const {
        const std::uintptr_t open = first_unpoisoned(start, end);
        EXPECT_EQ(open, end) << "byte " << open - start << " of " << end - start
                             << " free bytes is not poisoned, after " << steps_ << " steps";
    }

    // After a request of `whole` bytes was cut from a larger free block,
    // whose rest is now the current region: no free block of the request's
    // size was left, nor a current region that could hold it (`rest_before`,
    // now free, with what was handed back beside it); the block cut was the
    // largest, and its rest at least the smallest request so far, or, only
    // when no block's was, the smallest that leaves any rest.
    void expect_cut_by_policy(const Allocator::FreeView& rest_before, std::size_t whole) {
        ++cuts_;
        const std::size_t rest = allocator_.current_region().size;
        const bool wasting = rest < least_request_;
        wasting_cuts_ += wasting ? 1 : 0;
        const auto start_before = address(rest_before.start);
        for (const Allocator::FreeView& block : free_blocks()) {
            const auto start = address(block.start);
            EXPECT_NE(block.size, whole)
                << "a block of " << whole << " bytes was cut from a larger one while a free "
                << "block of its size was left, after " << steps_ << " steps";
            // The largest block when its rest serves, else the smallest.
            const bool better =
                wasting ? block.size >= whole + smallest_free && block.size < whole + rest
                        : block.size > whole + rest;
            EXPECT_FALSE(better) << "a block of " << whole << " bytes left a rest of " << rest
                                 << " while a free block of " << block.size
                                 << " bytes was left, after " << steps_ << " steps";
            if (wasting) {
                EXPECT_LT(block.size, whole + least_request_)
                    << "a block of " << whole << " bytes wasted a rest while a free block "
                    << "with a rest of " << least_request_ << " bytes or more was left";
            }
            if (rest_before.size > 0 && start <= start_before &&
                start_before < start + block.size) {
                EXPECT_FALSE(holds(block.size, whole))
                    << "a block was cut while the region's rest could hold it";
            }
        }
    }

    // No run of bytes that are mapped and neither live nor a header holds
    // `size` bytes, all of them or with a rest that can be a free block.
    void expect_no_span_for(std::size_t size) {
        std::vector<Interval> used = rooms().headers;
        for (const auto& [start, span] : by_address_) used.push_back(span);
        std::sort(used.begin(), used.end(),
                  [](const Interval& a, const Interval& b) { return a.start < b.start; });
        std::size_t holding = 0;
        const auto run = [&](std::uintptr_t from, std::uintptr_t to) {
            if (to > from && holds(to - from, size)) holding = to - from;
        };
        auto next_used = used.begin();
        for (const Interval& mapping : regions_.mapped()) {
            std::uintptr_t free_from = mapping.start;
            for (; next_used != used.end() && next_used->start < mapping.end; ++next_used) {
                run(free_from, next_used->start);
                free_from = next_used->end;
            }
            run(free_from, mapping.end);
        }
        EXPECT_EQ(holding, 0U) << "a request of " << size << " bytes failed while " << holding
                               << " free bytes lay side by side";
    }

    BudgetRegions regions_;                          // the source, with its budget
    Allocator allocator_;                            // the allocator under test, on regions_
    std::mt19937 random_;                            // draws every choice of the session
    Sizes sizes_;                                    // that the session asks for
    std::size_t page_;                               // of the source
    std::vector<Block> live_;                        // the blocks made and not yet released
    std::vector<std::size_t> owners_;                // indexes into live_
    std::map<std::uintptr_t, Interval> by_address_;  // what each live block takes, by its start
    std::size_t steps_ = 0;                          // checked so far
    std::size_t reclaims_ = 0;                       // requests served after the source refused
    std::size_t least_request_ = SIZE_MAX;           // with its header, of every request so far
    std::size_t cuts_ = 0;                           // of larger free blocks
    std::size_t wasting_cuts_ = 0;  // of them, into a rest smaller than every request

  public:
    [[nodiscard]] std::size_t wasting_cuts() const { return wasting_cuts_; }
};

// A budget of `units` of 4 KiB, in whole pages: the same budgets at every
// page size, but for what a larger page leaves unmapped.
std::size_t budget_of(std::size_t units, std::size_t page) {
    const std::size_t bytes = units * 4096;
    return (bytes + page - 1) / page * page;
}

using PageAndSeed = std::tuple<std::size_t, std::uint32_t>;

std::string page_and_seed(const ::testing::TestParamInfo<PageAndSeed>& info) {
    return page_name(std::get<0>(info.param)) + "Seed" + std::to_string(std::get<1>(info.param));
}

// Budgets from a page (16 KiB, or a page at larger pages), all in smaller
// mappings, to past two regions.
class AllocatorProperties : public ::testing::TestWithParam<PageAndSeed> {};

TEST_P(AllocatorProperties, HoldOnEveryStepOfARandomSession) {
    const auto [page, seed] = GetParam();
    std::mt19937 budgets(seed);
    const std::size_t budget =
        seed % 12 == 0
            ? budget_of(1024 + std::uniform_int_distribution<std::size_t>(1, 64)(budgets), page)
            : budget_of(std::uniform_int_distribution<std::size_t>(4, 400)(budgets), page);
    SCOPED_TRACE("budget " + std::to_string(budget) + ", seed " + std::to_string(seed));
    Session(budget, page, seed).run();
}

// Keys and words alone, on budgets of a few pages to a few hundred: a word's
// hole is cut for a key only when nothing else serves.
class RecordSizes : public ::testing::TestWithParam<PageAndSeed> {};

TEST_P(RecordSizes, WasteARestOnlyWhenNothingElseServes) {
    const auto [page, seed] = GetParam();
    std::mt19937 budgets(seed);
    const std::size_t budget =
        budget_of(std::uniform_int_distribution<std::size_t>(8, 160)(budgets), page);
    SCOPED_TRACE("budget " + std::to_string(budget) + ", seed " + std::to_string(seed));
    Session session(budget, page, seed, Session::Sizes::records);
    session.run();
    EXPECT_GT(session.wasting_cuts(), 0U) << "no key was cut from a word's hole";
}

INSTANTIATE_TEST_SUITE_P(Seeds, AllocatorProperties,
                         ::testing::Combine(::testing::ValuesIn(page_sizes),
                                            ::testing::Range<std::uint32_t>(1, 25)),
                         page_and_seed);
INSTANTIATE_TEST_SUITE_P(Seeds, RecordSizes,
                         ::testing::Combine(::testing::ValuesIn(page_sizes),
                                            ::testing::Range<std::uint32_t>(1, 9)),
                         page_and_seed);

// Many rooms growing at once, each of its own member size: their unused
// blocks come up to the share of what is mapped that the design allows them,
// the thirty-second of what is mapped on 1 and 1.5 MiB, where no whole region
// can be had, the eighth of a region on 5 MiB, the thirty-second again on 12
// MiB, and never pass it at any step (the property checks hold at every
// eighth step: every step makes the largest shape slow under the sanitizer).
struct GrowingRooms {
    std::size_t budget;
    std::size_t owners;
    std::size_t member_size;  // of the first owner; each next one's 8 bytes more
};

class UnusedRoom : public ::testing::TestWithParam<std::tuple<GrowingRooms, std::size_t>> {};

TEST_P(UnusedRoom, ComesUpToItsShareOfTheMappedMemoryAndNoFurther) {
    const auto [shape, page] = GetParam();
    Session session(shape.budget, page, static_cast<std::uint32_t>(shape.owners));
    std::vector<const void*> owners;
    for (std::size_t i = 0; i < shape.owners; ++i) {
        ASSERT_TRUE(session.make_block(true, 280, nullptr));
        owners.push_back(session.latest_block());
    }
    std::vector<Allocator::Holdings> steps;
    for (std::size_t member = 0;; ++member) {
        const std::size_t owner = member % shape.owners;
        if (!session.make_block(false, shape.member_size + 8 * owner, owners[owner])) break;
        if (member % 8 == 0) session.check_step();
        if (::testing::Test::HasFailure()) return;
        const Allocator::Holdings held = session.holdings();
        ASSERT_LE(held.unused, unused_allowed(held.mapped)) << "after " << member << " members";
        steps.push_back(held);
    }
    // While the last region's worth was mapped, the rooms' unused blocks came within
    // one chunk of the largest members of what they may hold.
    ASSERT_FALSE(steps.empty());
    const std::size_t last_mapped = steps.back().mapped;
    const std::size_t chunk =
        chunk_header + chunk_blocks * (shape.member_size + 8 * (shape.owners - 1));
    std::size_t closest = std::numeric_limits<std::size_t>::max();
    for (const Allocator::Holdings& held : steps) {
        if (held.mapped + Allocator::region_size < last_mapped) continue;
        closest = std::min(closest, unused_allowed(held.mapped) - held.unused);
    }
    EXPECT_LE(closest, chunk) << "the rooms never came near their share of unused blocks";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, UnusedRoom,
    ::testing::Combine(::testing::Values(GrowingRooms{std::size_t{1} << 20U, 60, 520},
                                         GrowingRooms{std::size_t{3} << 19U, 80, 264},
                                         GrowingRooms{std::size_t{5} << 20U, 200, 520},
                                         GrowingRooms{std::size_t{12} << 20U, 300, 520}),
                       ::testing::ValuesIn(page_sizes)),
    [](const auto& info) {
        const GrowingRooms& shape = std::get<0>(info.param);
        return std::to_string(shape.owners) + "RoomsOf" + std::to_string(shape.member_size) + "At" +
               page_name(std::get<1>(info.param));
    });

// A room whose next chunk wants 16 blocks of 520 bytes meets the end of the
// one region the source gives, with every rest from one block to more than
// 16 blocks and their header: the chunk holds what fits with no rest too
// small for a free block, and its blocks, handed out until memory is out,
// stay inside the region.
class ChunkAtTheEndOfARegion : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ChunkAtTheEndOfARegion, HoldsWhatFitsForEveryRest) {
    const std::size_t page = GetParam();
    constexpr std::size_t member = 520;
    constexpr std::size_t filler = 2048;
    for (std::size_t rest = member; rest <= chunk_header + 16 * member + 8; rest += 8) {
        SCOPED_TRACE("a rest of " + std::to_string(rest) + " bytes");
        Session session(Allocator::region_size, page, static_cast<std::uint32_t>(rest));
        ASSERT_TRUE(session.make_block(true, 280, nullptr));
        const void* const owner = session.latest_block();
        for (int i = 0; i < 15; ++i) {  // chunks of 1, 2, 4 and 8, all taken
            ASSERT_TRUE(session.make_block(false, member, owner));
        }
        for (std::size_t left = session.holdings().rest; left > rest;
             left = session.holdings().rest) {
            const std::size_t more = left - rest;
            ASSERT_TRUE(session.make_block(false, more > 2 * filler ? filler : more, nullptr));
        }
        session.check_step();
        // A rest that leaves too little for a free block gives nothing.
        ASSERT_EQ(session.make_block(false, member, owner),
                  holds(rest, member) || holds(rest, chunk_header + member));
        session.check_step();
        if (holds(rest, chunk_header + member)) {
            std::size_t blocks = 0;
            Allocator::visit_room(
                owner,
                [](const Allocator::ChunkView& chunk, void* latest) {
                    auto& found = *static_cast<std::size_t*>(latest);
                    if (found == 0) found = chunk.blocks;
                },
                &blocks);
            std::size_t fits = (rest - chunk_header) / member;
            if (!holds(rest, chunk_header + fits * member)) --fits;
            EXPECT_EQ(blocks, std::min<std::size_t>(16, fits));
        }
        while (session.make_block(false, member, owner) && !::testing::Test::HasFailure()) {
            session.check_step();
        }
        session.check_step();
        if (::testing::Test::HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, ChunkAtTheEndOfARegion, ::testing::ValuesIn(page_sizes),
                         [](const auto& info) { return page_name(info.param); });

}  // namespace
}  // namespace dicionario::testing
