// Under AddressSanitizer the program's own allocator poisons every byte that
// no live block holds: the sanitizer then reports the store's records used
// out of bounds or after their release, as it would for malloc's blocks.
// Each case runs in a process of its own, started afresh, so that its
// records are the first the allocator makes; the cases that need memory to
// run out or a region's upper half drive an allocator of their own. Only
// the sanitizer build on the program's allocator runs them.
//
// The block beside a live one in the same chunk is often live itself (the
// next member of the same owner), and a write that runs into it is no
// use of poisoned memory: such overruns are for the sanitizer build on
// malloc, with its red zones, to find.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "memory/node_allocator.h"
#include "store/store.h"
#include "tests/memory/budget_regions.h"

namespace dicionario::testing {
namespace {

class PoisonedMemory : public ::testing::Test {
  protected:
    void SetUp() override {
#if defined(DICIONARIO_SYSTEM_ALLOCATOR)
        GTEST_SKIP() << "built on malloc, whose own checks apply";
#elif !defined(DICIONARIO_POISON_FREE_MEMORY)
        GTEST_SKIP() << "only the sanitizer sees poisoned memory";
#endif
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        init_key_list(dictionary_);
        insert_key(dictionary_, Text255::from("a"));
        ASSERT_EQ(add_entry(dictionary_, Text255::from("abacate"), Text255::from("avocado")),
                  AddOutcome::added);
    }

    KeyList dictionary_{};  // the key a with one word, made afresh for each case
};

template <typename Record>
volatile char* bytes_of(Record* record) {
    return reinterpret_cast<volatile char*>(record);
}

TEST_F(PoisonedMemory, AWriteOneBytePastAWordEntryIsReported) {
    WordEntry* const entry = dictionary_.first->entries.first;
    EXPECT_DEATH(bytes_of(entry)[sizeof(WordEntry)] = 'x', "use-after-poison");
    bytes_of(entry)[sizeof(WordEntry) - 1] = 'x';  // its own last byte is the entry's
}

TEST_F(PoisonedMemory, AReadOfAReleasedKeyNodeIsReported) {
    insert_key(dictionary_, Text255::from("b"));
    KeyNode* const released = dictionary_.first;
    ASSERT_TRUE(remove_key(dictionary_, Text255::from("a")));
    EXPECT_DEATH(static_cast<void>(bytes_of(released)[sizeof(KeyNode) / 2]), "use-after-poison");
}

TEST_F(PoisonedMemory, AWriteIntoARoomHeaderIsReported) {
    KeyNode* const key = dictionary_.first;
    EXPECT_DEATH(bytes_of(key)[-1] = 0, "use-after-poison");
}

// Its first bytes and its last, its link to the next entry.
TEST_F(PoisonedMemory, AReadOfAReleasedWordEntryIsReportedAtEitherEnd) {
    WordEntry* const released = dictionary_.first->entries.first;
    ASSERT_TRUE(remove_entry(dictionary_, Text255::from("abacate")));
    for (const std::size_t offset : {std::size_t{0}, sizeof(WordEntry) - 8}) {
        SCOPED_TRACE("at byte " + std::to_string(offset));
        EXPECT_DEATH(static_cast<void>(bytes_of(released)[offset]), "use-after-poison");
    }
}

// Blocks of 520 bytes fill a budget and are all released, joined into one
// free block as they go; a request of 4000 bytes is then cut from it, and
// the bytes beyond it stay poisoned.
TEST_F(PoisonedMemory, AWriteIntoAFreeBlockAfterItWasJoinedAndCutIsReported) {
    constexpr std::size_t size = 520;
    BudgetRegions source(std::size_t{64} << 10U, page_sizes.front());
    NodeAllocator allocator{source};
    std::vector<void*> blocks;
    while (void* const block = allocator.member_block(nullptr, size)) blocks.push_back(block);
    ASSERT_GT(blocks.size(), 16U);
    for (void* const block : blocks) allocator.release_member(block, size);
    auto* const served = static_cast<char*>(allocator.member_block(nullptr, 4000));
    ASSERT_NE(served, nullptr);
    served[3999] = 'x';
    for (void* const block : blocks) {
        auto* const free = static_cast<volatile char*>(block);
        if (free + size <= served || free >= served + 4000) {
            EXPECT_DEATH(free[size / 2] = 'x', "use-after-poison");
            return;
        }
    }
    FAIL() << "no free block left beside the one served";
}

// Loose blocks of 4096 bytes, carved one after another from one region
// until the latest lies in its upper half: the byte after it is the
// region's rest.
TEST_F(PoisonedMemory, AWritePastTheLatestBlockInARegionsUpperHalfIsReported) {
    constexpr std::size_t size = NodeAllocator::largest_pooled;
    BudgetRegions source(std::size_t{4} << 20U, page_sizes.front());
    NodeAllocator allocator{source};
    char* const first = static_cast<char*>(allocator.member_block(nullptr, size));
    ASSERT_NE(first, nullptr);
    char* latest = first;
    while (static_cast<std::size_t>(latest - first) < NodeAllocator::region_size / 2) {
        char* const next = static_cast<char*>(allocator.member_block(nullptr, size));
        ASSERT_EQ(next, latest + size) << "the blocks left the region";
        latest = next;
    }
    ASSERT_GT(allocator.holdings().rest, size);
    latest[size - 1] = 'x';
    EXPECT_DEATH(static_cast<volatile char*>(latest)[size] = 'x', "use-after-poison");
}

}  // namespace
}  // namespace dicionario::testing
