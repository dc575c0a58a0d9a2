// Under AddressSanitizer the program's own allocator poisons every byte that
// no live block holds: the sanitizer then reports the store's records used
// out of bounds or after their release, as it would for malloc's blocks.
// Each case runs in a process of its own, started afresh, so that its
// records are the first the allocator makes. Only the sanitizer build on
// the program's allocator runs them.
#include <gtest/gtest.h>

#include "store/store.h"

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

    KeyList dictionary_{};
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

}  // namespace
}  // namespace dicionario::testing
